/*
 * Checks the parsing and verification code against keys and signatures made by the minisign tool
 * at run time. The fixture makes a key pair, parses the public key and writes a small script to
 * sign. The tests then verify it in both signature formats, and change the file, the key or the
 * trusted comment to see which error comes back. Parse failures are checked by the start of their
 * message.
 */
#include "updater/minisign.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace orbeka::updater {
namespace {

using test::MinisignKeys;
using test::readFile;
using test::TempDir;
using test::toBase64;
using test::writeFile;

class MinisignTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(keys_.made()) << "minisign could not make a key pair";
        auto key = parsePublicKeySetting(keys_.publicKeySetting());
        ASSERT_TRUE(key.ok()) << key.error();
        key_ = key.value();
        writeFile(file_, "#!/bin/sh\necho installing\n");
    }

    // Parses first and passes a parse error on as the result, so callers see one kind of failure
    // whether the text was malformed or the verification failed.
    Done verifyWith(const MinisignPublicKey& key, const std::string& signatureText) {
        auto signature = parseSignatureSetting(signatureText);
        if (!signature.ok()) return fail(signature.error());
        return verifyMinisignFile(key, signature.value(), file_);
    }

    // Declared before `keys_` and `file_`, whose initialisers use its path; members are
    // initialised in the order of declaration.
    TempDir dir_;
    MinisignKeys keys_{dir_.path() / "keys"};
    MinisignPublicKey key_;
    std::filesystem::path file_ = dir_.path() / "installer.sh";
};

TEST_F(MinisignTest, TheKeySettingNamesTheKeyIdThatMinisignPrints) {
    // "untrusted comment: minisign public key 7C4E..."
    const auto comment = readFile(keys_.pub());
    // 11 is the length of "public key ", so `start` is the first character of the id, which runs
    // to the end of the line.
    const auto start = comment.find("public key ") + 11;
    const auto id = comment.substr(start, comment.find('\n') - start);
    EXPECT_EQ(keyIdText(key_.keyId), id);
    EXPECT_EQ(keys_.publicKeySetting().size(), 152u);
    // The file itself and its bare key line name the same key.
    const auto line = comment.substr(comment.find('\n') + 1);
    EXPECT_EQ(parsePublicKeyFile(comment).value().key, key_.key);
    EXPECT_EQ(parsePublicKeySetting(line).value().key, key_.key);
}

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignaturesInEitherForm) {
    // Legacy signatures cover the file's bytes, prehashed ones a digest of them, so both paths
    // need the same checks.
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
        const auto text = keys_.sign(file_, legacy);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(parseSignatureFile(text).value().prehashed, !legacy);
        EXPECT_TRUE(verifyWith(key_, text).ok()) << verifyWith(key_, text).error();
        // The setting may hold the signature file's text or the base64 of that text; the line
        // above covers the first form.
        EXPECT_TRUE(verifyWith(key_, toBase64(text)).ok());
        EXPECT_TRUE(verifyMinisign(key_, parseSignatureFile(text).value(), readFile(file_)).ok());
        // The digest handed to the update helper is of the bytes this pass verified.
        std::string sha256;
        ASSERT_TRUE(
            verifyMinisignFile(key_, parseSignatureFile(text).value(), file_, &sha256).ok());
        EXPECT_EQ(sha256, test::sha256Hex(readFile(file_)));
    }
}

TEST_F(MinisignTest, RefusesAChangedFileAnotherKeyAndAChangedTrustedComment) {
    MinisignKeys other(dir_.path() / "other");
    ASSERT_TRUE(other.made());
    const auto otherKey = parsePublicKeySetting(other.publicKeySetting()).value();

    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
        const auto text = keys_.sign(file_, legacy, "timestamp:1 file:installer.sh");
        ASSERT_FALSE(text.empty());

        // Just the last letter differs, "installinG" for "installing", so the length is unchanged.
        auto changed =
            verifyMinisign(key_, parseSignatureFile(text).value(), "#!/bin/sh\necho installinG\n");
        // The error is read only on failure; a wrongly accepted file yields "" and fails the
        // comparison.
        EXPECT_EQ(changed.ok() ? "" : changed.error(), "the signature does not match the file");

        auto wrongKey = verifyWith(otherKey, text);
        ASSERT_FALSE(wrongKey.ok());
        // The message names both ids, first the key that signed and then the one the updater
        // holds.
        EXPECT_EQ(wrongKey.error(), "the signature was made with the key " + keyIdText(key_.keyId) +
                                        ", not with the updater's key " +
                                        keyIdText(otherKey.keyId));

        // The file and its own signature stay intact here. The failure has to come from the second
        // signature, which also covers the trusted comment.
        std::string comment = text;
        comment.replace(comment.find("timestamp:1"), 11, "timestamp:2");
        auto trusted = verifyWith(key_, comment);
        EXPECT_EQ(trusted.ok() ? "" : trusted.error(),
                  "the trusted comment of the signature does not verify");
    }
}

TEST_F(MinisignTest, MalformedKeysAndSignaturesAreRefusedWithAReason) {
    for (const char* key : {"", "not base64!", "QUJD", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"}) {
        SCOPED_TRACE(key);
        auto parsed = parsePublicKeySetting(key);
        ASSERT_FALSE(parsed.ok());
        EXPECT_TRUE(parsed.error().starts_with("invalid minisign public key: ")) << parsed.error();
    }
    const auto text = keys_.sign(file_);
    std::string truncated = text.substr(0, text.find("trusted comment:"));
    std::string wrongTag = text;
    // Searching with the newline finds the start of the signature line, and `+ 1` steps over that
    // newline. Two characters replace two, so the length stays the same and the algorithm tag at
    // the front is what changes.
    wrongTag.replace(wrongTag.find("\nRU") + 1, 2, "RX");
    for (const std::string& sig : {std::string("garbage"), truncated, wrongTag}) {
        SCOPED_TRACE(sig);
        auto parsed = parseSignatureSetting(sig);
        ASSERT_FALSE(parsed.ok());
        EXPECT_TRUE(parsed.error().starts_with("invalid minisign signature: ")) << parsed.error();
    }
}

}  // namespace
}  // namespace orbeka::updater
