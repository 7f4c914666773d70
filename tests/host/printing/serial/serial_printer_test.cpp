/*
 * Checks how serial data is cut into chunks, then prints through fake ports that record openings,
 * writes and ports still open. Limits are passed explicitly, with zero pauses, so the tests do not
 * wait. The failure tests also check that no port stays open, whichever step went wrong.
 */
#include "printing/serial/serial_printer.h"

#include <gtest/gtest.h>

using namespace orbeka;
using namespace orbeka::printing;
using namespace std::chrono_literals;

// A chunk is its offset, its size and whether a pause follows. No data gives no chunk, and an
// exact multiple of 512 leaves no empty chunk behind.
TEST(SerialChunks, FiveHundredTwelveBytesAtATimeWithAPauseEveryFifthChunk) {
    EXPECT_EQ(serialChunks(0), std::vector<SerialChunk>{});
    EXPECT_EQ(serialChunks(512), (std::vector<SerialChunk>{{0, 512, false}}));
    EXPECT_EQ(serialChunks(513), (std::vector<SerialChunk>{{0, 512, false}, {512, 1, false}}));

    const auto chunks = serialChunks(6000);
    ASSERT_EQ(chunks.size(), 12u);
    // Eleven full chunks cover 11 × 512 = 5632 bytes, which leaves 368 for the twelfth.
    EXPECT_EQ(chunks.back(), (SerialChunk{5632, 368, false}));
    std::vector<std::size_t> pausedAfter;
    for (const SerialChunk& c : chunks)
        if (c.pauseAfter) pausedAfter.push_back(c.offset);
    // These offsets are 5 × 512 and 10 × 512: counted from zero, chunks 5 and 10 are followed by a
    // pause, and chunk 0 is not.
    EXPECT_EQ(pausedAfter, (std::vector<std::size_t>{2560, 5120}));
}

TEST(PrintOverSerial, WritesTheChunksInOrderAndClosesThePort) {
    FakeSerialPorts ports;
    ports.ports = {{"ttyUSB0", "USB-Serial Controller"}};
    std::string data;
    // 1100 bytes make two full chunks and a rest of 76.
    for (int i = 0; i < 1100; ++i) data.push_back(static_cast<char>(i % 256));
    ASSERT_TRUE(printOverSerial(ports, "ttyUSB0", data, {1s, 0ms, 0ms}).ok());
    EXPECT_EQ(
        ports.writes["ttyUSB0"],
        (std::vector<std::string>{data.substr(0, 512), data.substr(512, 512), data.substr(1024)}));
    EXPECT_EQ(ports.openNow["ttyUSB0"], 0);
}

TEST(PrintOverSerial, FailuresKeepTheirPrefixAndLeaveNoPortOpen) {
    FakeSerialPorts ports;
    // All three ports are listed, so the failures come from the later steps: ttyS9 refuses to
    // open, while ttyUSB1 opens and then refuses the write.
    ports.ports = {{"ttyS9", ""}, {"ttyUSB1", ""}, {"ttyUSB0", ""}};
    ports.refuseOpen["ttyS9"] = "No such file or directory";
    ports.refuseWrite["ttyUSB1"] = "Input/output error";
    struct Case {
        std::string port, error;
    };
    const Case cases[] = {
        {"", "Port série manquant."},
        {"ttyS9", "Ouverture du port série impossible: No such file or directory"},
        {"ttyUSB1", "Envoi de l'impression impossible: Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const Done printed = printOverSerial(ports, c.port, "\x1b@", {1s, 0ms, 0ms});
        EXPECT_EQ(printed.ok() ? "" : printed.error(), c.error);
        // Also holds for the empty name, which is rejected before any port is opened.
        EXPECT_EQ(ports.openNow[c.port], 0);
    }
    // A line that takes all the time: the next chunk is not attempted.
    const Done late = printOverSerial(ports, "ttyUSB0", std::string(2000, 'x'), {0ms, 0ms, 0ms});
    EXPECT_EQ(late.ok() ? "" : late.error(), "Envoi de l'impression impossible: sending timed out");
    EXPECT_EQ(ports.openNow["ttyUSB0"], 0);
}

// The page names the port: one the list does not give now is never opened, however it is
// spelt.
TEST(PrintOverSerial, OpensOnlyAPortTheListGives) {
    FakeSerialPorts ports;
    ports.ports = {{"ttyUSB0", "USB-Serial Controller"}, {"COM3", ""}};
    // Paths, other letter cases and a trailing space are refused even when they resemble a listed
    // name; only exact equality counts.
    for (const std::string port : {"ttyUSB1", "/dev/ttyUSB0", "../ttyUSB0", "ttyusb0", "ttyUSB0 ",
                                   "/dev/sda", "/dev/tty", "/tmp/printer", "com3", "\\\\.\\COM3"}) {
        SCOPED_TRACE(port);
        const Done printed = printOverSerial(ports, port, "\x1b@", {1s, 0ms, 0ms});
        EXPECT_EQ(printed.ok() ? "" : printed.error(), kUnknownSerialPort);
    }
    // Refusal has to come before the opening, as opening a device can already affect it.
    EXPECT_EQ(ports.opened, std::vector<std::string>{});
    EXPECT_TRUE(ports.writes.empty());

    // The listed spelling of COM3 works, so the refusals above were about the names and not the
    // ports.
    ASSERT_TRUE(printOverSerial(ports, "COM3", "\x1b@", {1s, 0ms, 0ms}).ok());
    EXPECT_EQ(ports.opened, std::vector<std::string>{"COM3"});
}
