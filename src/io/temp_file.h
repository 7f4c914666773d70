#pragma once

#include "core/result.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace orbeka::io {

// A file written under a name of its own, then either renamed to its final name in one step
// (a reader of that name never finds half a file, nor no file), kept under its own name, or
// removed. Whatever is neither renamed nor kept is removed when the object ends: a failure
// leaves nothing behind. The name is random and the file created exclusively, so two writers
// never share one, and an existing file is never opened.
class TempFile {
  public:
    // `prefix` + 16 random hex digits + `suffix` in `dir`, which must exist. The failure is the
    // system's text.
    static Result<TempFile> create(const std::filesystem::path& dir, const std::string& prefix,
                                   const std::string& suffix);
    // Beside `finalPath`, in its folder: its name + "." + random + ".part".
    static Result<TempFile> beside(const std::filesystem::path& finalPath);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    const std::filesystem::path& path() const { return path_; }

    // The failure is the system's text.
    Done write(std::string_view bytes);
    // Writes what is buffered and closes the file; it stays until renamed, kept or removed.
    Done close();
    // Closes, then renames the file over `finalPath`, replacing an older one in one step (on
    // Windows too). On failure the file is removed; the text is the rename's (or the close's).
    Done renameTo(const std::filesystem::path& finalPath);
    // Closes and leaves the file for the caller, who removes it once done.
    std::filesystem::path keep();
    // Closes and removes the file.
    void discard();

  private:
    TempFile(std::FILE* file, std::filesystem::path path) : file_(file), path_(std::move(path)) {}

    std::FILE* file_ = nullptr;
    std::filesystem::path path_;  // empty once renamed, kept or removed
};

}  // namespace orbeka::io
