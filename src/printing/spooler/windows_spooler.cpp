/*
 * Hands a receipt's bytes to the Windows spooler and lists the printers it knows. A print resolves
 * the printer's name, falling back to the system default, opens it, sends the bytes as a single
 * document and closes it. Text passes between UTF-8 here and UTF-16 in the Windows calls through
 * `utf8` and `wide`. A failing step answers with its French prefix and the text of the thread's
 * last error, which must be read before another Windows call replaces it.
 */
#include "printing/spooler/windows_spooler.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstddef>
#include <span>

namespace orbeka::printing {

namespace {

// The same sentences as the spooler path through the CUPS tools.
constexpr const char* kUnavailable = "Impression système indisponible: ";
constexpr const char* kSendFailed = "Envoi de l'impression impossible: ";
constexpr const char* kFailed = "Impression échouée: ";
constexpr const char* kRefused = "Impression refusée: ";

// Shown in the spooler's queue.
constexpr const wchar_t* kDocumentName = L"Ticket de caisse";
constexpr DWORD kMaxWrite = 64 * 1024;

// Asks for the size first, then converts. With a length of -1 the size includes the terminator, so
// L"abc" gives 4 and is cut back to 3; with an explicit length no terminator is counted and
// nothing is cut.
std::string utf8(const wchar_t* text, int length = -1) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    if (length < 0) out.resize(out.size() - 1);  // the terminator
    return out;
}

std::wstring wide(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // Empty text gives a size of 0, and so an empty name.
    std::wstring out(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// The system's description of `code`, in the language of the installation.
std::string describe(DWORD code) {
    wchar_t* buffer = nullptr;
    // The system allocates the text, so the call takes the address of `buffer` and LocalFree must
    // follow. Inserts are ignored because no arguments are passed for placeholders such as %1.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length ? utf8(buffer, static_cast<int>(length)) : std::string();
    if (buffer) LocalFree(buffer);
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "erreur " + std::to_string(code) : text;
}

std::string lastError() { return describe(GetLastError()); }

std::optional<std::wstring> defaultPrinter() {
    DWORD size = 0;
    // Without a buffer this call only reports the size, terminator included. It stays 0 when there
    // is no default printer.
    GetDefaultPrinterW(nullptr, &size);
    if (size == 0) return std::nullopt;
    std::wstring name(size, L'\0');
    if (!GetDefaultPrinterW(name.data(), &size)) return std::nullopt;
    name.resize(size > 0 ? size - 1 : 0);
    return name;
}

// One document of one page in the "RAW" datatype: the spooler passes the bytes on as they are.
std::optional<std::string> printOn(HANDLE printer, std::span<const std::uint8_t> data) {
    DOC_INFO_1W document{};
    document.pDocName = const_cast<wchar_t*>(kDocumentName);
    document.pOutputFile = nullptr;
    document.pDatatype = const_cast<wchar_t*>(L"RAW");
    if (StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&document)) == 0)
        return kRefused + lastError();
    if (!StartPagePrinter(printer)) {
        const std::string error = kRefused + lastError();
        EndDocPrinter(printer);
        return error;
    }
    std::optional<std::string> error;
    // The spooler may take less than it is offered, so the loop advances by `written`. When taken
    // in full, 150000 bytes go out as 65536, 65536 and 18928.
    while (!data.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), kMaxWrite));
        if (!WritePrinter(printer, const_cast<std::uint8_t*>(data.data()), chunk, &written)) {
            error = kSendFailed + lastError();
            break;
        }
        // A write that succeeds without taking a byte would otherwise repeat forever.
        if (written == 0) {
            error = std::string(kSendFailed) + "aucun octet accepté";
            break;
        }
        data = data.subspan(written);
    }
    // The page and the document are ended even after a failed write. The page's error text is
    // taken before EndDocPrinter can replace the last error, and a write error is answered first
    // because it happened first.
    const bool pageEnded = EndPagePrinter(printer);
    const std::string pageError = pageEnded ? std::string() : lastError();
    const bool documentEnded = EndDocPrinter(printer);
    if (error) return error;
    if (!pageEnded) return kFailed + pageError;
    if (!documentEnded) return kFailed + lastError();
    return std::nullopt;
}

}  // namespace

std::optional<std::string> windowsSpoolerPrintRaw(const std::optional<std::string>& printer,
                                                  const std::vector<std::uint8_t>& data) {
    std::wstring name;
    if (printer && !printer->empty()) {
        name = wide(*printer);
    } else {
        const auto fallback = defaultPrinter();
        if (!fallback) return std::string(kUnavailable) + "aucune imprimante par défaut";
        name = *fallback;
    }
    HANDLE handle = nullptr;
    if (!OpenPrinterW(name.data(), &handle, nullptr)) return kUnavailable + lastError();
    const auto error = printOn(handle, data);
    ClosePrinter(handle);
    return error;
}

std::vector<std::string> windowsSpoolerPrinters() {
    constexpr DWORD kFlags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD count = 0;
    EnumPrintersW(kFlags, nullptr, 4, nullptr, 0, &needed, &count);
    if (needed == 0) return {};
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(kFlags, nullptr, 4, buffer.data(), needed, &needed, &count)) return {};
    // The entries lie at the front of `buffer` and their name pointers lead into the same block,
    // so the names are converted while it is alive.
    const auto* infos = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
    std::vector<std::string> names;
    for (DWORD i = 0; i < count; ++i)
        if (infos[i].pPrinterName) names.push_back(utf8(infos[i].pPrinterName));
    return names;
}

}  // namespace orbeka::printing
