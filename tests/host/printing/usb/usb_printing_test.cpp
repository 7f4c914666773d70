/*
 * Checks USB printing against a fake layer that records each call and the bytes received, so that
 * a test can compare the exact sequence. The functions that choose a device and an endpoint come
 * first, on hand-built descriptors; then usbPrint(), which looks the id up in the list, opens,
 * claims, selects the setting, writes, settles, releases and closes; then the two commands through
 * the registry. The record grows with each call, so print cases start from a new layer.
 */
#include "printing/usb/usb_printing.h"
#include "printing/usb/fake_usb.h"
#include "printing/usb/usb_commands.h"

#include "core/command_table.h"

#include <gtest/gtest.h>

#include <numeric>

namespace orbeka::usb {
namespace {

using Calls = std::vector<std::string>;

// The last two parts are the vendorId and productId of printer() in hexadecimal; they have to
// change together.
constexpr const char* kId = "1-2.3:04b8:0202";
// Transfer types as the USB standard numbers them in an endpoint's attributes.
constexpr std::uint8_t kBulk = 0x02;
constexpr std::uint8_t kInterrupt = 0x03;

// Class 7 is the USB printer class, so a setting counts as a printer's unless a case passes
// another one, such as 3 for a keyboard.
UsbAltSetting setting(std::uint8_t number, std::uint8_t alternate,
                      std::vector<UsbEndpoint> endpoints, std::uint8_t cls = 7) {
    return {number, alternate, cls, std::move(endpoints)};
}

// The top bit of an endpoint address gives the direction: 0x81 is IN and 0x01 is OUT. The OUT
// endpoint comes second so that taking the first one blindly would fail, and it is the 1 in the
// "write 1 ..." records.
FakeUsbDevice printer() {
    return {.info = {.id = kId,
                     .vendorId = 0x04B8,
                     .productId = 0x0202,
                     .name = "EPSON TM-T20",
                     .interfaces = {{setting(0, 0, {{0x81, kBulk}, {0x01, kBulk}})}}}};
}

// Counts 0 to 255 and starts again, as std::uint8_t wraps: byte 256 is 0 once more. A lost or
// repeated piece shifts the pattern, unless its length is a multiple of 256.
std::vector<std::uint8_t> bytes(std::size_t n) {
    std::vector<std::uint8_t> data(n);
    std::iota(data.begin(), data.end(), std::uint8_t{0});
    return data;
}

TEST(UsbList, KeepsPrinterMakersAndThePrinterClass) {
    struct Case {
        const char* name;
        UsbDeviceInfo info;
        bool listed;
    };
    // The maker cases have no interface, so the vendorId alone must be enough. An unknown maker
    // passes through class 7, on the device or on any setting of an interface; the keyboard has
    // neither.
    const Case cases[] = {
        {"Epson", {.vendorId = 0x04B8}, true},
        {"Star", {.vendorId = 0x0519}, true},
        {"Bixolon", {.vendorId = 0x1504}, true},
        {"WCH bridge", {.vendorId = 0x1A86}, true},
        {"Prolific bridge", {.vendorId = 0x067B}, true},
        {"printer class on an interface's second setting",
         {.vendorId = 0x1234, .interfaces = {{setting(0, 0, {}, 3), setting(0, 1, {}, 7)}}},
         true},
        {"printer class on the device", {.vendorId = 0x1234, .deviceClass = 7}, true},
        {"keyboard", {.vendorId = 0x046D, .interfaces = {{setting(0, 0, {}, 3)}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(looksLikePrinter(c.info), c.listed);
    }

    FakeUsbLayer layer;
    // The second device has no printer maker's id and no interface, so it must be left out of the
    // list.
    layer.devices_ = {printer(), {.info = {.id = "1-4:046d:c31c", .vendorId = 0x046D}}};
    EXPECT_EQ(usbListPrinters(layer).value(), (std::vector<UsbPrinter>{{kId, "EPSON TM-T20"}}));
    // The devices are still there: an error in listing wins over them and no partial list is
    // returned.
    layer.listError = "LIBUSB_ERROR_NO_MEM";
    EXPECT_EQ(usbListPrinters(layer).error(), "USB indisponible: LIBUSB_ERROR_NO_MEM");
}

TEST(UsbEndpoint, TakesTheFirstBulkOutInInterfaceAndSettingOrder) {
    struct Case {
        const char* name;
        std::vector<UsbInterface> interfaces;
        std::optional<OutEndpoint> chosen;
    };
    // The result holds interface, alternate setting and endpoint address. Order decides: in the
    // third case setting 2 of interface 0 wins over interface 1, although the latter would need no
    // alternate setting.
    const Case cases[] = {
        {"after an IN endpoint",
         {{setting(0, 0, {{0x81, kBulk}, {0x02, kBulk}})}},
         OutEndpoint{0, 0, 0x02}},
        {"interrupt OUT is not a print channel",
         {{setting(0, 0, {{0x01, kInterrupt}})}, {setting(1, 0, {{0x03, kBulk}})}},
         OutEndpoint{1, 0, 0x03}},
        {"a later alternate setting",
         {{setting(0, 0, {}), setting(0, 2, {{0x01, kBulk}})}, {setting(1, 0, {{0x05, kBulk}})}},
         OutEndpoint{0, 2, 0x01}},
        {"only IN endpoints", {{setting(0, 0, {{0x81, kBulk}, {0x82, kInterrupt}})}}, std::nullopt},
        {"no interface", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstBulkOut(c.interfaces), c.chosen);
    }
}

TEST(UsbPrint, WritesChunksOf512WithBreathsThenSettlesAndReleases) {
    FakeUsbLayer layer;
    layer.devices_ = {printer()};
    ASSERT_TRUE(usbPrint(layer, kId, bytes(6000)).ok());

    Calls expected{std::string("open ") + kId, "claim 0", "alt 0 0"};
    // 6000 = 11 x 512 + 368, so there are twelve writes. The last offset is 5632, and 5632 + 512
    // passes the end, which gives the 368.
    for (std::size_t offset = 0; offset < 6000; offset += 512) {
        expected.push_back("write 1 " + std::to_string(offset + 512 <= 6000 ? 512 : 368));
        // Counting chunks from 0, the pauses follow numbers 5 and 10, that is the sixth and
        // eleventh writes; chunk 0 has none.
        if (offset == 2560 || offset == 5120) expected.push_back("pause 5");
    }
    // The long pause belongs between the last write and the release, while the interface is still
    // held.
    for (const char* last : {"pause 150", "release 0", "close"}) expected.push_back(last);
    EXPECT_EQ(layer.calls, expected);
    EXPECT_EQ(layer.received, bytes(6000));
}

TEST(UsbPrint, ConfiguresAnUnconfiguredDeviceAndResendsWhatAShortTransferLeft) {
    FakeUsbLayer layer;
    FakeUsbDevice device = printer();
    // Configuration 0 is USB's unconfigured state, in which no interface can be claimed:
    // "configure 1" must come before "claim 0".
    device.activeConfiguration = 0;
    // 600 bytes make chunks of 512 and 88. The first needs three transfers, asking for 512, then
    // 512 - 200 = 312, then 312 - 200 = 112; the second chunk starts only after that.
    device.takesAtMost = 200;
    layer.devices_ = {device};
    ASSERT_TRUE(usbPrint(layer, kId, bytes(600)).ok());
    EXPECT_EQ(layer.calls, (Calls{std::string("open ") + kId, "configure 1", "claim 0", "alt 0 0",
                                  "write 1 512", "write 1 312", "write 1 112", "write 1 88",
                                  "pause 150", "release 0", "close"}));
    EXPECT_EQ(layer.received, bytes(600));
}

TEST(UsbPrint, FailsWithItsSentenceAndAlwaysReleasesAndCloses) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; they
        // change the device they are given.
        void (*breakIt)(FakeUsbDevice&);
        const char* id;
        const char* error;
        // The last calls expected. Empty means that no device was opened, so no close is expected
        // either.
        Calls tail;
    };
    const Case cases[] = {
        {"unplugged",
         [](FakeUsbDevice&) {},
         "1-9:04b8:0202",
         "Imprimante USB introuvable. Vérifiez qu'elle est branchée et allumée.",
         {}},
        {"no permission",
         [](FakeUsbDevice& d) { d.openError = "LIBUSB_ERROR_ACCESS"; },
         kId,
         "Ouverture de l'imprimante USB impossible: LIBUSB_ERROR_ACCESS",
         {}},
        {"no out endpoint",
         [](FakeUsbDevice& d) {
             // Only the IN endpoint remains. The device is open by then but nothing is claimed, so
             // the tail has a close and no release.
             d.info.interfaces = {{setting(0, 0, {{0x81, kBulk}})}};
         },
         kId,
         "Aucune sortie détectée sur l'imprimante USB.",
         {"close"}},
        {"busy",
         [](FakeUsbDevice& d) { d.claimError = "LIBUSB_ERROR_BUSY"; },
         kId,
         "Accès à l'imprimante USB impossible: LIBUSB_ERROR_BUSY",
         {"claim 0", "close"}},
        {"transfer stalls",
         [](FakeUsbDevice& d) { d.failingTransfer = 1; },
         kId,
         "Transfert USB: LIBUSB_ERROR_PIPE",
         {"write 1 512", "write 1 488", "release 0", "close"}},
        {"device takes nothing",
         [](FakeUsbDevice& d) { d.takesAtMost = 0; },
         kId,
         "Transfert USB: aucun octet accepté",
         {"write 1 512", "release 0", "close"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUsbLayer layer;
        FakeUsbDevice device = printer();
        c.breakIt(device);
        layer.devices_ = {device};
        // 1000 bytes make two writes, 512 and 488. failingTransfer counts from 0, so 1 breaks the
        // second.
        EXPECT_EQ(usbPrint(layer, c.id, bytes(1000)).error(), c.error);
        // min keeps the start of the range from falling before begin() when fewer calls were
        // recorded than the tail holds.
        const Calls tail(layer.calls.end() - std::min(layer.calls.size(), c.tail.size()),
                         layer.calls.end());
        // After a failed write the release follows directly, without the settling pause. A
        // transfer that succeeds with 0 bytes has to be an error too: sending the remainder again
        // would otherwise go on without end.
        EXPECT_EQ(tail, c.tail);
        // Counted over the whole record, since a comparison with an empty tail proves nothing and
        // the tail alone would not show a second close.
        EXPECT_EQ(std::count(layer.calls.begin(), layer.calls.end(), "close"),
                  c.tail.empty() ? 0 : 1);
    }
}

// The page names the device: one that the printer list would not offer is never opened.
TEST(UsbPrint, OpensOnlyADeviceThePrinterListOffers) {
    struct Case {
        const char* name;
        std::string id;
        std::optional<std::string> listError;
        const char* error;
    };
    const Case cases[] = {
        {"a keyboard", "1-4:046d:c31c", std::nullopt,
         "Imprimante USB introuvable. Vérifiez qu'elle est branchée et allumée."},
        {"a storage stick", "1-5:0781:5567", std::nullopt,
         "Imprimante USB introuvable. Vérifiez qu'elle est branchée et allumée."},
        {"the printer's id with another product", "1-2.3:04b8:9999", std::nullopt,
         "Imprimante USB introuvable. Vérifiez qu'elle est branchée et allumée."},
        {"an empty id", "", std::nullopt,
         "Imprimante USB introuvable. Vérifiez qu'elle est branchée et allumée."},
        {"no list at all", kId, "LIBUSB_ERROR_NO_MEM", "USB indisponible: LIBUSB_ERROR_NO_MEM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUsbLayer layer;
        // The keyboard and the stick both have a bulk OUT endpoint, so they could be written to
        // once opened. Only their absence from the printer list stops the print.
        layer.devices_ = {
            printer(),
            {.info = {.id = "1-4:046d:c31c",
                      .vendorId = 0x046D,
                      .interfaces = {{setting(0, 0, {{0x01, kBulk}}, 3)}}}},
            {.info = {.id = "1-5:0781:5567",
                      .vendorId = 0x0781,
                      .interfaces = {{setting(0, 0, {{0x02, kBulk}}, 8)}}}},
        };
        layer.listError = c.listError;
        EXPECT_EQ(usbPrint(layer, c.id, bytes(10)).error(), c.error);
        // Listing leaves no entry in calls, as the full sequence above starts with "open", so an
        // empty record means that no device was touched.
        EXPECT_EQ(layer.calls, Calls{});
        EXPECT_TRUE(layer.received.empty());
    }
}

TEST(UsbCommands, AnswerThroughTheRegistry) {
    FakeUsbLayer layer;
    layer.devices_ = {printer()};
    Registry registry{allowedCalls()};
    InlineExecutor executor;
    registerUsbCommands(registry, executor, layer);
    // The answer is read as soon as dispatch returns, which works because the executor runs the
    // work inline. value() throws if no answer came.
    const auto call = [&](const std::string& name, const Json& args) {
        std::optional<Outcome> answer;
        registry.dispatch(name, args.dump(), [&](Outcome o) { answer = std::move(o); });
        return answer.value();
    };

    EXPECT_EQ(call("usb_list_printers", Json::object()).value(),
              Json::parse(R"([{"id":"1-2.3:04b8:0202","name":"EPSON TM-T20"}])"));
    const Outcome printed = call("usb_print", {{"deviceId", kId}, {"data", {27, 64}}});
    ASSERT_TRUE(printed.isOk()) << printed.error();
    EXPECT_EQ(layer.received, (std::vector<std::uint8_t>{27, 64}));
    // 256 does not fit in a byte: the command must refuse it, not cut it down to 0 and print.
    EXPECT_FALSE(call("usb_print", {{"deviceId", kId}, {"data", {256}}}).isOk());
}

}  // namespace
}  // namespace orbeka::usb
