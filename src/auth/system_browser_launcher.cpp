/*
 * Opens a web address in the user's browser, once isWebAddress() has accepted it. That check comes
 * first because the shell and the launchers also open files and other schemes. Windows hands the
 * URL to ShellExecuteW; elsewhere launcher commands are tried in turn until one takes it.
 */
#include "auth/browser_launcher.h"

#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The shell and COM headers need the types of windows.h.
#include <objbase.h>
#include <shellapi.h>
#endif

namespace orbeka::auth {

namespace {

constexpr const char* kNotWebAddress = "seules les adresses http et https peuvent être ouvertes";

// Only `text` is folded, and only its ASCII capitals, so `prefix` must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

bool isWebAddress(std::string_view url) {
    for (const unsigned char c : url) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    std::string_view rest;
    if (startsWithNoCase(url, "https://")) {
        rest = url.substr(8);
    } else if (startsWithNoCase(url, "http://")) {
        rest = url.substr(7);
    } else {
        return false;
    }
    return !rest.empty() && rest.front() != '/' && rest.front() != '\\';
}

#if defined(_WIN32)

Done SystemBrowserLauncher::open(const std::string& url) {
    if (!isWebAddress(url)) return fail(kNotWebAddress);
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), wide.data(),
                            size);
    // The shell may hand the URL to COM-based handlers.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // S_FALSE, for a thread already initialised, is a success too and needs its own
    // CoUninitialize. After a failure such as RPC_E_CHANGED_MODE there is nothing to undo.
    if (SUCCEEDED(com)) CoUninitialize();
    // ShellExecuteW returns a number disguised as a handle: above 32 means success, anything else
    // is an error code.
    if (result > 32) return done();
    return fail("ShellExecute a échoué (code " + std::to_string(result) + ")");
}

#else

namespace {

// Runs one launcher; empty on success, otherwise why it did not open the URL.
std::string tryLauncher(io::ProcessRunner& processes, std::vector<std::string> args,
                        std::chrono::milliseconds patience) {
    io::ProcessRequest request;
    request.argv = std::move(args);
    request.deadline = patience;
    // Still running at the deadline: it has the URL and is showing it.
    request.leaveRunningAtDeadline = true;
    request.discardOutput = true;
    auto outcome = processes.run(request);
    if (!outcome.ok()) return outcome.error();
    const io::ProcessOutcome& ran = outcome.value();
    if (ran.succeeded() || ran.end == io::ProcessOutcome::End::StillRunning) return {};
    // `args` has been moved from by now, so the command's name is read from the request.
    return request.argv[0] + ": " + ran.describe();
}

std::vector<std::vector<std::string> > launchers(const std::string& url) {
#if defined(__APPLE__)
    return {{"open", url}};
#else
    // The order matters, since open() stops at the first launcher that works. The URL stays one
    // element of the argument list and is not spliced into a command string.
    return {{"xdg-open", url},
            {"gio", "open", url},
            {"kde-open", url},
            {"sensible-browser", url},
            {"x-www-browser", url}};
#endif
}

}  // namespace

Done SystemBrowserLauncher::open(const std::string& url) {
    if (!isWebAddress(url)) return fail(kNotWebAddress);
    // Collects one reason per failed launcher, joined by "; ". They reach the caller only when the
    // whole list has failed; a later success drops them.
    std::string errors;
    for (auto& args : launchers(url)) {
        const std::string error = tryLauncher(processes_, args, patience_);
        if (error.empty()) return done();
        errors += (errors.empty() ? "" : "; ") + error;
    }
    return fail(errors);
}

#endif

}  // namespace orbeka::auth
