#include "auth/session_record.h"

#include "auth/utf16_units.h"

#include <charconv>
#include <limits>
#include <vector>

namespace orbeka::auth {
namespace {

constexpr std::string_view kHeaderTag = "v2:";

std::string dump(const OrderedJson& json) {
    return json.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string unavailable(const StoreResult& r) { return "Trousseau indisponible: " + r.message; }

// "Trousseau indisponible" when the entry could not be opened, `prefix` for any other failure.
std::string storeFailure(const StoreResult& r, const std::string& prefix) {
    return r.status == StoreStatus::Unavailable ? unavailable(r) : prefix + r.message;
}

// The chunk count of a current-form entry 0, the store index of its second chunk and the offset
// of its first chunk in the entry, or nothing for the legacy form. "v2:3:" keeps the further
// chunks in entries 1 and 2; "v2:3@4:" in entries 4 and 5, where a save put them beside the
// previous session's chunks so as not to overwrite them.
struct Header {
    std::uint64_t count = 0;
    std::uint64_t first = 1;
    std::size_t bodyStart = 0;
};

std::optional<std::uint64_t> decimal(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<Header> parseHeader(std::string_view entry) {
    if (!entry.starts_with(kHeaderTag)) return std::nullopt;
    const std::size_t colon = entry.find(':', kHeaderTag.size());
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view digits = entry.substr(kHeaderTag.size(), colon - kHeaderTag.size());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    Header header;
    if (const std::size_t at = digits.find('@'); at != std::string_view::npos) {
        const auto first = decimal(digits.substr(at + 1));
        if (!first || *first == 0 || *first >= kSessionMaxChunks) return std::nullopt;
        header.first = *first;
        digits = digits.substr(0, at);
    }
    const auto count = decimal(digits);
    if (!count) return std::nullopt;
    header.count = *count;
    header.bodyStart = colon + 1;
    return header;
}

std::string headerText(std::size_t count, std::size_t first) {
    std::string text = std::string(kHeaderTag) + std::to_string(count);
    if (first != 1) text += "@" + std::to_string(first);
    return text + ":";
}

// Store indexes [first, last] of the further chunks; empty when last < first.
struct ChunkRange {
    std::uint64_t first = 1;
    std::uint64_t last = 0;
    bool holds(std::uint64_t k) const { return k >= first && k <= last; }
    bool overlaps(const ChunkRange& o) const {
        return first <= last && o.first <= o.last && first <= o.last && o.first <= last;
    }
};

// Where the stored session keeps its further chunks, as far as entry 0 tells.
ChunkRange storedChunks(CredentialStore& store) {
    const StoreResult first = store.read(sessionEntryName(0));
    if (first.status != StoreStatus::Ok) return {};
    const auto header = parseHeader(first.value);
    if (!header || header->count < 2 || header->count > kSessionMaxChunks) return {};
    return {header->first, header->first + header->count - 2};
}

void deleteChunksBesides(CredentialStore& store, const ChunkRange& kept) {
    for (std::size_t k = 1; k < kSessionMaxChunks; ++k)
        if (!kept.holds(k)) store.remove(sessionEntryName(k));
}

constexpr int kReadAttempts = 3;

}  // namespace

std::string sessionEntryName(std::size_t index) {
    return index == 0 ? "oauth_session" : "oauth_session." + std::to_string(index);
}

std::string serializeSession(const StoredSession& session) {
    OrderedJson json = OrderedJson::object();
    json["access_token"] = session.accessToken;
    json["token_type"] = session.tokenType;
    json["scope"] = session.scope ? OrderedJson(*session.scope) : OrderedJson();
    json["expires_at"] = session.expiresAt ? OrderedJson(*session.expiresAt) : OrderedJson();
    json["user"] = session.user;
    return dump(json);
}

std::optional<StoredSession> parseSession(std::string_view text) {
    const OrderedJson json = OrderedJson::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto token = json.find("access_token");
    const auto type = json.find("token_type");
    if (token == json.end() || !token->is_string()) return std::nullopt;
    if (type == json.end() || !type->is_string()) return std::nullopt;

    StoredSession session;
    session.accessToken = token->get<std::string>();
    session.tokenType = type->get<std::string>();
    if (const auto scope = json.find("scope"); scope != json.end() && !scope->is_null()) {
        if (!scope->is_string()) return std::nullopt;
        session.scope = scope->get<std::string>();
    }
    if (const auto expires = json.find("expires_at");
        expires != json.end() && !expires->is_null()) {
        if (expires->is_number_integer() && !expires->is_number_unsigned()) {
            session.expiresAt = expires->get<std::int64_t>();
        } else if (expires->is_number_unsigned() &&
                   expires->get<std::uint64_t>() <=
                       static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            session.expiresAt = static_cast<std::int64_t>(expires->get<std::uint64_t>());
        } else {
            return std::nullopt;
        }
    }
    if (const auto user = json.find("user"); user != json.end()) session.user = *user;
    return session;
}

OrderedJson trimProfile(const OrderedJson& profile) {
    // A profile that is not an object has none of the keys: it is unknown, not an empty one.
    if (!profile.is_object()) return nullptr;
    OrderedJson trimmed = OrderedJson::object();
    for (const char* key : {"sub", "id", "name", "email", "phone"}) {
        if (const auto it = profile.find(key); it != profile.end()) trimmed[key] = *it;
    }
    if (const auto company = profile.find("company"); company != profile.end()) {
        OrderedJson kept = OrderedJson::object();
        if (company->is_object()) {
            for (const char* key : {"id", "name", "handle", "currency_code"}) {
                if (const auto it = company->find(key); it != company->end()) kept[key] = *it;
            }
        }
        trimmed["company"] = std::move(kept);
    }
    return trimmed;
}

Done saveSession(CredentialStore& store, const StoredSession& session) {
    std::string text = serializeSession(session);
    if (utf16Length(text) > kSessionTrimUnits) {
        StoredSession smaller = session;
        smaller.user = trimProfile(session.user);
        text = serializeSession(smaller);
        if (utf16Length(text) > kSessionTrimUnits) {
            smaller.user = nullptr;
            text = serializeSession(smaller);
        }
    }

    const std::vector<std::string> chunks = splitByUtf16Units(text, kSessionChunkUnits);
    if (chunks.size() > kSessionMaxChunks)
        return fail("Sauvegarde de session impossible: session trop volumineuse");

    // Entry 0 names the chunks, so it is written last: until then the previous session stays
    // whole, and a save cut short (a crash, a refused write) leaves it to the next start. The new
    // chunks go beside the previous session's when the two would share entries.
    ChunkRange chunksAt{1, chunks.size() - 1};
    if (chunks.size() > 1) {
        const ChunkRange previous = storedChunks(store);
        if (chunksAt.overlaps(previous) && previous.last + chunks.size() - 1 < kSessionMaxChunks)
            chunksAt = {previous.last + 1, previous.last + chunks.size() - 1};
    }
    const auto write = [&store](std::size_t index, const std::string& content) -> Done {
        const StoreResult written = store.write(sessionEntryName(index), content);
        if (written.status != StoreStatus::Ok)
            return fail(storeFailure(written, "Sauvegarde de session impossible: "));
        return done();
    };
    for (std::size_t k = 1; k < chunks.size(); ++k) {
        if (auto written = write(chunksAt.first + k - 1, chunks[k]); !written.ok()) return written;
    }
    if (auto written = write(0, headerText(chunks.size(), chunksAt.first) + chunks[0]);
        !written.ok())
        return written;
    deleteChunksBesides(store, chunksAt);
    return done();
}

Result<std::optional<StoredSession>> loadSession(CredentialStore& store) {
    using Loaded = std::optional<StoredSession>;
    const std::string readPrefix = "Lecture de session impossible: ";
    StoreResult first = store.read(sessionEntryName(0));
    for (int attempt = 1;; ++attempt) {
        if (first.status == StoreStatus::NotFound) return Loaded();
        if (first.status != StoreStatus::Ok) return fail(storeFailure(first, readPrefix));

        std::string text;
        bool complete = true;
        if (const auto header = parseHeader(first.value)) {
            text = first.value.substr(header->bodyStart);
            for (std::uint64_t k = 1; k < header->count && complete; ++k) {
                const StoreResult chunk = store.read(sessionEntryName(header->first + k - 1));
                if (chunk.status == StoreStatus::NotFound)
                    complete = false;
                else if (chunk.status != StoreStatus::Ok)
                    return fail(storeFailure(chunk, readPrefix));
                else
                    text += chunk.value;
            }
        } else {
            text = first.value;
        }

        if (complete) {
            if (auto session = parseSession(text)) return Loaded(std::move(*session));
        }
        // A save running at the same moment rewrites entry 0 last: a different entry 0 now means
        // the pieces were read across two sessions, and the new one is whole.
        StoreResult again = store.read(sessionEntryName(0));
        if (attempt < kReadAttempts && again.status == StoreStatus::Ok &&
            again.value != first.value) {
            first = std::move(again);
            continue;
        }
        // A store edited by hand or a record from elsewhere: the pieces no longer make a
        // session, and keeping them would fail the same way at every start.
        deleteSession(store);
        return Loaded();
    }
}

Done deleteSession(CredentialStore& store) {
    const StoreResult removed = store.remove(sessionEntryName(0));
    if (removed.status != StoreStatus::Ok && removed.status != StoreStatus::NotFound)
        return fail(storeFailure(removed, "Suppression de session impossible: "));
    deleteChunksBesides(store, {});
    return done();
}

}  // namespace orbeka::auth
