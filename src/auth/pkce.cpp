/*
 * Makes the values one sign-in needs: a random verifier, a challenge hashed from it and an
 * independent random state. newPkceValues draws the verifier first because the challenge covers
 * its Base64url text, not the 48 raw bytes. The random and hashing paths each initialise libsodium
 * themselves, so callers need no set-up.
 */
#include "auth/pkce.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace orbeka::auth {
namespace {

void ensureSodium() {
    // Idempotent and thread-safe; it only fails when the system has no source of randomness.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

std::string base64Url(const unsigned char* data, std::size_t size) {
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The encoded length counts the terminating NUL that libsodium writes: 32 bytes give 44, and
    // cutting at the first NUL leaves 43 characters.
    std::string out(sodium_base64_ENCODED_LEN(size, variant), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, variant);
    out.resize(out.find('\0'));
    return out;
}

std::string randomBase64Url(std::size_t bytes) {
    ensureSodium();
    std::vector<unsigned char> buffer(bytes);
    randombytes_buf(buffer.data(), buffer.size());
    std::string text = base64Url(buffer.data(), buffer.size());
    sodium_memzero(buffer.data(), buffer.size());
    return text;
}

std::string codeChallenge(std::string_view verifier) {
    ensureSodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()),
                       verifier.size());
    return base64Url(digest, sizeof digest);
}

PkceValues newPkceValues() {
    PkceValues values;
    values.verifier = randomBase64Url(48);
    values.challenge = codeChallenge(values.verifier);
    values.state = randomBase64Url(24);
    return values;
}

}  // namespace orbeka::auth
