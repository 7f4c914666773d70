/*
 * Prints through the Windows spooler to a queue whose port is an ordinary file, then compares that
 * file with the job byte for byte. The fixture installs a driver and a queue under a non-ASCII
 * name, and the test looks for the UTF-8 form of that name in the list before it prints. Names
 * that are not installed are tried twice: through the spooler object, which answers with one fixed
 * French sentence, and through the direct function, whose reason starts with a fixed prefix.
 */
#include "printing/spooler/spooler.h"
#include "printing/spooler/windows_spooler.h"
#include "support.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace orbeka::printing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using windows_test::TempDir;

// A name beyond ASCII, as a shop may give its printer.
constexpr const wchar_t* kPrinter = L"Ticket \u00C9pson n\u00B01";
// The same name as kPrinter in UTF-8. The literal is split before the 1 because a \x escape takes
// every hex digit that follows, so \xB01 would be read as a single number.
const std::string kPrinterUtf8 =
    "Ticket \xC3\x89pson n\xC2\xB0"
    "1";
constexpr const wchar_t* kPort = L"ORBEKA-TEST:";

// A queue of Wine's spooler whose port is a file: the raw job's bytes land in it as they are.
// Wine sends a port to the Unix file that HKCU\Software\Wine\Printing\Spooler names for it.
class WineFilePrinter {
  public:
    // Installation stops at the first step that fails and leaves the reason in problem_, which the
    // test requires to be empty. The driver goes in before the queue, because AddPrinter refuses a
    // driver name that is not installed.
    explicit WineFilePrinter(const fs::path& output) {
        using UnixName = char*(CDECL*)(const wchar_t*);
        // Wine's kernel32 exports this function and the Windows one does not, so a null pointer
        // tells the two apart.
        const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        if (!unixName) {
            problem_ = "not running under Wine";
            return;
        }
        // Starting from an empty file means that whatever is read later came from the job.
        windows_test::writeFile(output, "");
        char* unixOutput = unixName(output.c_str());
        const std::wstring target = fs::path(std::string(unixOutput)).wstring();
        // Wine allocates the returned name on the process heap, so it is released there, once
        // target holds its own copy.
        HeapFree(GetProcessHeap(), 0, unixOutput);
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Printing\\Spooler", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr);
        // The size is in bytes and includes the closing null: a path of 10 characters is stored as
        // 22 bytes.
        RegSetValueExW(key, kPort, 0, REG_SZ, reinterpret_cast<const BYTE*>(target.c_str()),
                       static_cast<DWORD>((target.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);

        wchar_t driverFolder[MAX_PATH];
        DWORD size = sizeof driverFolder;
        GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(driverFolder), size,
                                   &size);
        const fs::path driver = fs::path(driverFolder) / "3" / "wineps.drv";
        const fs::path ppd = output.parent_path() / "ticket.ppd";
        windows_test::writeFile(ppd, "*PPD-Adobe: \"4.3\"\n*ModelName: \"Ticket\"\n");
        DRIVER_INFO_3W info{};
        info.cVersion = 3;
        info.pName = const_cast<wchar_t*>(kPrinter);
        info.pEnvironment = const_cast<wchar_t*>(L"Windows x64");
        // The driver structure holds bare pointers, so these strings must stay alive and unchanged
        // until AddPrinterDriverEx returns.
        std::wstring driverPath = driver.wstring(), dataPath = ppd.wstring();
        info.pDriverPath = driverPath.data();
        info.pDataFile = dataPath.data();
        info.pConfigFile = driverPath.data();
        // APD_COPY_FROM_DIRECTORY has the files taken from the full paths given, which lets the
        // PPD sit in the test's own folder.
        if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&info),
                                 APD_COPY_NEW_FILES | APD_COPY_FROM_DIRECTORY)) {
            problem_ = "AddPrinterDriverEx: error " + std::to_string(GetLastError());
            return;
        }
        PRINTER_INFO_2W printer{};
        printer.pPrinterName = const_cast<wchar_t*>(kPrinter);
        printer.pPortName = const_cast<wchar_t*>(kPort);
        printer.pDriverName = const_cast<wchar_t*>(kPrinter);
        printer.pPrintProcessor = const_cast<wchar_t*>(L"WinPrint");
        printer.pDatatype = const_cast<wchar_t*>(L"RAW");
        printer.Attributes = PRINTER_ATTRIBUTE_LOCAL;
        HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&printer));
        if (!added) {
            problem_ = "AddPrinter: error " + std::to_string(GetLastError());
            return;
        }
        // This closes only the handle. The queue stays installed until the destructor deletes it.
        ClosePrinter(added);
    }
    // The queue is opened by name, so a constructor that stopped early needs no special case: the
    // open fails and nothing is deleted.
    ~WineFilePrinter() {
        HANDLE printer = nullptr;
        if (OpenPrinterW(const_cast<wchar_t*>(kPrinter), &printer, nullptr)) {
            DeletePrinter(printer);
            ClosePrinter(printer);
        }
    }
    WineFilePrinter(const WineFilePrinter&) = delete;
    WineFilePrinter& operator=(const WineFilePrinter&) = delete;

    const std::string& problem() const { return problem_; }

  private:
    std::string problem_;
};

std::string every256Bytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    return bytes;
}

TEST(WindowsSpooler, ARawJobReachesTheListedPrinterUntouched) {
    TempDir dir("spool");
    const fs::path output = dir / "printed.bin";
    WineFilePrinter installed(output);
    ASSERT_EQ(installed.problem(), "");

    io::SystemProcessRunner processes;
    auto spooler = makeSystemSpooler(processes);
    const auto names = spooler->printers();
    EXPECT_NE(std::find(names.begin(), names.end(), kPrinterUtf8), names.end());

    // ESC/POS: every byte value, more than one write's worth, and a cut at the end.
    std::string job = "\x1b@";
    // 400 rounds of 256 bytes put 102,400 bytes in the middle of the job, null bytes and line ends
    // included, so a text conversion on the way would show.
    for (int i = 0; i < 400; ++i) job += every256Bytes();
    job += "\x1dV\x00";
    const Done printed = spooler->printRaw(kPrinterUtf8, job);
    ASSERT_TRUE(printed.ok()) << printed.error();
    std::string received;
    // The spooler may still be writing to the port after printRaw returns. The file is read again
    // up to 100 times at 50 ms, about five seconds, until it is long enough.
    for (int i = 0; i < 100 && received.size() < job.size(); ++i) {
        std::this_thread::sleep_for(50ms);
        received = windows_test::readFile(output);
    }
    EXPECT_EQ(received.size(), job.size());
    EXPECT_TRUE(received == job);
}

TEST(WindowsSpooler, APrinterThatIsNotListedIsRefusedInFrench) {
    io::SystemProcessRunner processes;
    auto spooler = makeSystemSpooler(processes);
    // A plain name, a network queue and a device path must all get the same answer.
    for (const char* name : {"Imprimante absente", "\\\\attacker\\queue", "\\\\?\\C:\\x"}) {
        SCOPED_TRACE(name);
        const Done printed = spooler->printRaw(std::string(name), "x");
        ASSERT_FALSE(printed.ok());
        EXPECT_EQ(printed.error(),
                  "Imprimante système introuvable. Choisissez-la de nouveau dans les réglages "
                  "de l’imprimante.");
    }
    // Straight to the spooler, a missing queue is the spooler's own refusal.
    const auto direct = windowsSpoolerPrintRaw(std::string("Imprimante absente"), {'x'});
    // Here a value means failure: the optional holds the reason.
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(direct->rfind("Impression système indisponible: ", 0), 0u) << *direct;
}

}  // namespace
}  // namespace orbeka::printing
