#pragma once

#include "auth/credential_store.h"
#include "core/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbeka::auth {

using OrderedJson = nlohmann::ordered_json;

// The signed-in user's session, kept only in the credential store.
struct StoredSession {
    std::string accessToken;
    std::string tokenType = "Bearer";
    std::optional<std::string> scope;
    std::optional<std::int64_t> expiresAt;  // recorded, never consulted: the platform judges
    OrderedJson user;                       // the profile as the platform gave it; null if unknown
};

// Compact JSON with the keys access_token, token_type, scope, expires_at, user in this order.
std::string serializeSession(const StoredSession& session);
// Nothing when the text is not a session: malformed, a required key missing or mistyped.
std::optional<StoredSession> parseSession(std::string_view text);
// The few profile keys the application needs, for sessions too long to store whole.
OrderedJson trimProfile(const OrderedJson& profile);

// Account names of the store entries: "oauth_session", then "oauth_session.1" to ".15".
std::string sessionEntryName(std::size_t index);

inline constexpr std::size_t kSessionTrimUnits = 2400;
inline constexpr std::size_t kSessionChunkUnits = 1013;
inline constexpr std::size_t kSessionMaxChunks = 16;

Done saveSession(CredentialStore& store, const StoredSession& session);
// No session (nullopt) when nothing is stored or the stored record is incomplete or unreadable;
// such a record is deleted.
Result<std::optional<StoredSession>> loadSession(CredentialStore& store);
Done deleteSession(CredentialStore& store);

}  // namespace orbeka::auth
