#include "app/asset_path.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace orbeka {
namespace {

namespace fs = std::filesystem;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool isSeparator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

std::vector<std::string_view> segments(std::string_view path, PathStyle style) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || isSeparator(path[i], style)) {
            out.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

bool isDriveRoot(std::string_view path) {
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// Names that Windows maps to a device in any folder and with any extension ("C:\media\CON.png").
bool isWindowsDeviceName(std::string_view segment) {
    std::string base = lowered(segment.substr(0, segment.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static constexpr std::array kDevices = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    if (std::find(kDevices.begin(), kDevices.end(), base) != kDevices.end()) return true;
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
           std::isdigit(static_cast<unsigned char>(base[3]));
}

bool isPlainSegment(std::string_view segment, PathStyle style) {
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (style == PathStyle::Windows) {
        // Windows drops trailing dots and spaces ("..." or ".. " may end up as ".."), reads a
        // colon as a stream name and the wildcards as patterns.
        if (segment.back() == '.' || segment.back() == ' ') return false;
        if (segment.find_first_of(":*?\"<>|") != std::string_view::npos) return false;
        if (isWindowsDeviceName(segment)) return false;
    }
    return true;
}

bool sameSegment(std::string_view a, std::string_view b, PathStyle style) {
    return style == PathStyle::Windows ? lowered(a) == lowered(b) : a == b;
}

constexpr std::string_view kUncRoot = "\\\\";

// The segments of an absolute path, or nothing when the path is not absolute in a plain form of
// its style: "/a/b" (POSIX), "C:\a\b" or "\\server\share\a" (Windows). On Windows the first
// segment is the drive ("C:") or the UNC mark, then the server and the share; a device path
// ("\\?\", "\\.\") fails later as a server named "?" or ".".
std::optional<std::vector<std::string_view>> absoluteSegments(std::string_view path,
                                                              PathStyle style) {
    if (style == PathStyle::Posix) {
        if (path.empty() || path[0] != '/') return {};
        return segments(path.substr(1), style);
    }
    std::vector<std::string_view> parts;
    if (isDriveRoot(path) && path.size() >= 3 && isSeparator(path[2], style)) {
        parts = segments(path.substr(3), style);
        parts.insert(parts.begin(), path.substr(0, 2));
    } else if (path.size() >= 2 && isSeparator(path[0], style) && isSeparator(path[1], style)) {
        parts = segments(path.substr(2), style);
        parts.insert(parts.begin(), kUncRoot);
    } else {
        return {};
    }
    return parts;
}

std::string utf8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path fromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Windows folders match whatever the case: the text check accepts "c:\users\…" for
// "C:\Users\…", and so must this one.
bool sameElement(const fs::path& a, const fs::path& b) {
#if defined(_WIN32)
    const auto& x = a.native();
    const auto& y = b.native();
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
#else
    return a == b;
#endif
}

bool isInside(const fs::path& root, const fs::path& file) {
    auto r = root.begin();
    auto f = file.begin();
    for (; r != root.end(); ++r, ++f) {
        if (f == file.end() || !sameElement(*r, *f)) return false;
    }
    return f != file.end();  // the root itself is not a file to serve
}

// The path the file system itself gives for `path`, every link and junction followed. The C++
// library follows no reparse point on Windows: a junction in the media folder would lead out of
// it unseen. The system's answer, for a handle on the file itself, does.
std::optional<fs::path> realPath(const fs::path& path) {
#if defined(_WIN32)
    const HANDLE file =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::wstring name(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= name.size()) {
        name.resize(length);
        length = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    CloseHandle(file);
    if (length == 0 || length >= name.size()) return std::nullopt;
    name.resize(length);
    // "\\?\C:\…" or "\\?\UNC\server\share\…", back to the form the root is written in.
    if (name.starts_with(L"\\\\?\\UNC\\")) {
        name.replace(0, 8, L"\\\\");
    } else if (name.starts_with(L"\\\\?\\")) {
        name.erase(0, 4);
    }
    return fs::path(name);
#else
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return real;
#endif
}

}  // namespace

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low >= 0) {
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<std::string> assetFilePath(std::string_view root, std::string_view urlPath,
                                         PathStyle style) {
    const std::string decoded = percentDecode(urlPath);
    if (decoded.empty() || decoded[0] != '/') return std::nullopt;
    if (std::any_of(decoded.begin(), decoded.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return std::nullopt;
    // A backslash separates folders on Windows; elsewhere no file of the cache has one.
    if (style == PathStyle::Posix && decoded.find('\\') != std::string::npos) return std::nullopt;

    // "/" + "/data/x.png" (the encoded form) or "/data/x.png" written out; "/" + "C:\data\x.png".
    std::string file = decoded.substr(1);
    if (style == PathStyle::Posix && !file.starts_with('/')) file.insert(0, "/");

    // Nothing outside the media folder is looked at, not even its name on another drive or
    // share: a UNC path is accepted only when the media folder itself is on that share (a
    // redirected roaming profile).
    const auto parts = absoluteSegments(file, style);
    const auto rootParts = absoluteSegments(root, style);
    if (!parts || !rootParts || parts->size() <= rootParts->size()) return std::nullopt;
    for (std::size_t i = 0; i < parts->size(); ++i) {
        const auto part = (*parts)[i];
        const bool driveOrUnc = style == PathStyle::Windows && i == 0;
        if (!driveOrUnc && !isPlainSegment(part, style)) return std::nullopt;
        if (i < rootParts->size() && !sameSegment(part, (*rootParts)[i], style))
            return std::nullopt;
    }
    return file;
}

std::string assetImageType(const fs::path& file) {
    static constexpr std::array<std::pair<const char*, const char*>, 7> kTypes = {{
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".bmp", "image/bmp"},
        {".avif", "image/avif"},
    }};
    const std::string extension = lowered(utf8(file.extension()));
    for (const auto& [ext, type] : kTypes)
        if (extension == ext) return type;
    return {};
}

std::optional<fs::path> resolveAssetPath(const fs::path& root, const std::string& urlPath) {
    const auto text = assetFilePath(utf8(root), urlPath, kNativePathStyle);
    if (!text) return std::nullopt;
    const fs::path lexical = fromUtf8(*text);
    if (assetImageType(lexical).empty()) return std::nullopt;

    const auto canonicalRoot = realPath(root);
    if (!canonicalRoot) return std::nullopt;
    const auto real = realPath(lexical);
    if (!real) return std::nullopt;
    const fs::path& file = *real;
    std::error_code ec;
    if (!isInside(*canonicalRoot, file) || !fs::is_regular_file(file, ec)) return std::nullopt;
    // A link named like an image may lead to another file of the folder.
    if (assetImageType(file).empty()) return std::nullopt;
    return file;
}

}  // namespace orbeka
