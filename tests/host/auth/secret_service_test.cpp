#include "auth/session_record.h"
#include "auth/store/secret_service/secret_service_credential_store.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace orbeka::auth {
namespace {

// The real Secret Service of the session bus. Run inside scripts/with-keyring to get
// a private, unlocked GNOME Keyring; without a bus the tests skip. Inside scripts/with-keyring
// (which says so in ORBEKA_KEYRING_READY) a keyring that did not start is a failure, not a
// skip: the suite must not pass without ever reaching the real store.
class SecretServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const bool promised = std::getenv("ORBEKA_KEYRING_READY") != nullptr;
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            if (promised) FAIL() << "scripts/with-keyring ran, but there is no session bus";
            GTEST_SKIP() << "no D-Bus session bus";
        }
        const StoreResult probe = store.read("orbeka-probe");
        if (probe.status == StoreStatus::Unavailable || probe.status == StoreStatus::Failed) {
            if (promised) FAIL() << "the private keyring did not answer: " << probe.message;
            GTEST_SKIP() << "no Secret Service reachable: " << probe.message;
        }
        deleteSession(store);
    }
    void TearDown() override { deleteSession(store); }

    SecretServiceCredentialStore store{"com.orbeka.desktop.test"};
};

// What another program sees under the same attributes.
std::string lookupWithSecretTool(const std::string& account) {
    const std::string command =
        "secret-tool lookup service com.orbeka.desktop.test account " + account;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    return out;
}

TEST_F(SecretServiceTest, EntriesAreWrittenReplacedAndRemoved) {
    EXPECT_EQ(store.read("oauth_session").status, StoreStatus::NotFound);
    EXPECT_EQ(store.remove("oauth_session").status, StoreStatus::NotFound);

    ASSERT_EQ(store.write("oauth_session", "premier é😀").status, StoreStatus::Ok);
    ASSERT_EQ(store.write("oauth_session", "second").status, StoreStatus::Ok);
    EXPECT_EQ(store.read("oauth_session").value, "second");
    EXPECT_EQ(lookupWithSecretTool("oauth_session"), "second");
    EXPECT_EQ(store.read("oauth_session.1").status, StoreStatus::NotFound);

    EXPECT_EQ(store.remove("oauth_session").status, StoreStatus::Ok);
    EXPECT_EQ(store.read("oauth_session").status, StoreStatus::NotFound);
}

TEST_F(SecretServiceTest, ChunkedSessionSurvivesTheRoundTrip) {
    StoredSession session;
    session.accessToken = std::string(2000, 't');
    session.user = OrderedJson::parse(R"({"id":"u1","name":"Léa"})");
    ASSERT_TRUE(saveSession(store, session).ok());
    EXPECT_EQ(store.read("oauth_session.1").status, StoreStatus::Ok);

    auto loaded = loadSession(store);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_TRUE(loaded.value().has_value());
    EXPECT_EQ(serializeSession(*loaded.value()), serializeSession(session));

    ASSERT_TRUE(deleteSession(store).ok());
    EXPECT_EQ(store.read("oauth_session.1").status, StoreStatus::NotFound);
}

}  // namespace
}  // namespace orbeka::auth
