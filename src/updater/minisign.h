#pragma once

#include "core/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orbeka::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    KeyId keyId{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED": Ed25519 over BLAKE2b-512 of the file; "Ed": over the file
    KeyId keyId{};
    std::array<std::uint8_t, 64> signature{};
    std::string trustedComment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> globalSignature{};
};

// The key file: "untrusted comment: ..." then the Base64 of "Ed" + key id + Ed25519 key.
Result<MinisignPublicKey> parsePublicKeyFile(std::string_view text);
// The build setting: the Base64 text of that two-line file (the bare key line is accepted too).
Result<MinisignPublicKey> parsePublicKeySetting(std::string_view base64);

// The four-line signature file.
Result<MinisignSignature> parseSignatureFile(std::string_view text);
// As a release feed carries it: the Base64 text of the signature file, or the file itself.
Result<MinisignSignature> parseSignatureSetting(std::string_view text);

// How minisign prints a key id: the 64-bit little-endian number in upper-case hex, without
// leading zeros.
std::string keyIdText(const KeyId& id);

// Checks the key id, the signature over `content` and the global signature over the signature
// and its trusted comment.
Done verifyMinisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                    std::string_view content);
// Only the key id and the global signature: whether the trusted comment is the signer's own,
// which needs no file.
Done verifyTrustedComment(const MinisignPublicKey& key, const MinisignSignature& signature);
// The same over a file's bytes; a prehashed signature streams the file. `sha256`, when given,
// receives the lower-case hex SHA-256 of the very bytes verified, read once.
Done verifyMinisignFile(const MinisignPublicKey& key, const MinisignSignature& signature,
                        const std::filesystem::path& file, std::string* sha256 = nullptr);

}  // namespace orbeka::updater
