#include "app/log_sink.h"

#include <chrono>
#include <ctime>
#include <system_error>

namespace orbeka {

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Trace:
            return "TRACE";
        case LogLevel::Debug:
            return "DEBUG";
        case LogLevel::Info:
            return "INFO";
        case LogLevel::Warn:
            return "WARN";
        case LogLevel::Error:
            return "ERROR";
    }
    return "INFO";
}

LogSink::LogSink(std::filesystem::path file, std::size_t maxBytes, bool toStdout)
    : file_(std::move(file)), maxBytes_(maxBytes), toStdout_(toStdout) {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    openFile(/*truncate=*/false);
}

LogSink::~LogSink() {
    if (out_ != nullptr) std::fclose(out_);
}

void LogSink::openFile(bool truncate) {
#if defined(_WIN32)
    // The narrow name would go through the ANSI code page and miss a user folder it cannot spell.
    out_ = _wfopen(file_.c_str(), truncate ? L"wb" : L"ab");
#else
    out_ = std::fopen(file_.c_str(), truncate ? "wb" : "ab");
#endif
    std::error_code ec;
    const auto size = std::filesystem::file_size(file_, ec);
    size_ = ec ? 0 : static_cast<std::size_t>(size);
}

void LogSink::write(LogLevel level, const std::string& target, const std::string& message) {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
#if defined(_WIN32)
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &tm);
    std::string line = std::string(stamp) + "[" + levelName(level) + "][" + target + "] " + message;
    // A record never spans lines: the log is read line by line.
    for (auto& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    if (line.size() > maxBytes_) line = line.substr(0, maxBytes_ - 1) + '\n';

    std::lock_guard lock(mutex_);
    if (toStdout_) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (out_ != nullptr && size_ + line.size() > maxBytes_) {
        std::fclose(out_);
        out_ = nullptr;
        std::error_code ec;
        auto previous = file_;
        previous.replace_extension(".old.log");
        std::filesystem::rename(file_, previous, ec);
        if (ec) std::filesystem::remove(file_, ec);
        // On Windows a reader that did not share deletion (a support tool showing the log)
        // forbids both; the file then starts again in place rather than grow without end.
        openFile(/*truncate=*/static_cast<bool>(ec));
    }
    if (out_ != nullptr) {
        std::fwrite(line.data(), 1, line.size(), out_);
        std::fflush(out_);
        size_ += line.size();
    }
}

}  // namespace orbeka
