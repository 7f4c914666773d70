#include "app/log_sink.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>

namespace orbeka {
namespace {

namespace fs = std::filesystem;
using windows_test::TempDir;

constexpr std::size_t kMax = 1000;

std::uintmax_t sizeOf(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

void writeMany(LogSink& sink, int count) {
    for (int i = 0; i < count; ++i)
        sink.write(LogLevel::Info, "sync",
                   "record " + std::to_string(i) + " " + std::string(90, 'x'));
}

TEST(WindowsLogSink, RotatesOverThePreviousFileAndStaysWithinItsSize) {
    TempDir dir("log");
    const fs::path file = dir / "logs" / "orbeka-desktop.log";
    {
        LogSink sink(file, kMax, /*toStdout=*/false);
        writeMany(sink, 60);  // several rotations: each one renames over the last .old.log
    }
    EXPECT_LE(sizeOf(file), kMax);
    EXPECT_GT(sizeOf(file), 0u);
    EXPECT_LE(sizeOf(dir / "logs" / "orbeka-desktop.old.log"), kMax);
    EXPECT_GT(sizeOf(dir / "logs" / "orbeka-desktop.old.log"), 0u);
    EXPECT_NE(windows_test::readFile(file).find("record 59"), std::string::npos);
    EXPECT_EQ(windows_test::readFile(file).find('\r'), std::string::npos);  // no text mode
}

// A support tool reading the log holds it open without letting it be renamed or deleted: the
// file must still not grow past its size.
TEST(WindowsLogSink, AFileHeldOpenByAReaderStillStaysWithinItsSize) {
    TempDir dir("log");
    const fs::path file = dir / "orbeka-desktop.log";
    LogSink sink(file, kMax, /*toStdout=*/false);
    writeMany(sink, 1);
    const HANDLE reader =
        CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    writeMany(sink, 60);
    CloseHandle(reader);
    EXPECT_LE(sizeOf(file), kMax);
    EXPECT_NE(windows_test::readFile(file).find("record 59"), std::string::npos);
}

}  // namespace
}  // namespace orbeka
