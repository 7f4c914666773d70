#include "session_record.h"

#include "utf16_units.h"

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

// The chunk count of a current-form entry 0 and the offset of its first chunk, or nothing for
// the legacy form.
struct Header {
    std::uint64_t count = 0;
    std::size_t bodyStart = 0;
};

std::optional<Header> parseHeader(std::string_view entry) {
    if (!entry.starts_with(kHeaderTag)) return std::nullopt;
    const std::size_t colon = entry.find(':', kHeaderTag.size());
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view digits = entry.substr(kHeaderTag.size(), colon - kHeaderTag.size());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    Header header;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), header.count);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    header.bodyStart = colon + 1;
    return header;
}

void deleteChunksFrom(CredentialStore& store, std::size_t first) {
    for (std::size_t k = first; k < kSessionMaxChunks; ++k) store.remove(sessionEntryName(k));
}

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

    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const std::string content =
            k == 0 ? std::string(kHeaderTag) + std::to_string(chunks.size()) + ":" + chunks[0]
                   : chunks[k];
        const StoreResult written = store.write(sessionEntryName(k), content);
        if (written.status != StoreStatus::Ok)
            return fail(storeFailure(written, "Sauvegarde de session impossible: "));
    }
    deleteChunksFrom(store, chunks.size());
    return done();
}

Result<std::optional<StoredSession>> loadSession(CredentialStore& store) {
    using Loaded = std::optional<StoredSession>;
    const std::string readPrefix = "Lecture de session impossible: ";
    const StoreResult first = store.read(sessionEntryName(0));
    if (first.status == StoreStatus::NotFound) return Loaded();
    if (first.status != StoreStatus::Ok) return fail(storeFailure(first, readPrefix));

    std::string text;
    if (const auto header = parseHeader(first.value)) {
        text = first.value.substr(header->bodyStart);
        for (std::uint64_t k = 1; k < header->count; ++k) {
            const StoreResult chunk = store.read(sessionEntryName(k));
            if (chunk.status == StoreStatus::NotFound) {
                // A save cut short or a store edited by hand: the pieces no longer make a
                // session, and keeping them would fail the same way at every start.
                deleteSession(store);
                return Loaded();
            }
            if (chunk.status != StoreStatus::Ok) return fail(storeFailure(chunk, readPrefix));
            text += chunk.value;
        }
    } else {
        text = first.value;
    }

    auto session = parseSession(text);
    if (!session) {
        deleteSession(store);
        return Loaded();
    }
    return Loaded(std::move(*session));
}

Done deleteSession(CredentialStore& store) {
    const StoreResult removed = store.remove(sessionEntryName(0));
    if (removed.status != StoreStatus::Ok && removed.status != StoreStatus::NotFound)
        return fail(storeFailure(removed, "Suppression de session impossible: "));
    deleteChunksFrom(store, 1);
    return done();
}

}  // namespace orbeka::auth
