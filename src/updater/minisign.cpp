/*
 * Reads minisign public keys and signatures and checks them with libsodium, reporting problems as
 * failed results. Parsing splits the text into lines, decodes their Base64 and cuts the bytes at
 * fixed offsets into the key and signature structs. Verification then goes from the key id to the
 * signature over the content and last to the global signature, stopping at the first failure. The
 * verifying functions start libsodium themselves, so callers need no set-up call.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace orbeka::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init gives 1 when the library is already running, so this may be called before every
// verification.
bool startSodium() { return sodium_init() >= 0; }

std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text) {
    // Four characters carry three bytes; the extra 3 covers rounding. A 56-character key line gets
    // 45 bytes of room and is cut to the 42 decoded.
    std::vector<std::uint8_t> bytes(text.size() * 3 / 4 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters are set to be ignored, so a space or newline inside the text is an error.
    // Because an end pointer is passed, libsodium does not itself reject trailing text; the
    // comparison with the end of the input does.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// Lines without their "\r\n" or "\n"; a final newline adds no empty line.
std::vector<std::string_view> lines(std::string_view text) {
    // The views point into `text`, which must outlive them; the parsers copy what they keep. For
    // example, "a\r\nb\n" gives "a" and "b".
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::strchr(" \t\r\n", s.front())) s.remove_prefix(1);
    while (!s.empty() && std::strchr(" \t\r\n", s.back())) s.remove_suffix(1);
    return s;
}

Failure badKey(const std::string& why) { return fail("invalid minisign public key: " + why); }
Failure badSignature(const std::string& why) { return fail("invalid minisign signature: " + why); }

// The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10 below.
Result<MinisignPublicKey> keyFromLine(std::string_view line) {
    const auto bytes = fromBase64(trimmed(line));
    if (!bytes) return badKey("the key line is not Base64");
    if (bytes->size() != 42) return badKey("the key line does not hold 42 bytes");
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return badKey("unsupported key algorithm");
    MinisignPublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.keyId.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

// The global signature covers the 64 raw signature bytes followed by the comment without its
// prefix, so a 20-byte comment makes an 84-byte message. This ties the comment to that one
// signature: it cannot be moved to another.
Done checkGlobal(const MinisignPublicKey& key, const MinisignSignature& signature) {
    std::vector<std::uint8_t> signed_(signature.signature.begin(), signature.signature.end());
    signed_.insert(signed_.end(), signature.trustedComment.begin(), signature.trustedComment.end());
    if (crypto_sign_verify_detached(signature.globalSignature.data(), signed_.data(),
                                    signed_.size(), key.key.data()) != 0)
        return fail("the trusted comment of the signature does not verify");
    return done();
}

// The id is only a label and proves nothing. Comparing it first gives a message that names both
// keys instead of a bare mismatch.
Done checkKeyId(const MinisignPublicKey& key, const MinisignSignature& signature) {
    if (key.keyId != signature.keyId)
        return fail("the signature was made with the key " + keyIdText(signature.keyId) +
                    ", not with the updater's key " + keyIdText(key.keyId));
    return done();
}

// `message` is the content itself or its 64-byte BLAKE2b digest; the caller chooses by
// `prehashed`.
Done checkSignature(const MinisignPublicKey& key, const MinisignSignature& signature,
                    const std::uint8_t* message, std::size_t length) {
    if (crypto_sign_verify_detached(signature.signature.data(), message, length, key.key.data()) !=
        0)
        return fail("the signature does not match the file");
    return done();
}

std::string hexOf(const std::uint8_t* bytes, std::size_t size) {
    // sodium_bin2hex also writes a terminating NUL: 32 bytes need 65 characters, and the last is
    // dropped again.
    std::string hex(2 * size + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

}  // namespace

std::string keyIdText(const KeyId& id) {
    std::uint64_t value = 0;
    // Going from the last byte to the first reads the id as little-endian: 01 02 followed by zeros
    // becomes 0x201 and prints as "201".
    for (auto it = id.rbegin(); it != id.rend(); ++it) value = (value << 8) | *it;
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    // The body runs at least once, so an id of zero prints as "0" and not as an empty text.
    do {
        text.insert(text.begin(), hex[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

Result<MinisignPublicKey> parsePublicKeyFile(std::string_view text) {
    const auto all = lines(text);
    if (all.size() < 2 || !all[0].starts_with(kUntrusted))
        return badKey("expected an untrusted comment line and a key line");
    return keyFromLine(all[1]);
}

Result<MinisignPublicKey> parsePublicKeySetting(std::string_view base64) {
    const auto setting = trimmed(base64);
    if (setting.empty()) return badKey("no key is set");
    const auto bytes = fromBase64(setting);
    if (!bytes) return badKey("the setting is not Base64");
    // The decoded size tells the two forms apart. A valid key file has at least 76 characters (19
    // of prefix, a newline and 56 of key), so it can't be taken for a bare 42-byte key.
    if (bytes->size() == 42) return keyFromLine(setting);
    return parsePublicKeyFile(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

Result<MinisignSignature> parseSignatureFile(std::string_view text) {
    const auto all = lines(text);
    if (all.size() < 4 || !all[0].starts_with(kUntrusted) || !all[2].starts_with(kTrusted))
        return badSignature("expected four lines with an untrusted and a trusted comment");
    const auto main = fromBase64(trimmed(all[1]));
    // 2 bytes of algorithm, 8 of key id and 64 of signature.
    if (!main || main->size() != 74) return badSignature("the signature line is malformed");
    MinisignSignature signature;
    const std::uint8_t a = (*main)[0], b = (*main)[1];
    // Only the case of the second letter tells whether the signature is over a digest or over the
    // file.
    if (a == 'E' && b == 'D')
        signature.prehashed = true;
    else if (!(a == 'E' && b == 'd'))
        return badSignature("unsupported signature algorithm");
    std::copy_n(main->begin() + 2, 8, signature.keyId.begin());
    std::copy_n(main->begin() + 10, 64, signature.signature.begin());
    // Kept untrimmed, because the global signature covers these exact bytes; trimming a trailing
    // space would make it fail.
    signature.trustedComment = std::string(all[2].substr(kTrusted.size()));
    const auto global = fromBase64(trimmed(all[3]));
    if (!global || global->size() != 64)
        return badSignature("the global signature line is malformed");
    std::copy_n(global->begin(), 64, signature.globalSignature.begin());
    return signature;
}

Result<MinisignSignature> parseSignatureSetting(std::string_view text) {
    const auto value = trimmed(text);
    // The prefix holds spaces and a colon, which Base64 does not, so the two forms can't be
    // confused.
    if (value.starts_with(kUntrusted)) return parseSignatureFile(value);
    const auto bytes = fromBase64(value);
    if (!bytes) return badSignature("neither a signature file nor its Base64 text");
    return parseSignatureFile(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

Done verifyMinisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                    std::string_view content) {
    if (!startSodium()) return fail("libsodium could not start");
    if (auto id = checkKeyId(key, signature); !id.ok()) return id;
    const auto* data = reinterpret_cast<const std::uint8_t*>(content.data());
    if (signature.prehashed) {
        // BLAKE2b at its full 64 bytes and without a key; another length would give a different
        // digest, not a shorter form of this one.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), data, content.size(), nullptr, 0);
        if (auto s = checkSignature(key, signature, digest.data(), digest.size()); !s.ok())
            return s;
    } else if (auto s = checkSignature(key, signature, data, content.size()); !s.ok()) {
        return s;
    }
    return checkGlobal(key, signature);
}

Done verifyTrustedComment(const MinisignPublicKey& key, const MinisignSignature& signature) {
    if (!startSodium()) return fail("libsodium could not start");
    if (auto id = checkKeyId(key, signature); !id.ok()) return id;
    return checkGlobal(key, signature);
}

Done verifyMinisignFile(const MinisignPublicKey& key, const MinisignSignature& signature,
                        const std::filesystem::path& file, std::string* sha256) {
    if (!startSodium()) return fail("libsodium could not start");
    // Done before the file is opened, so a signature by another key costs no reading.
    if (auto id = checkKeyId(key, signature); !id.ok()) return id;
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot read " + file.string());
    // Without prehashing, the signature is over the whole content, which the verifying call needs
    // in one piece in memory.
    if (!signature.prehashed) {
        const std::string content{std::istreambuf_iterator<char>(in), {}};
        if (in.bad()) return fail("cannot read " + file.string());
        // `*sha256` is filled before the signature is checked, here and in the streaming path, so
        // it means something only when the result is ok.
        if (sha256) {
            std::array<std::uint8_t, crypto_hash_sha256_BYTES> d{};
            crypto_hash_sha256(d.data(), reinterpret_cast<const std::uint8_t*>(content.data()),
                               content.size());
            *sha256 = hexOf(d.data(), d.size());
        }
        return verifyMinisign(key, signature, content);
    }
    crypto_generichash_state hash;
    // The output length is part of the hash's parameters and must match the size given to the
    // final call.
    crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES_MAX);
    crypto_hash_sha256_state plain;
    crypto_hash_sha256_init(&plain);
    std::vector<char> chunk(1 << 16);
    // The last read usually comes up short and sets the stream's fail state, yet gcount still
    // counts its bytes. A file of 100000 bytes is hashed as 65536 and then 34464.
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto n = in.gcount();
        if (n > 0) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
            crypto_generichash_update(&hash, bytes, static_cast<unsigned long long>(n));
            crypto_hash_sha256_update(&plain, bytes, static_cast<unsigned long long>(n));
        }
    }
    // Reaching the end also leaves the stream failed, so only bad() tells a read error from a
    // normal finish.
    if (in.bad()) return fail("cannot read " + file.string());
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&hash, digest.data(), digest.size());
    if (sha256) {
        std::array<std::uint8_t, crypto_hash_sha256_BYTES> d{};
        crypto_hash_sha256_final(&plain, d.data());
        *sha256 = hexOf(d.data(), d.size());
    }
    if (auto s = checkSignature(key, signature, digest.data(), digest.size()); !s.ok()) return s;
    return checkGlobal(key, signature);
}

}  // namespace orbeka::updater
