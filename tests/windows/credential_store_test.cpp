/*
 * Checks the Windows credential store against the real Credential Manager, first entry by entry
 * and then through the session functions that split a long record over several entries. The
 * entries live in the system, not in the store object, so raw CredReadW calls, the fixture's store
 * and the one from makeSystemCredentialStore all see the same data. That is also why entries must
 * be removed after each test.
 */
#include "auth/session_record.h"
#include "auth/store/system_credential_store.h"
#include "auth/store/windows/windows_credential_store.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// wincred.h needs the types of windows.h.
#include <wincred.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace orbeka::auth {
namespace {

// Each test uses accounts of its own and leaves nothing behind.
class WindowsCredentials : public ::testing::Test {
  protected:
    void TearDown() override {
        // Runs after a failed assertion too. Results are ignored because most of these entries
        // usually do not exist, which remove reports as NotFound.
        for (std::size_t i = 0; i < kSessionMaxChunks; ++i) store_.remove(sessionEntryName(i));
        store_.remove("till user");
    }
    WindowsCredentialStore store_;
};

TEST_F(WindowsCredentials, AnEntryIsAGenericCredentialNamedAccountDotService) {
    const std::string secret = "jeton caf\xC3\xA9 \xF0\x9F\x98\x80 fin";
    ASSERT_EQ(store_.write("till user", secret).status, StoreStatus::Ok);

    // What another program sees in the Credential Manager.
    PCREDENTIALW raw = nullptr;
    ASSERT_TRUE(CredReadW(L"till user.com.orbeka.desktop", CRED_TYPE_GENERIC, 0, &raw));
    EXPECT_STREQ(raw->UserName, L"till user");
    EXPECT_EQ(raw->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    const std::wstring expected = L"jeton caf\u00E9 \U0001F600 fin";
    // The size is in bytes, two per UTF-16 unit, with no terminator. The text has 17 units, the
    // emoji counting as two, so the blob is 34 bytes, although the UTF-8 secret has 20.
    ASSERT_EQ(raw->CredentialBlobSize, expected.size() * 2);
    EXPECT_EQ(std::memcmp(raw->CredentialBlob, expected.data(), raw->CredentialBlobSize), 0);
    CredFree(raw);

    const StoreResult read = store_.read("till user");
    EXPECT_EQ(read.status, StoreStatus::Ok);
    EXPECT_EQ(read.value, secret);

    ASSERT_EQ(store_.write("till user", "second").status, StoreStatus::Ok);
    EXPECT_EQ(store_.read("till user").value, "second");
    // An empty secret is a stored value: reading it gives Ok and "", whereas a removed entry gives
    // NotFound.
    ASSERT_EQ(store_.write("till user", "").status, StoreStatus::Ok);
    EXPECT_EQ(store_.read("till user").status, StoreStatus::Ok);
    EXPECT_EQ(store_.read("till user").value, "");

    EXPECT_EQ(store_.remove("till user").status, StoreStatus::Ok);
    EXPECT_EQ(store_.read("till user").status, StoreStatus::NotFound);
    EXPECT_EQ(store_.remove("till user").status, StoreStatus::NotFound);
}

TEST_F(WindowsCredentials, TheSizeLimitsAreTheCredentialManagersOwn) {
    // 5 × 512 bytes since Windows 7 (MinGW's header still says 512).
    const std::size_t maxUnits = 5 * 512 / 2;
    // The limit is 2560 bytes, or 1280 UTF-16 units. Each 'x' is one unit and one UTF-8 byte, so
    // 1280 of them fit and 1281 do not.
    ASSERT_EQ(store_.write("till user", std::string(maxUnits, 'x')).status, StoreStatus::Ok);
    EXPECT_EQ(store_.read("till user").value.size(), maxUnits);

    const StoreResult tooLong = store_.write("till user", std::string(maxUnits + 1, 'x'));
    EXPECT_EQ(tooLong.status, StoreStatus::Failed);
    EXPECT_EQ(tooLong.message, "secret trop long pour le gestionnaire d'identification");
    EXPECT_EQ(store_.read("till user").value.size(), maxUnits);  // the previous one stays

    // The account alone fills the permitted length, so the service suffix takes the target name
    // over it.
    const StoreResult badName =
        store_.write(std::string(CRED_MAX_GENERIC_TARGET_NAME_LENGTH, 'a'), "x");
    EXPECT_EQ(badName.status, StoreStatus::Unavailable) << badName.message;
    EXPECT_EQ(badName.message, "nom de cible trop long ou vide");
    // 0xC3 opens a two-byte UTF-8 sequence and "(" cannot continue it, so the text has no UTF-16
    // form to store.
    const StoreResult badText = store_.write("till user", "\xC3(");
    EXPECT_EQ(badText.status, StoreStatus::Failed);
}

TEST_F(WindowsCredentials, ALongSessionIsSplitOverEntriesAndComesBackWhole) {
    auto system = makeSystemCredentialStore();
    StoredSession session;
    // Over two chunks, with a character of two UTF-16 units straddling the first boundary.
    session.accessToken = std::string(kSessionChunkUnits - 40, 't') + "\xF0\x9F\x98\x80" +
                          std::string(kSessionChunkUnits, 'u');
    session.scope = "pos";
    session.expiresAt = 1'900'000'000;
    session.user = {{"id", 7}, {"name", "Ana Lef\xC3\xA8vre"}, {"email", "ana@example.com"}};
    // The token alone takes 2 × kSessionChunkUnits − 38 units, the emoji counting as two. The
    // other fields push the record past two chunks, so entry 2 is needed as well.
    const Done saved = saveSession(*system, session);
    ASSERT_TRUE(saved.ok()) << saved.error();

    EXPECT_EQ(store_.read(sessionEntryName(1)).status, StoreStatus::Ok);
    EXPECT_EQ(store_.read(sessionEntryName(2)).status, StoreStatus::Ok);
    auto loaded = loadSession(*system);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_TRUE(loaded.value().has_value());
    EXPECT_EQ(loaded.value()->accessToken, session.accessToken);
    EXPECT_EQ(loaded.value()->user, session.user);

    // A shorter session then leaves none of the longer one's chunks behind.
    StoredSession shorter = session;
    shorter.accessToken = "short";
    ASSERT_TRUE(saveSession(*system, shorter).ok());
    EXPECT_EQ(loadSession(*system).value()->accessToken, "short");
    for (std::size_t i = 1; i < kSessionMaxChunks; ++i)
        EXPECT_EQ(store_.read(sessionEntryName(i)).status, StoreStatus::NotFound) << i;

    ASSERT_TRUE(deleteSession(*system).ok());
    EXPECT_EQ(store_.read(sessionEntryName(0)).status, StoreStatus::NotFound);
    // Having no session is not an error: the load succeeds with an empty optional.
    auto none = loadSession(*system);
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_FALSE(none.value().has_value());
}

}  // namespace
}  // namespace orbeka::auth
