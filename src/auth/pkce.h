#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbeka::auth {

// Base64url without padding.
std::string base64Url(const unsigned char* data, std::size_t size);
// `bytes` bytes from the system's secure generator, in Base64url.
std::string randomBase64Url(std::size_t bytes);
// The S256 code challenge of a code verifier: Base64url of SHA-256 of its ASCII text.
std::string codeChallenge(std::string_view verifier);

// The per-sign-in secrets: never stored, never logged.
struct PkceValues {
    std::string verifier;   // 48 random bytes, 64 characters
    std::string challenge;  // 43 characters
    std::string state;      // 24 random bytes, 32 characters
};
PkceValues newPkceValues();

}  // namespace orbeka::auth
