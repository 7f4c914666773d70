/*
 * Writes a file under a random name and publishes it with a rename. create() draws names until one
 * is free, write() fills the stream's buffer, and renameTo(), keep() or discard() ends the
 * object's hold on the file. An open stream is marked by a non-null file_, and a file still to be
 * removed by a non-empty path_, so each step clears what it has settled and the destructor handles
 * the rest.
 */
#include "io/temp_file.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace orbeka::io {
namespace fs = std::filesystem;
namespace {

std::string errnoText(int code) { return std::generic_category().message(code); }

std::string randomHex() {
    std::random_device device;
    const std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) | device();
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Highest digit first: the shift runs from 60 down to 0, so a value of 0x1f gives fourteen
    // zeros and then "1f".
    for (int i = 0; i < 16; ++i) out[i] = digits[(value >> (60 - 4 * i)) & 0x0f];
    return out;
}

// Creates `path` only when no file has that name; null with errno set otherwise.
std::FILE* openExclusive(const fs::path& path) {
#if defined(_WIN32)
    // The wide name: a user folder beyond the ANSI code page must still be reached.
    const int fd = ::_wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = ::_fdopen(fd, "wb");
    if (!file) ::_close(fd);
#else
    // The umask narrows 0666 as for an ordinary new file, and a rename keeps these permissions.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) ::close(fd);
#endif
    return file;
}

}  // namespace

Result<TempFile> TempFile::create(const fs::path& dir, const std::string& prefix,
                                  const std::string& suffix) {
    // Starts as "taken" to enter the loop. If all eight names are taken, this is also the error
    // reported.
    int code = EEXIST;
    // Another name only when the drawn one is taken; any other failure is the folder's.
    for (int attempt = 0; attempt < 8 && code == EEXIST; ++attempt) {
        fs::path path = dir / (prefix + randomHex() + suffix);
        if (std::FILE* file = openExclusive(path)) return TempFile(file, std::move(path));
        code = errno;
    }
    return fail(errnoText(code));
}

// Sharing the folder keeps the later rename within one file system, where it can be a single step.
// "a.txt" becomes "a.txt.", 16 digits and ".part".
Result<TempFile> TempFile::beside(const fs::path& finalPath) {
    const fs::path name = finalPath.filename();
    const std::u8string text = name.u8string();
    return create(finalPath.parent_path(), std::string(text.begin(), text.end()) + ".", ".part");
}

// A moved-from path need not be empty, so it is emptied explicitly; otherwise the old object could
// remove the file.
TempFile::TempFile(TempFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), path_(std::exchange(other.path_, {})) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        file_ = std::exchange(other.file_, nullptr);
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

TempFile::~TempFile() { discard(); }

Done TempFile::write(std::string_view bytes) {
    if (!file_) return fail(errnoText(EBADF));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        return fail(errnoText(errno));
    return done();
}

Done TempFile::close() {
    if (!file_) return done();
    // Flushed separately so that its error code can be saved before fclose changes errno. Buffered
    // bytes may reach the disk only now, so a full disk can show up here after every write
    // succeeded.
    const bool flushed = std::fflush(file_) == 0;
    const int code = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed) return fail(errnoText(code));
    if (!closed) return fail(errnoText(errno));
    return done();
}

Done TempFile::renameTo(const fs::path& finalPath) {
    // Closing first brings out late write errors before an older file is replaced.
    if (auto closed = close(); !closed.ok()) {
        discard();
        return closed;
    }
    std::error_code ec;
    fs::rename(path_, finalPath, ec);
    if (ec) {
        discard();
        return fail(ec.message());
    }
    path_.clear();
    return done();
}

fs::path TempFile::keep() {
    (void)close();
    // Emptying path_ is what stops the destructor from removing the file.
    return std::exchange(path_, {});
}

void TempFile::discard() {
    // Closed before removal, since Windows normally refuses to delete an open file.
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!path_.empty()) {
        std::error_code ignored;
        fs::remove(path_, ignored);
        path_.clear();
    }
}

}  // namespace orbeka::io
