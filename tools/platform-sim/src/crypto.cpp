/*
 * Hashing, random secrets and PKCE checks on top of libsodium. Tokens and challenges both end in
 * the same unpadded URL-safe encoder: one feeds it random bytes, the other a raw SHA-256 digest.
 * The functions that call libsodium initialise it themselves, so callers need no setup step.
 */
#include "crypto.h"

#include <sodium.h>

#include <stdexcept>

namespace sim {

namespace {
void ensureSodium() {
    // The static runs sodium_init once, even when several threads arrive together. It returns 1 if
    // the library is already set up, hence >= 0.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium failed to initialise");
}
}  // namespace

std::string sha256(std::string_view data) {
    ensureSodium();
    std::string out(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return out;
}

std::string base64Url(std::string_view bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Exact unpadded length: 32 bytes give (128 + 2) / 3 = 43 characters, also the shortest
    // verifier isValidVerifier accepts.
    out.reserve((bytes.size() * 4 + 2) / 3);
    size_t i = 0;
    // Plain char may be signed; without the cast a byte above 127 would spread sign bits over its
    // neighbours.
    auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One leftover byte takes two characters (0xFF becomes "_w"), two leftover bytes take three.
    if (bytes.size() - i == 1) {
        unsigned v = byte(i) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
    } else if (bytes.size() - i == 2) {
        unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
    }
    return out;
}

std::string randomToken(size_t bytes) {
    ensureSodium();
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    return base64Url(raw);
}

std::string pkceChallenge(std::string_view verifier) { return base64Url(sha256(verifier)); }

bool isValidVerifier(std::string_view verifier) {
    if (verifier.size() < 43 || verifier.size() > 128) return false;
    for (char c : verifier) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_' || c == '~';
        if (!ok) return false;
    }
    return true;
}

}  // namespace sim
