#pragma once

#include <string>
#include <string_view>

namespace sim {

std::string sha256(std::string_view data);      // raw 32 bytes
std::string base64Url(std::string_view bytes);  // without padding
// A fresh secret of `bytes` random bytes, base64url encoded.
std::string randomToken(size_t bytes = 32);
// RFC 7636: the S256 challenge of a verifier.
std::string pkceChallenge(std::string_view verifier);
// RFC 7636 verifier syntax: 43 to 128 characters of [A-Za-z0-9-._~].
bool isValidVerifier(std::string_view verifier);

}  // namespace sim
