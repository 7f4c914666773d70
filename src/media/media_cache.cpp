/*
 * Keeps local copies of remote images under the media root, and reports or deletes such copies by
 * path. A download goes through two callbacks: the head check judges the response, picks the final
 * name and opens a temporary file, then the sink appends each chunk to it. The callbacks share
 * local state with cacheRemoteMedia, which reads the recorded refusal after the stream ends and
 * renames the file into place only once it is complete and closed. Names derive from a hash of the
 * URL, so fetching one again with the same image type replaces the earlier copy. Deletion resolves
 * each path first and refuses whatever lies outside the root.
 */
#include "media/media_cache.h"

#include "io/temp_file.h"
#include "io/url.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

namespace orbeka::media {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTooLarge = "Le média dépasse la limite de 20 Mo";

// Writes the high half of each byte first: 0xaf gives 10 and 15, hence "af". The result has two
// characters per byte.
std::string hex(const unsigned char* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

// Goes through UTF-8 explicitly because path::string() uses the system's narrow encoding on
// Windows, which can lose characters. pathFromText is the inverse, so a path given out here can be
// handed back later.
std::string pathText(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path pathFromText(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// The scheme in lower case, or a failure when `url` is not an absolute URL with a host where
// the scheme needs one.
Result<std::string> urlScheme(std::string_view url) {
    std::optional<std::string> scheme = io::urlScheme(url);
    if (!scheme) return fail("URL média invalide");
    // Refuses spaces, control characters and DEL. The cast matters where char is signed: the UTF-8
    // byte 0xC3 would be -61 there and count as a control character.
    for (const char c : url) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return fail("URL média invalide");
    }
    if (*scheme == "http" || *scheme == "https") {
        const std::string_view authority = io::webAuthority(url);
        // An authority such as ":80" has a port but no host.
        if (authority.empty() || authority.front() == ':') return fail("URL média invalide");
    }
    return std::move(*scheme);
}

// Tab and visible ASCII only: anything else in a header value is unreadable.
bool readableHeader(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte <= 0x7e);
    });
}

}  // namespace

Json CachedMedia::toJson() const {
    return Json{{"localPath", localPath}, {"mimeType", mimeType}, {"byteSize", byteSize}};
}

io::HttpLimits downloadLimits() {
    io::HttpLimits limits;
    limits.connect = std::chrono::seconds(10);
    limits.total = std::chrono::seconds(30);
    return limits;
}

// Compares only the part before ';', trimmed and in lower case: " Image/PNG ; q=1" gives "png".
// The match is exact, so a type outside the table, such as image/svg+xml, gives nullopt. An
// unreadable byte anywhere in the value, parameters included, also gives nullopt.
std::optional<std::string> extensionForContentType(std::string_view value) {
    if (!readableHeader(value)) return std::nullopt;
    std::string_view type = value.substr(0, value.find(';'));
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    std::string lower;
    for (const char c : type)
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    static const std::array<std::pair<std::string_view, std::string_view>, 7> table{{
        {"image/jpeg", "jpg"},
        {"image/jpg", "jpg"},
        {"image/png", "png"},
        {"image/gif", "gif"},
        {"image/webp", "webp"},
        {"image/bmp", "bmp"},
        {"image/avif", "avif"},
    }};
    for (const auto& [mime, extension] : table) {
        if (lower == mime) return std::string(extension);
    }
    return std::nullopt;
}

// SHA-256 of the URL's exact bytes, as 64 hex characters. The name therefore holds no character of
// the URL that a file system could reject, and URLs differing only in their query get different
// names.
std::string mediaBaseName(std::string_view url) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(url.data()),
                       url.size());
    return hex(digest.data(), digest.size());
}

// Returns the refusal recorded by a callback when there is one, otherwise the client's own error.
// The callbacks capture locals by reference, so they are valid only during this call.
Result<CachedMedia> cacheRemoteMedia(io::HttpClient& http, const fs::path& mediaRoot,
                                     const std::string& url, const io::HttpLimits& limits,
                                     std::stop_token cancel) {
    const Result<std::string> scheme = urlScheme(url);
    if (!scheme.ok()) return fail(scheme.error());
    if (scheme.value() != "http" && scheme.value() != "https")
        return fail("Le média doit utiliser HTTP ou HTTPS");

    io::HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", "Orbeka-Desktop/0.0"}};
    request.cancel = std::move(cancel);

    // Filled in by the head check: the refusal, or the file the body goes to.
    std::optional<std::string> refusal;
    std::string mimeType;
    fs::path finalPath;
    // Apart from the final name, so that two calls for one URL never write the same file.
    std::optional<io::TempFile> part;
    std::uint64_t written = 0;

    const io::HeadCheck head = [&](const io::HttpHead& h) {
        // Comes before the type check, so that an HTML error page is reported by its status and
        // not as an unsupported type.
        if (h.status >= 400) {
            refusal = "Média distant refusé: " + io::httpStatusText(h.status);
            return false;
        }
        // Spares a transfer that is announced as too large. The length may be absent, so the sink
        // counts the bytes as well.
        if (h.contentLength && *h.contentLength > kMaxMediaBytes) {
            refusal = kTooLarge;
            return false;
        }
        const std::optional<std::string> extension =
            h.contentType ? extensionForContentType(*h.contentType) : std::nullopt;
        if (!extension) {
            const bool readable = h.contentType && readableHeader(*h.contentType);
            refusal = std::string("Type de média non pris en charge: ") +
                      (readable ? *h.contentType : std::string());
            return false;
        }
        // Kept as the server sent it, parameters included; only the extension comes from the
        // normalised type.
        mimeType = *h.contentType;
        const fs::path folder = mediaRoot / "products";
        // The return value is no use here, since it is also false when the folder already exists;
        // only `ec` tells a failure.
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            refusal = "Création du cache média impossible: " + ec.message();
            return false;
        }
        // The extension comes from the response, so one URL answered first as PNG and later as
        // WebP has two different final paths.
        finalPath = folder / (mediaBaseName(url) + "." + *extension);
        auto created = io::TempFile::beside(finalPath);
        if (!created.ok()) {
            refusal = "Écriture du cache média impossible: " + created.error();
            return false;
        }
        // Opened last, after the other checks have passed, so a refused response leaves no
        // temporary file. The sink dereferences `part` and so depends on this check having
        // accepted the head.
        part.emplace(std::move(created).value());
        return true;
    };
    const io::ChunkSink sink = [&](std::string_view chunk) {
        // Tested before writing, so the file stays within the limit; a body of exactly
        // kMaxMediaBytes is accepted.
        if (written + chunk.size() > kMaxMediaBytes) {
            refusal = kTooLarge;
            return false;
        }
        if (auto wrote = part->write(chunk); !wrote.ok()) {
            refusal = "Écriture du cache média impossible: " + wrote.error();
            return false;
        }
        written += chunk.size();
        return true;
    };

    const io::Streamed streamed = http.stream(request, limits, head, sink);

    // Unlike a shared name, a temporary file per call is never overwritten by a later download:
    // one left behind would stay for good.
    const auto discard = [&] {
        if (part) part->discard();
    };
    switch (streamed.stop) {
        case io::Streamed::Stop::ByHead:
        case io::Streamed::Stop::BySink:
            discard();
            return fail(refusal.value_or("Lecture du média impossible: transfer stopped"));
        case io::Streamed::Stop::Failed:
            discard();
            if (refusal) return fail(*refusal);
            // Whether a head arrived tells a transfer broken while reading the body from one that
            // got no response.
            return fail((streamed.head ? "Lecture du média impossible: "
                                       : "Téléchargement du média impossible: ") +
                        streamed.error);
        case io::Streamed::Stop::Completed:
            break;
    }
    // An answer the head check never saw (none of the client's own) has nowhere to go.
    if (!part) return fail("Lecture du média impossible: no response head");

    // Closed before the rename because the last buffered bytes may only be written now, and an
    // error here means the file is incomplete.
    if (auto closed = part->close(); !closed.ok()) {
        discard();
        return fail("Écriture du cache média impossible: " + closed.error());
    }
    // Renaming over the older version replaces it in one step (on Windows too): a reader, such
    // as the web view showing the image, never finds the file missing in between.
    if (auto renamed = part->renameTo(finalPath); !renamed.ok())
        return fail("Finalisation du cache média impossible: " + renamed.error());
    return CachedMedia{pathText(finalPath), mimeType, written};
}

// Returns the paths in their given order, duplicates included. A path counts as missing when it is
// a folder or when its status cannot be read.
std::vector<std::string> missingCachedMedia(const std::vector<std::string>& paths) {
    std::vector<std::string> missing;
    for (const std::string& path : paths) {
        std::error_code ec;
        const fs::file_status status = fs::status(pathFromText(path), ec);
        if (ec || !fs::is_regular_file(status)) missing.push_back(path);
    }
    return missing;
}

// Stops at the first failure, and files deleted before it stay deleted. The root must exist even
// when `paths` is empty, since canonical fails on a missing path.
Done removeCachedMedia(const fs::path& mediaRoot, const std::vector<std::string>& paths) {
    std::error_code ec;
    const fs::path root = fs::canonical(mediaRoot, ec);
    if (ec) return fail("Cache média indisponible: " + ec.message());

    for (const std::string& text : paths) {
        const fs::path path = pathFromText(text);
        (void)fs::status(path, ec);
        if (ec) continue;  // already gone
        // Resolves links and ".." so that the comparison below sees the real location: a link in
        // the cache that points elsewhere is refused.
        const fs::path canonical = fs::canonical(path, ec);
        if (ec) return fail("Chemin média invalide: " + ec.message());
        auto inside = canonical.begin();
        // Compares whole components, not text: with the root /a/media, the path /a/media-old/x.png
        // fails at "media-old", though a plain prefix test would accept it. The root itself passes
        // and is caught by the folder test.
        for (auto part = root.begin(); part != root.end(); ++part, ++inside) {
            if (inside == canonical.end() || *inside != *part)
                return fail("Suppression refusée hors du cache média");
        }
        // The folder itself is not a cached file, nor is any folder inside it.
        if (fs::is_directory(canonical, ec)) {
            return fail("Suppression du média impossible: " +
                        std::make_error_code(std::errc::is_a_directory).message());
        }
        // A file that vanished since the checks is no error for remove, so it counts as deleted.
        fs::remove(canonical, ec);
        if (ec) return fail("Suppression du média impossible: " + ec.message());
    }
    return done();
}

}  // namespace orbeka::media
