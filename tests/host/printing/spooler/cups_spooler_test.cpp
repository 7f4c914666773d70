/*
 * Sends raw bytes through the real lp into a scheduler started for the test, then compares the
 * file each queue writes with what was sent. PrivateCups has to exist before the spooler is used,
 * because its constructor sets the CUPS_SERVER that lp inherits.
 */
#include "printing/spooler/spooler.h"
#include "private_cups.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace orbeka;
using namespace orbeka::printing;

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The real spooler end to end: lp hands the bytes to a scheduler that writes them to a file.
TEST(CupsSpoolerWithPrivateScheduler, BytesReachTheQueueUnchanged) {
    orbeka::testing::PrivateCups cups;
    // Added first, so it becomes the default destination that the case without a name expects.
    cups.addQueue("Receipts");
    cups.addQueue("Kitchen");
    io::SystemProcessRunner runner;
    CupsSpooler spooler(runner);

    EXPECT_EQ(spooler.printers(), (std::vector<std::string>{"Kitchen", "Receipts"}));

    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    struct Case {
        const char* label;
        std::optional<std::string> printer;
        std::string queue;
    };
    const Case cases[] = {
        {"named", "Kitchen", "Kitchen"},
        {"no name: the default destination", std::nullopt, "Receipts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The label makes the two jobs differ, so one job's bytes cannot pass for the other's.
        const Done printed = spooler.printRaw(c.printer, all + c.label);
        ASSERT_TRUE(printed.ok()) << printed.error();
        cups.drain(c.queue);
        EXPECT_EQ(readFile(cups.output(c.queue)), all + c.label);
    }

    const Done unknown = spooler.printRaw("Nowhere", "x");
    ASSERT_FALSE(unknown.ok());
    // rfind from position 0 can match only at the start: the prefix is fixed, the rest is lp's own
    // wording.
    EXPECT_EQ(unknown.error().rfind("Impression refusée: lp: ", 0), 0u) << unknown.error();
}
