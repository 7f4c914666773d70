/*
 * Turns the path of an asset URL into a real file below a root folder, or into nothing. The path
 * is decoded once, resolved on disk with its links, and then compared with the resolved root
 * component by component.
 */
#include "asset_path.h"

#include <cctype>
#include <system_error>

namespace orbeka {

// Decodes in a single pass: "%2541" becomes "%41", not "A". A "%" without two hex digits after it
// is kept as it stands, and so is "+".
std::string percentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            // Together with the loop's own step this moves past all three characters of the
            // escape.
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<std::filesystem::path> resolveAssetPath(const std::filesystem::path& root,
                                                      const std::string& encodedPath) {
    namespace fs = std::filesystem;
    std::string decoded = percentDecode(encodedPath);
    // The URL path starts with "/"; a Windows drive path arrives as "/C:/...".
    if (decoded.size() > 3 && decoded[0] == '/' && decoded[2] == ':') decoded.erase(0, 1);
    // A decoded "%00" would end the name early in the system calls, so they would see another path
    // than the one held here.
    if (decoded.empty() || decoded.find('\0') != std::string::npos) return std::nullopt;

    std::error_code ec;
    // Fails when the root does not exist, so nothing is served until the folder has been created.
    const fs::path canonicalRoot = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    const fs::path file = fs::canonical(fs::path(decoded), ec);
    if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;

    // Comparing components rather than text keeps a sibling out: for root /m/media, the file
    // /m/media2/x differs at "media2", though its text starts with the root's.
    auto r = canonicalRoot.begin();
    auto f = file.begin();
    for (; r != canonicalRoot.end(); ++r, ++f) {
        if (f == file.end() || *r != *f) return std::nullopt;
    }
    if (f == file.end()) return std::nullopt;  // the root itself is not a file to serve
    return file;
}

}  // namespace orbeka
