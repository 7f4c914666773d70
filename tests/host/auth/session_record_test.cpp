/*
 * Checks how a session is saved, loaded and deleted as one JSON text cut into store entries. Entry
 * oauth_session starts with "v2:", the chunk count and a colon, and further chunks go to entries
 * with a number in their name. Most tests build a session of an exact length in UTF-16 units, save
 * it to a memory store and look at the raw entries or load it back. Two wrappers around that store
 * disturb the sequence: one refuses changes from a chosen point on, the other slips a whole save
 * into the middle of a load.
 */
#include "auth/session_record.h"
#include "auth/store/memory/memory_credential_store.h"
#include "auth/utf16_units.h"

#include <gtest/gtest.h>

namespace orbeka::auth {
namespace {

using Op = MemoryCredentialStore::Op;

// A session without a profile whose text is exactly `units` UTF-16 units long.
StoredSession sessionOfUnits(std::size_t units) {
    StoredSession session;
    // Measures the text with an empty token and fills the rest with letters of one unit each. The
    // units asked for must be at least that length, or the unsigned subtraction wraps to a huge
    // size.
    session.accessToken = std::string(units - utf16Length(serializeSession(session)), 'a');
    return session;
}

// A store that dies at its `failAt`-th change (write or removal, counted from 1) and refuses
// every change after it, as a save cut short by a crash leaves things.
class DyingStore final : public CredentialStore {
  public:
    explicit DyingStore(MemoryCredentialStore& inner, std::size_t failAt)
        : inner_(inner), failAt_(failAt) {}
    // Reads are neither counted nor refused, so a save still sees the true entries after the store
    // has died.
    StoreResult read(const std::string& account) override { return inner_.read(account); }
    StoreResult write(const std::string& account, const std::string& secret) override {
        return dead() ? StoreResult::failed("crash") : inner_.write(account, secret);
    }
    StoreResult remove(const std::string& account) override {
        return dead() ? StoreResult::failed("crash") : inner_.remove(account);
    }
    // Only looks at the counter, so tests can ask as often as they like without moving the point
    // of failure.
    bool died() const { return changes_ >= failAt_; }

  private:
    // Counts the change it is asked about, so it must be called exactly once per write or removal.
    // With failAt_ 3, the counter reaches 1 and 2 for two changes that pass, then 3 for the first
    // one refused.
    bool dead() { return ++changes_ >= failAt_; }
    // Held by reference because the tests go on reading the inner store after the simulated crash.
    MemoryCredentialStore& inner_;
    std::size_t failAt_;
    std::size_t changes_ = 0;
};

class SessionRecordTest : public ::testing::Test {
  protected:
    MemoryCredentialStore store;
};

TEST_F(SessionRecordTest, RoundTripKeepsKeyOrderAndProfileOrder) {
    StoredSession session;
    session.accessToken = "tok";
    session.tokenType = "Bearer";
    session.scope = "openid profile";
    session.expiresAt = 1700003600;
    session.user = OrderedJson::parse(R"({"name":"Zoé","id":"u1","company":{"name":"Café"}})");
    ASSERT_TRUE(saveSession(store, session).ok());

    // The literal text pins the key order. Inside the profile, name comes before id and company; a
    // sorting JSON type would put company first and break this comparison.
    EXPECT_EQ(
        store.entries().at("oauth_session"),
        R"(v2:1:{"access_token":"tok","token_type":"Bearer","scope":"openid profile",)"
        R"("expires_at":1700003600,"user":{"name":"Zoé","id":"u1","company":{"name":"Café"}}})");
    auto loaded = loadSession(store);
    ASSERT_TRUE(loaded.ok());
    ASSERT_TRUE(loaded.value().has_value());
    // Comparing the serialized texts covers the fields and their order in one step.
    EXPECT_EQ(serializeSession(*loaded.value()), serializeSession(session));
}

TEST_F(SessionRecordTest, ProfileIsTrimmedOnlyAboveTheThreshold) {
    const auto profileWithBio = [](std::size_t bioLength) {
        OrderedJson user = OrderedJson::parse(
            R"({"bio":"","sub":"s1","id":7,"name":"Léa","email":"l@x.fr","phone":null,"role":"admin",)"
            R"("company":{"id":"c1","name":"Café","handle":"cafe","currency_code":"EUR","logo":"x"}})");
        // Assigning to an existing key keeps its place, and each b adds one unit, so the bio sets
        // the length of the whole text exactly.
        user["bio"] = std::string(bioLength, 'b');
        return user;
    };
    StoredSession session;
    session.accessToken = "tok";
    session.user = profileWithBio(0);
    // Length with an empty bio. It is counted in UTF-16 units, where é is one, although it takes
    // two bytes in UTF-8.
    const std::size_t base = utf16Length(serializeSession(session));

    session.user = profileWithBio(2400 - base);
    ASSERT_TRUE(saveSession(store, session).ok());
    EXPECT_EQ(loadSession(store).value()->user, session.user) << "2400 units are kept whole";

    // One unit above the limit is enough to trim. The profile then loses bio, role and the
    // company's logo, while a kept field such as phone stays even when it is null.
    session.user = profileWithBio(2401 - base);
    ASSERT_TRUE(saveSession(store, session).ok());
    EXPECT_EQ(loadSession(store).value()->user.dump(),
              R"({"sub":"s1","id":7,"name":"Léa","email":"l@x.fr","phone":null,)"
              R"("company":{"id":"c1","name":"Café","handle":"cafe","currency_code":"EUR"}})");
}

TEST_F(SessionRecordTest, ProfileThatStaysTooLongIsDropped) {
    StoredSession session;
    session.accessToken = "tok";
    // The name is a field that trimming keeps, so trimming cannot bring these 3000 units below the
    // threshold, and the profile is given up as a whole. The save still succeeds.
    session.user = {{"name", std::string(3000, 'n')}};
    ASSERT_TRUE(saveSession(store, session).ok());
    EXPECT_TRUE(loadSession(store).value()->user.is_null());
}

// A long token with no profile must not come back with an empty object in place of "unknown".
TEST_F(SessionRecordTest, MissingProfileStaysNullWhenTrimming) {
    ASSERT_TRUE(saveSession(store, sessionOfUnits(2401)).ok());
    EXPECT_TRUE(loadSession(store).value()->user.is_null());
}

TEST_F(SessionRecordTest, ChunksAreCutAtTheUnitLimit) {
    // A token whose emoji would occupy units 1012 and 1013 of the text: it must move whole.
    StoredSession straddling;
    // The opening text is 17 units long, so 995 letters fill units 17 to 1011 and the emoji starts
    // at 1012, counted from 0. A chunk of 1013 units would end between its two halves.
    const std::size_t before = std::string(R"({"access_token":")").size();
    straddling.accessToken = std::string(1012 - before, 'a') + "\xF0\x9F\x98\x80" + "b";
    const std::size_t straddlingUnits = utf16Length(serializeSession(straddling));

    struct Case {
        std::string name;
        StoredSession session;
        std::vector<std::size_t> chunkUnits;
    };
    // A cut normally falls after 1013 units, so 2400 gives 1013 + 1013 + 374. The emoji case cuts
    // one unit early, at 1012, and leaves the rest to the second chunk.
    const std::vector<Case> cases = {
        {"exactly one chunk", sessionOfUnits(1013), {1013}},
        {"one unit more", sessionOfUnits(1014), {1013, 1}},
        {"emoji on the border", straddling, {1012, straddlingUnits - 1012}},
        {"at the trim threshold", sessionOfUnits(2400), {1013, 1013, 374}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so that the number of entries is the number of chunks of this
        // one save.
        MemoryCredentialStore fresh;
        ASSERT_TRUE(saveSession(fresh, c.session).ok());
        const auto entries = fresh.entries();
        ASSERT_EQ(entries.size(), c.chunkUnits.size());
        const std::string header = "v2:" + std::to_string(c.chunkUnits.size()) + ":";
        ASSERT_TRUE(entries.at("oauth_session").starts_with(header));
        // The header does not count towards the limit: a full first entry holds 1013 units of JSON
        // plus the five of "v2:1:".
        std::string joined = entries.at("oauth_session").substr(header.size());
        EXPECT_EQ(utf16Length(joined), c.chunkUnits[0]);
        for (std::size_t k = 1; k < c.chunkUnits.size(); ++k) {
            const std::string& chunk = entries.at(sessionEntryName(k));
            EXPECT_EQ(utf16Length(chunk), c.chunkUnits[k]) << "chunk " << k;
            joined += chunk;
        }
        // The pieces must join to the very same text, with nothing lost or repeated at a cut.
        EXPECT_EQ(joined, serializeSession(c.session));
        EXPECT_EQ(loadSession(fresh).value()->accessToken, c.session.accessToken);
    }
    EXPECT_TRUE(saveSession(store, straddling).ok());
    EXPECT_TRUE(store.entries()
                    .at("oauth_session.1")
                    .starts_with("\xF0\x9F\x98\x80"
                                 "b"));
}

TEST_F(SessionRecordTest, SeventeenChunksAreRefusedAndTheOldSessionStays) {
    ASSERT_TRUE(saveSession(store, sessionOfUnits(2000)).ok());
    // A copy of the two entries, to show below that the refused save changed nothing; the size has
    // to be checked before the first write.
    const auto before = store.entries();

    // 16 * 1013 + 1 is 16209 units, one more than 16 full chunks hold. There is no profile to
    // trim, so the save has no way to shorten the text.
    const auto saved = saveSession(store, sessionOfUnits(16 * 1013 + 1));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Sauvegarde de session impossible: session trop volumineuse");
    EXPECT_EQ(store.entries(), before);
    EXPECT_TRUE(saveSession(store, sessionOfUnits(16 * 1013)).ok()) << "16 chunks still fit";
}

TEST_F(SessionRecordTest, ShorterSessionRemovesTheSurplusChunks) {
    ASSERT_TRUE(saveSession(store, sessionOfUnits(2400)).ok());
    ASSERT_EQ(store.entries().size(), 3u);
    ASSERT_TRUE(saveSession(store, sessionOfUnits(100)).ok());
    const auto entries = store.entries();
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries.at("oauth_session").starts_with("v2:1:"));
}

// An offline till must never land on the login screen because a save was cut short: whatever
// change fails, the next start finds the previous session or the new one, never nothing.
TEST_F(SessionRecordTest, SaveCutShortAtAnyChangeLeavesASession) {
    const auto named = [](const std::string& token, std::size_t units) {
        StoredSession session = sessionOfUnits(units);
        // Overwrites the first letters instead of adding some, so the length stays at units while
        // the prefix tells which save a loaded token came from. The filler must be at least as
        // long as the prefix, or substr throws.
        session.accessToken = token + session.accessToken.substr(token.size());
        return session;
    };
    struct Case {
        std::string name;
        std::vector<std::size_t> before;  // sessions saved first, by length; the last one stays
        std::size_t after;
    };
    // The lengths stand for chunk counts: 2400 units make three, 1500 make two and 100 make one.
    // Cases with two earlier saves start from a session that had itself replaced another.
    const std::vector<Case> cases = {
        {"three chunks over three", {2400}, 2400},
        {"two chunks over three", {2400}, 1500},
        {"one chunk over three", {2400}, 100},
        {"three chunks over one", {100}, 2400},
        {"three over three kept beside the first", {2400, 2400}, 2400},
        {"two over three kept beside the first", {2400, 2400}, 1500},
        {"nothing stored before", {}, 2400},
    };
    for (const auto& c : cases) {
        // Has no upper limit because the number of changes in a save is not known here. If a save
        // makes five changes, rounds 1 to 5 each fail at a different one, and round 6 runs to its
        // end and leaves the loop.
        for (std::size_t failAt = 1;; ++failAt) {
            SCOPED_TRACE(c.name + ", change " + std::to_string(failAt) + " fails");
            MemoryCredentialStore inner;
            for (std::size_t i = 0; i < c.before.size(); ++i)
                ASSERT_TRUE(saveSession(inner, named("old" + std::to_string(i), c.before[i])).ok());
            const std::string previous =
                c.before.empty() ? "" : "old" + std::to_string(c.before.size() - 1);

            DyingStore dying(inner, failAt);
            // The result is ignored on purpose: what counts is what a later start finds, so the
            // load below reads the inner store directly.
            saveSession(dying, named("new", c.after));
            auto loaded = loadSession(inner);
            ASSERT_TRUE(loaded.ok());
            if (!loaded.value()) {
                // Finding no session is accepted only where none was stored before and the save
                // was cut short.
                EXPECT_TRUE(previous.empty() && dying.died()) << "the session was lost";
            } else {
                const std::string token = loaded.value()->accessToken;
                const bool isNew = token.starts_with("new");
                // The old session is accepted only after a cut; a complete save must give the new
                // one. The check for an empty previous is needed because every string starts with
                // an empty one.
                EXPECT_TRUE(isNew ||
                            (dying.died() && !previous.empty() && token.starts_with(previous)))
                    << token.substr(0, 8);
            }

            // The next save tidies up: its own entries only.
            ASSERT_TRUE(saveSession(inner, named("next", c.after)).ok());
            EXPECT_TRUE(loadSession(inner).value()->accessToken.starts_with("next"));
            // Expects just the chunks of the latest text, for example two for 1500 units, so
            // anything left behind by the interrupted save shows up as an extra entry.
            EXPECT_EQ(
                inner.entries().size(),
                splitByUtf16Units(serializeSession(named("next", c.after)), kSessionChunkUnits)
                    .size());
            if (!dying.died()) break;  // this save ran to its end
        }
    }
}

// A load that runs while a save rewrites the entries reads across the two sessions; it must
// not take that for a broken record and delete the session.
TEST_F(SessionRecordTest, LoadDuringASaveFindsTheNewSession) {
    class SavingMidRead final : public CredentialStore {
      public:
        SavingMidRead(MemoryCredentialStore& inner, StoredSession next)
            : inner_(inner), next_(std::move(next)) {}
        StoreResult read(const std::string& account) override {
            // Fires once, at the first read of an entry other than oauth_session, when the loader
            // already holds the old first entry. The save goes to inner_ and not through this
            // wrapper, so it cannot trigger itself.
            if (account != "oauth_session" && !saved_) {
                saved_ = true;
                saveSession(inner_, next_);
            }
            return inner_.read(account);
        }
        StoreResult write(const std::string& a, const std::string& s) override {
            return inner_.write(a, s);
        }
        StoreResult remove(const std::string& a) override { return inner_.remove(a); }

      private:
        MemoryCredentialStore& inner_;
        StoredSession next_;
        bool saved_ = false;
    };
    // Both sessions have 2400 units and thus three chunks, so their number alone does not reveal a
    // mix. Only the first letter of the token differs.
    StoredSession first = sessionOfUnits(2400);
    first.accessToken[0] = '1';
    StoredSession second = sessionOfUnits(2400);
    second.accessToken[0] = '2';
    ASSERT_TRUE(saveSession(store, first).ok());

    SavingMidRead racing(store, second);
    auto loaded = loadSession(racing);
    ASSERT_TRUE(loaded.ok());
    ASSERT_TRUE(loaded.value().has_value());
    EXPECT_EQ(loaded.value()->accessToken, second.accessToken);
    // Three entries are those of the second session alone: the load deleted none of them, and
    // nothing of the first remains.
    EXPECT_EQ(store.entries().size(), 3u);
}

TEST_F(SessionRecordTest, IncompleteOrUnreadableRecordsAreDeleted) {
    const std::string valid = R"({"access_token":"t","token_type":"Bearer"})";
    struct Case {
        std::string name;
        std::map<std::string, std::string> entries;
    };
    // Each record breaks one rule. Those without the "v2:" header are read as whole JSON, so their
    // missing or mistyped field is what makes them unusable.
    const std::vector<Case> cases = {
        {"chunk 2 missing", {{"oauth_session", "v2:3:{\"access_"}, {"oauth_session.1", "token\""}}},
        {"count not decimal", {{"oauth_session", "v2:x:" + valid}}},
        {"not JSON", {{"oauth_session", "v2:1:{\"access_token\":"}}},
        {"token_type missing", {{"oauth_session", R"({"access_token":"t"})"}}},
        {"expires_at mistyped",
         {{"oauth_session", R"({"access_token":"t","token_type":"B","expires_at":"soon"})"}}},
        {"not an object", {{"oauth_session", "v2:1:[1]"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryCredentialStore fresh;
        for (const auto& [account, text] : c.entries) fresh.put(account, text);
        // Belongs to none of the records, yet must go too: the cleanup may not stop at the count a
        // broken header gives.
        fresh.put("oauth_session.5", "stale");
        auto loaded = loadSession(fresh);
        // A broken record counts as having no session, not as an error, so the caller sees the
        // same result as with an empty store.
        ASSERT_TRUE(loaded.ok());
        EXPECT_FALSE(loaded.value().has_value());
        EXPECT_TRUE(fresh.entries().empty());
    }
}

TEST_F(SessionRecordTest, AcceptedStoredForms) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> entries;
        std::string token;
    };
    // The reader takes more than the writer produces: text without a header, "+2" as the count 2,
    // unknown keys, and null for an optional field as if it were absent.
    const std::vector<Case> cases = {
        {"legacy whole JSON",
         {{"oauth_session", R"({"access_token":"t1","token_type":"Bearer"})"}},
         "t1"},
        {"count with plus",
         {{"oauth_session", "v2:+2:{\"access_token\":\"t2\","},
          {"oauth_session.1", "\"token_type\":\"Bearer\",\"extra\":1}"}},
         "t2"},
        {"nulls and unknown keys",
         {{"oauth_session",
           R"(v2:1:{"access_token":"t3","token_type":"mac","scope":null,"expires_at":null,"x":[]})"}},
         "t3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryCredentialStore fresh;
        for (const auto& [account, text] : c.entries) fresh.put(account, text);
        auto loaded = loadSession(fresh);
        ASSERT_TRUE(loaded.ok());
        ASSERT_TRUE(loaded.value().has_value());
        EXPECT_EQ(loaded.value()->accessToken, c.token);
        EXPECT_TRUE(loaded.value()->user.is_null());
    }
}

TEST_F(SessionRecordTest, LegacyRecordIsRewrittenInTheCurrentForm) {
    store.put("oauth_session", R"({"access_token":"t","token_type":"Bearer"})");
    auto loaded = loadSession(store);
    ASSERT_TRUE(saveSession(store, *loaded.value()).ok());
    EXPECT_TRUE(store.entries().at("oauth_session").starts_with("v2:1:{"));
}

TEST_F(SessionRecordTest, StoreFailuresBecomeTheirMessages) {
    const auto refused = StoreResult::failed("accès refusé");
    const auto closed = StoreResult::unavailable("pas de service");
    // 1500 units are cut into 1013 and 487, so both oauth_session and oauth_session.1 are written.
    StoredSession twoChunks = sessionOfUnits(1500);

    store.failOn(Op::Write, "oauth_session.1", refused);
    EXPECT_EQ(saveSession(store, twoChunks).error(),
              "Sauvegarde de session impossible: accès refusé");
    EXPECT_FALSE(store.entries().contains("oauth_session")) << "entry 0 is written last";
    store.clearFailures();

    store.failOn(Op::Write, "oauth_session", closed);
    // An unavailable store gives the same message for a save and a load, while other failures get
    // a prefix naming the operation.
    EXPECT_EQ(saveSession(store, twoChunks).error(), "Trousseau indisponible: pas de service");
    store.clearFailures();

    ASSERT_TRUE(saveSession(store, twoChunks).ok());
    // A chunk that cannot be read is an error and must not pass for a broken record, which would
    // be deleted. Both entries are still there when they are counted further down.
    store.failOn(Op::Read, "oauth_session.1", refused);
    EXPECT_EQ(loadSession(store).error(), "Lecture de session impossible: accès refusé");
    store.failOn(Op::Read, "oauth_session", closed);
    EXPECT_EQ(loadSession(store).error(), "Trousseau indisponible: pas de service");
    store.clearFailures();

    // The removal of oauth_session decides the outcome: if it fails, its message is returned and
    // the chunks stay, so the stored session remains complete.
    store.failOn(Op::Remove, "oauth_session", refused);
    store.failOn(Op::Remove, "oauth_session.3", refused);
    EXPECT_EQ(deleteSession(store).error(), "Suppression de session impossible: accès refusé");
    EXPECT_EQ(store.entries().size(), 2u) << "nothing else is deleted";
    store.clearFailures();
    // There is no entry 3 here, but a delete may try names beyond the stored chunks, and a failure
    // there must not spoil the result.
    store.failOn(Op::Remove, "oauth_session.3", refused);
    EXPECT_TRUE(deleteSession(store).ok()) << "chunk failures are ignored";
    EXPECT_TRUE(store.entries().empty());
    EXPECT_TRUE(deleteSession(store).ok()) << "deleting nothing succeeds";
}

}  // namespace
}  // namespace orbeka::auth
