/*
 * Exercises the Bluetooth listing and printing functions, and the registered commands on top of
 * them, against a scripted stack and a manual clock. A test describes the devices and faults
 * first, runs one operation, then compares the returned value or error with the calls and writes
 * the stack recorded. The recorded calls are compared in order, so moving a scan stop, a pause or
 * a disconnect in the printing code shows up here. Timeouts are measured on the same manual clock
 * the stack is built with, which lets elapsed times be compared to the exact millisecond.
 */
#include "printing/bluetooth/bluetooth_printing.h"
#include "printing/bluetooth/bluetooth_commands.h"
#include "printing/bluetooth/fake_bluetooth.h"

#include "core/command_table.h"

#include <gtest/gtest.h>

#include <numeric>

namespace orbeka::bluetooth {
namespace {

using Calls = std::vector<std::string>;

// Ids are matched as exact text: the lower-case spelling of this same address counts as an unknown
// printer in the polling test.
constexpr const char* kPrinterId = "00:1B:44:11:3A:B7";
// The selection tests rest on the numeric order of these texts: fee8 is below ff02, and kServiceA
// is below kServiceB.
constexpr const char* kFf02 = "0000ff02-0000-1000-8000-00805f9b34fb";
constexpr const char* kFee8 = "0000fee8-0000-1000-8000-00805f9b34fb";
constexpr const char* kOther = "49535343-8841-43f4-a8d4-ecbe34729bb3";
constexpr const char* kServiceA = "000018f0-0000-1000-8000-00805f9b34fb";
constexpr const char* kServiceB = "e7810a71-73ae-499d-8c15-faa9aef0c3f2";

// The values count up and wrap after 255, so bytes(500) holds 0 to 255 and then 0 to 243. Content
// that depends on position lets a comparison catch chunks that were swapped, dropped or repeated,
// which a constant fill would hide.
std::vector<std::uint8_t> bytes(std::size_t n) {
    std::vector<std::uint8_t> data(n);
    std::iota(data.begin(), data.end(), std::uint8_t{0});
    return data;
}

// A device that prints successfully as it stands: it has a name, one characteristic with a
// preferred uuid, and both write modes. Tests change one field of the result to provoke one
// behaviour; what is not set here keeps the fake's defaults.
FakeDevice printer(std::uint8_t properties = kWrite | kWriteWithoutResponse) {
    return {.id = kPrinterId,
            .localName = "MTP-II",
            .characteristics = {{kServiceA, kFf02, properties}}};
}

// One fresh clock and stack per scenario, so recorded calls and elapsed time start from nothing.
// The clock must stay declared before the stack, because members are initialised in declaration
// order and the stack is built from the clock.
struct Bench {
    io::ManualClock clock;
    FakeBluetoothStack stack{clock};

    // Passes no timings, so the print runs with the default ones; only the payload's size matters
    // to callers, its content comes from bytes().
    Done print(const std::string& id, std::size_t size) {
        return bluetoothPrint(stack, clock, id, bytes(size));
    }
    // Reads the manual clock, not real time, and cuts the difference down to whole milliseconds.
    long elapsedMillis(std::chrono::steady_clock::time_point since) {
        return std::chrono::duration_cast<Millis>(clock.steadyNow() - since).count();
    }
};

// A missing name drops the device, while an empty name is still a name and keeps it. The repeated
// entry stays twice and Zeta stays ahead of the lower address: the list is neither sorted nor
// deduplicated.
TEST(BluetoothList, ListsNamedDevicesInTheAdapterOrderAfterTheScan) {
    Bench b;
    b.stack.devices = {{.id = "AA:00:00:00:00:02", .localName = "Zeta"},
                       {.id = "AA:00:00:00:00:03", .localName = std::nullopt},
                       {.id = "AA:00:00:00:00:01", .localName = ""},
                       {.id = "AA:00:00:00:00:02", .localName = "Zeta"}};
    const auto listed = listBluetoothPrinters(b.stack);
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(listed.value(), (std::vector<BluetoothPrinter>{{"AA:00:00:00:00:02", "Zeta"},
                                                             {"AA:00:00:00:00:01", ""},
                                                             {"AA:00:00:00:00:02", "Zeta"}}));
    // One wait of 4 seconds covers the whole scan, and the devices are read before the scan is
    // stopped.
    EXPECT_EQ(b.stack.calls, (Calls{"scan", "pause 4000", "devices", "stop"}));
}

// Listing and printing share the steps up to the first look at the devices, so each fault is run
// through both and must give the same message. The recorded calls show how far each got: without a
// stack or an adapter, no scan is even started.
TEST(BluetoothAdapter, FailuresBeforeAnyDeviceEndBothCommands) {
    struct Case {
        const char* name;
        // The lambdas below capture nothing, which is what lets them convert to a plain function
        // pointer.
        void (*setUp)(FakeBluetoothStack&);
        const char* error;
        Calls calls;
    };
    const Case cases[] = {
        {"stack",
         [](FakeBluetoothStack& s) { s.stackError = "org.bluez missing"; },
         "Bluetooth indisponible: org.bluez missing",
         {}},
        {"no adapter",
         [](FakeBluetoothStack& s) { s.hasAdapter = false; },
         "Aucun adaptateur Bluetooth détecté.",
         {}},
        {"scan",
         [](FakeBluetoothStack& s) { s.scanError = "powered off"; },
         "Recherche Bluetooth impossible: powered off",
         {"scan"}},
        // The scan is left to end with the adapter.
        {"devices seen",
         [](FakeBluetoothStack& s) { s.devicesSeenError = "gone"; },
         "Recherche Bluetooth impossible: gone",
         {"scan", "pause *", "devices"}},
    };
    for (const auto& c : cases) {
        for (const bool listing : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (listing ? " (list)" : " (print)"));
            Bench b;
            // The wanted printer is present in each case, so the error can only come from the
            // fault set up next.
            b.stack.devices = {printer()};
            c.setUp(b.stack);
            const std::string error =
                listing ? listBluetoothPrinters(b.stack).error() : b.print(kPrinterId, 10).error();
            EXPECT_EQ(error, c.error);
            // Copied because the table is const and serves both commands. The "pause *" entry
            // stands for the first wait, which is 4000 ms when listing and 500 ms when printing.
            Calls calls = c.calls;
            for (auto& call : calls)
                if (call == "pause *") call = listing ? "pause 4000" : "pause 500";
            EXPECT_EQ(b.stack.calls, calls);
        }
    }
}

TEST(BluetoothPrint, FindsTheDeviceAtTheFirstPollThatSeesIt) {
    Bench b;
    FakeDevice late = printer();
    // Polls happen at 500, 1000 and 1500 ms, so a device visible from 1200 ms is found by the
    // third one.
    late.seenAfter = Millis(1200);
    // The other device is visible from the first poll and must not be taken in place of the
    // requested one.
    b.stack.devices = {{.id = "AA:00:00:00:00:09", .localName = "Other"}, late};
    ASSERT_TRUE(b.print(kPrinterId, 3).ok());
    // Nine calls are one scan, three pairs of pause and devices, one stop and one connect. The
    // scan has to be stopped before the connection is opened.
    const Calls head(b.stack.calls.begin(), b.stack.calls.begin() + 9);
    EXPECT_EQ(head, (Calls{"scan", "pause 500", "devices", "pause 500", "devices", "pause 500",
                           "devices", "stop", std::string("connect ") + kPrinterId}));
}

TEST(BluetoothPrint, GivesUpAfterSixteenPollsWithoutConnecting) {
    // The first id differs in its last digit, the second only in letter case; neither may match
    // the printer that is in range.
    for (const char* id : {"00:1B:44:11:3A:B8", "00:1b:44:11:3a:b7"}) {
        SCOPED_TRACE(id);
        Bench b;
        b.stack.devices = {printer()};
        const auto start = b.clock.steadyNow();
        EXPECT_EQ(b.print(id, 10).error(),
                  "Imprimante Bluetooth introuvable. Vérifiez qu'elle est allumée et à portée.");
        // Sixteen polls of 500 ms each make 8000 ms.
        EXPECT_EQ(b.elapsedMillis(start), 8000);
        EXPECT_EQ(std::count(b.stack.calls.begin(), b.stack.calls.end(), "devices"), 16);
        // Giving up still ends the scan, and no connect follows it.
        EXPECT_EQ(b.stack.calls.back(), "stop");
    }
}

// A chunk holds the MTU less 3 bytes of ATT header, at most 180 and at least 20. So an MTU of 247
// gives 244, capped to 180; 185 gives 182, also capped; 100 gives 97, and 200 bytes leave as 97,
// 97 and 6. An empty payload still connects and disconnects but writes nothing.
TEST(BluetoothPrint, WritesInChunksTheLinkCarriesEachFollowedByAPause) {
    struct Case {
        int mtu;
        std::size_t size;
        std::vector<std::size_t> chunks;
    };
    const Case cases[] = {
        {247, 500, {180, 180, 140}},
        {185, 360, {180, 180}},
        {100, 200, {97, 97, 6}},
        {23, 45, {20, 20, 5}},
        {0, 21, {20, 1}},  // MTU not reported: the size every link carries
        {10, 20, {20}},    // below the ATT minimum
        {247, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mtu " + std::to_string(c.mtu) + ", " + std::to_string(c.size) + " bytes");
        Bench b;
        FakeDevice device = printer();
        device.mtu = c.mtu;
        b.stack.devices = {device};
        ASSERT_TRUE(b.print(kPrinterId, c.size).ok());

        Calls expected;
        // The pause follows the last chunk as well, so the link gets its 20 ms before the
        // disconnect.
        for (std::size_t chunk : c.chunks) {
            expected.push_back(std::string("write ") + kFf02 + " " + std::to_string(chunk) +
                               " without");
            expected.push_back("pause 20");
        }
        expected.push_back("disconnect");
        // Cuts away the scan, connection and discovery; what follows "discover" must be exactly
        // the writes, their pauses and the disconnect.
        const auto firstWrite = std::find(b.stack.calls.begin(), b.stack.calls.end(), "discover");
        EXPECT_EQ(Calls(firstWrite + 1, b.stack.calls.end()), expected);
        // The chunk sizes alone would not show a wrong offset, so the writes are joined again and
        // compared with the payload.
        std::vector<std::uint8_t> sent;
        for (const auto& w : b.stack.writes) sent.insert(sent.end(), w.begin(), w.end());
        EXPECT_EQ(sent, bytes(c.size));
    }
}

// Writing without response is preferred whenever the characteristic offers it; the acknowledged
// write is the fallback for one that has only kWrite.
TEST(BluetoothPrint, WritesWithResponseOnlyWhenTheCharacteristicLacksTheOther) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {kWrite | kWriteWithoutResponse, " without"},
        {kWriteWithoutResponse, " without"},
        {kWrite, " with"},
    };
    for (const auto& [properties, suffix] : cases) {
        SCOPED_TRACE(static_cast<int>(properties));
        Bench b;
        b.stack.devices = {printer(properties)};
        ASSERT_TRUE(b.print(kPrinterId, 1).ok());
        // A print of one byte ends with write, pause and disconnect, so the write is third from
        // the end.
        EXPECT_EQ(b.stack.calls.at(b.stack.calls.size() - 3),
                  std::string("write ") + kFf02 + " 1" + suffix);
    }
}

// Characteristics that cannot be written are left out first. Among the rest a listed printer uuid
// beats an unlisted one, then the lower uuid wins, then the lower service. The order in which the
// device offers them has no influence.
TEST(BluetoothCharacteristic, PrefersPrinterUuidsThenAnyWritableInUuidOrder) {
    constexpr std::uint8_t kRead = 0x02;
    constexpr std::uint8_t kNotify = 0x10;
    const GattCharacteristic ff02A{kServiceA, kFf02, kWrite};
    const GattCharacteristic fee8A{kServiceA, kFee8, kWriteWithoutResponse};
    const GattCharacteristic fee8B{kServiceB, kFee8, kWrite};
    const GattCharacteristic otherA{kServiceA, kOther, kWrite | kNotify};
    // Has a preferred uuid but no write property, so it must lose even to an unlisted writable
    // one.
    const GattCharacteristic readFee8{kServiceA, kFee8, kRead | kNotify};
    struct Case {
        const char* name;
        std::vector<GattCharacteristic> offered;
        std::optional<GattCharacteristic> chosen;
    };
    const Case cases[] = {
        {"lower preferred uuid wins, same service", {ff02A, fee8A}, fee8A},
        {"lower preferred uuid wins, other service", {ff02A, fee8B}, fee8B},
        {"same uuid: lower service", {fee8B, fee8A}, fee8A},
        {"preferred before a lower unlisted one", {otherA, ff02A}, ff02A},
        {"only an unlisted writable one", {readFee8, otherA}, otherA},
        {"nothing writable", {readFee8, {kServiceB, kOther, kRead}}, std::nullopt},
        {"nothing at all", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseCharacteristic(c.offered), c.chosen);
    }
    // Upper-case texts from a stack compare as the numbers they are.
    const GattCharacteristic upper{"000018F0-0000-1000-8000-00805F9B34FB",
                                   "0000FEE8-0000-1000-8000-00805F9B34FB", kWrite};
    // The upper-case entry is offered second and wins because fee8 is below ff02; its uuid also
    // has to compare equal to the lower-case constant.
    EXPECT_EQ(chooseCharacteristic({ff02A, upper})->uuid, kFee8);
}

// Once a connection has been attempted, exactly one disconnect must follow as the last call, even
// when the connection itself was refused or hung. Without it a failed print could keep the printer
// occupied.
TEST(BluetoothPrint, DisconnectsOnceAfterEveryAttemptThatConnected) {
    struct Case {
        const char* name;
        void (*breakIt)(FakeDevice&);
        const char* error;
        // Counts the writes that completed. The 500 bytes sent below leave in three chunks, hence
        // 3 for the success case.
        std::size_t writesDone;
    };
    const Case cases[] = {
        {"connection refused", [](FakeDevice& d) { d.connectError = "refused"; },
         "Connexion Bluetooth impossible: refused", 0},
        {"connection hangs", [](FakeDevice& d) { d.connectHangs = true; },
         "Connexion Bluetooth impossible: délai dépassé", 0},
        {"discovery fails", [](FakeDevice& d) { d.discoverError = "att error"; },
         "Découverte Bluetooth impossible: att error", 0},
        {"discovery hangs", [](FakeDevice& d) { d.discoverHangs = true; },
         "Découverte Bluetooth impossible: délai dépassé", 0},
        {"no writable characteristic",
         [](FakeDevice& d) {
             // Only the read bit is set, so discovery succeeds but there is nothing to write to.
             d.characteristics = {{kServiceA, kFf02, 0x02}};
         },
         "Cette imprimante n'expose aucun canal d'écriture.", 0},
        {"second write refused", [](FakeDevice& d) { d.failingWrite = 1; },
         "Envoi Bluetooth impossible: write refused", 1},
        {"writes hang", [](FakeDevice& d) { d.writesHang = true; },
         "Envoi Bluetooth impossible: délai dépassé", 0},
        {"success", [](FakeDevice&) {}, nullptr, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        FakeDevice device = printer();
        // The fault must be set before the device is put into the stack, because the braces copy
        // it.
        c.breakIt(device);
        b.stack.devices = {device};
        const Done printed = b.print(kPrinterId, 500);
        // A null error marks the case that is expected to succeed.
        if (c.error)
            EXPECT_EQ(printed.error(), c.error);
        else
            EXPECT_TRUE(printed.ok());
        EXPECT_EQ(b.stack.writes.size(), c.writesDone);
        EXPECT_EQ(std::count(b.stack.calls.begin(), b.stack.calls.end(), "disconnect"), 1);
        EXPECT_EQ(b.stack.calls.back(), "disconnect");
    }
}

TEST(BluetoothPrint, EachStageHasItsOwnDeadline) {
    // Left at the defaults and passed explicitly, so the expected time can be computed from
    // connectDeadline instead of repeating its value.
    BluetoothTimings timings;
    {
        SCOPED_TRACE("connection");
        Bench b;
        FakeDevice device = printer();
        device.connectHangs = true;
        b.stack.devices = {device};
        const auto start = b.clock.steadyNow();
        ASSERT_FALSE(bluetoothPrint(b.stack, b.clock, kPrinterId, bytes(10), timings).ok());
        // Found at the first poll, then the connection's whole budget.
        EXPECT_EQ(b.elapsedMillis(start), 500 + timings.connectDeadline.count());
    }
    {
        SCOPED_TRACE("the writes of one receipt share one deadline");
        Bench b;
        FakeDevice device = printer();
        // Each write takes 2000 ms and is followed by a 20 ms pause. The sixth ends 12,100 ms
        // after the first began, within the 12,500 ms budget; the seventh would start at 12,120
        // and end at 14,120.
        device.writeTakes = Millis(2000);  // a slow link: no single write times out
        b.stack.devices = {device};
        // 10 chunks: 10 s + 10 × 250 ms, so the sixth write ends just before the budget runs out
        // and the seventh cannot finish within what is left.
        const Done printed = bluetoothPrint(b.stack, b.clock, kPrinterId, bytes(1800), timings);
        EXPECT_EQ(printed.error(), "Envoi Bluetooth impossible: délai dépassé");
        EXPECT_EQ(b.stack.writes.size(), 6u);
        EXPECT_EQ(b.stack.calls.back(), "disconnect");
    }
}

TEST(BluetoothCommands, AnswerThroughTheRegistry) {
    Bench b;
    // The second device has no name, so it must be missing from the JSON list below.
    b.stack.devices = {printer(), {.id = "AA:00:00:00:00:01", .localName = std::nullopt}};
    Registry registry{allowedCalls()};
    InlineExecutor executor;
    registerBluetoothCommands(registry, executor, BluetoothServices{b.stack, b.clock});
    // Expects the answer before dispatch returns, which the inline executor makes possible. If the
    // callback has not run, value() throws and the test fails.
    const auto call = [&](const std::string& name, const Json& args) {
        std::optional<Outcome> answer;
        registry.dispatch(name, args.dump(), [&](Outcome o) { answer = std::move(o); });
        return answer.value();
    };

    const Outcome listed = call("bluetooth_list_printers", Json::object());
    ASSERT_TRUE(listed.isOk()) << listed.error();
    EXPECT_EQ(listed.value(), Json::parse(R"([{"id":"00:1B:44:11:3A:B7","name":"MTP-II"}])"));

    const Outcome printed =
        call("bluetooth_print", {{"deviceId", kPrinterId}, {"data", {27, 64, 10}}});
    ASSERT_TRUE(printed.isOk()) << printed.error();
    // A successful print carries no data: its answer is JSON null.
    EXPECT_EQ(printed.value(), nullptr);
    EXPECT_EQ(b.stack.writes.back(), (std::vector<std::uint8_t>{27, 64, 10}));

    // The handlers registered above work on this same stack, so the change takes effect on the
    // next call without registering again.
    b.stack.hasAdapter = false;
    const Outcome refused = call("bluetooth_print", {{"deviceId", kPrinterId}, {"data", {1}}});
    EXPECT_EQ(refused.error(), "Aucun adaptateur Bluetooth détecté.");
}

}  // namespace
}  // namespace orbeka::bluetooth
