#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace orbeka {

enum class LogLevel { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

// Every record goes to standard output and to the log file. The file never grows past
// `maxBytes`: when a record would overflow it, the file moves aside (one previous file kept)
// and a new one starts (the same one emptied, when it can be neither moved nor removed), so a
// shop's disk never fills with logs.
class LogSink {
  public:
    LogSink(std::filesystem::path file, std::size_t maxBytes, bool toStdout = true);
    ~LogSink();
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    void write(LogLevel level, const std::string& target, const std::string& message);

    const std::filesystem::path& file() const { return file_; }

  private:
    void openFile(bool truncate);

    std::filesystem::path file_;
    std::size_t maxBytes_;
    bool toStdout_;
    std::mutex mutex_;
    std::FILE* out_ = nullptr;
    std::size_t size_ = 0;
};

const char* levelName(LogLevel level);

}  // namespace orbeka
