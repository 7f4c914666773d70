// The child of the process tests, started by the runner under test:
//   orbeka-echo args A B…        writes each argument back, UTF-8, each followed by a NUL
//   orbeka-echo stdin             copies its standard input to its standard output
//   orbeka-echo pid-then-sleep    writes its process id, then sleeps for a minute
//   orbeka-echo exit N TEXT       writes TEXT to standard error and exits with N
//   orbeka-echo leave-grandchild  starts itself sleeping with our pipes, and exits at once
// Under any other name (a copy standing in for an installer) it writes its arguments, the same
// way, to "<its own path>.args" and exits with the number in the file "<its own path>.exit".

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::string joined(int argc, wchar_t** argv, int from) {
    std::string out;
    for (int i = from; i < argc; ++i) out += utf8(argv[i]) + '\0';
    return out;
}

std::wstring ownPath() {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::wstring(buffer, length);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    const std::wstring self = ownPath();
    const auto slash = self.find_last_of(L"\\/");
    if (self.substr(slash + 1) != L"orbeka-echo.exe") {
        std::ofstream(std::filesystem::path(self + L".args"), std::ios::binary)
            << joined(argc, argv, 1);
        std::ifstream exitFile(std::filesystem::path(self + L".exit"));
        int code = 0;
        exitFile >> code;
        return code;
    }
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"args") {
        const std::string out = joined(argc, argv, 2);
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    if (mode == L"stdin") {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
            std::fwrite(buffer, 1, n, stdout);
        return 0;
    }
    if (mode == L"pid-then-sleep") {
        std::printf("%lu", GetCurrentProcessId());
        std::fflush(stdout);
        Sleep(60'000);
        return 0;
    }
    if (mode == L"exit" && argc > 3) {
        std::fputs(utf8(argv[3]).c_str(), stderr);
        return _wtoi(argv[2]);
    }
    if (mode == L"leave-grandchild") {
        std::wstring line = L"\"" + self + L"\" pid-then-sleep";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                            &startup, &started))
            return 2;
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        return 0;
    }
    return 64;
}
