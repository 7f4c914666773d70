/*
 * Publishes a release through the fixture, then issues commands in the order check, download,
 * install, and compares the answers, the events sent on the way and the lines logged. The id that
 * a check returns ties the later commands to the update it found. The fixture's runner records
 * what it was asked to run, so a test can show that the published bytes ran, or that nothing did.
 */
#include "updater/register_updater.h"

#include "updater_fixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace orbeka::updater {
namespace {

namespace fs = std::filesystem;

using test::bigInstaller;

// The facility as the UI reaches it: names and JSON arguments through the registry.
class UpdaterFacilityTest : public test::UpdaterFixture {
  protected:
    // The base fixture is set up first, because registration takes its updater. The two callbacks
    // stand in for the UI's event channel and the host's log; they append to vectors that the
    // tests compare afterwards.
    void SetUp() override {
        UpdaterFixture::SetUp();
        registerUpdaterFacility(
            registry_, executor_, updater(),
            [this](const std::string& name, const Json& payload) {
                std::lock_guard lock(eventsMutex_);
                events_.emplace_back(name, payload);
            },
            [this](const std::string& line) {
                std::lock_guard lock(eventsMutex_);
                logged_.push_back(line);
            });
    }

    // Expects the answer before dispatch returns, as `answer` is a local that the callback fills
    // by reference. A missing answer fails the test and comes back as a failed outcome, so the
    // caller still has something to inspect.
    Outcome call(const std::string& name, const Json& args = Json::object()) {
        std::optional<Outcome> answer;
        registry_.dispatch(name, args.dump(), [&](Outcome o) { answer = std::move(o); });
        EXPECT_TRUE(answer.has_value()) << name << " did not answer";
        return answer ? *answer : Outcome::fail("no answer");
    }

    InlineExecutor executor_;
    Registry registry_{
        {"updater|check", "updater|download", "updater|install", "updater|download_and_install"}};
    // Guards both `events_` and `logged_` while the callbacks append to them.
    std::mutex eventsMutex_;
    std::vector<std::pair<std::string, Json>> events_;
    std::vector<std::string> logged_;
};

TEST_F(UpdaterFacilityTest, CheckThenDownloadAndInstallRunsTheSignedInstaller) {
    const auto installer = bigInstaller();
    publish("0.2.0", installer, signed_(installer));

    const auto found = call("updater|check");
    ASSERT_TRUE(found.isOk()) << found.error();
    const Json& update = found.value();
    EXPECT_EQ(update.at("version"), "0.2.0");
    EXPECT_EQ(update.at("currentVersion"), "0.1.0");
    EXPECT_EQ(update.at("date"), "2026-12-01T09:30:00Z");
    EXPECT_EQ(update.at("body"), "Nouvelle caisse");
    ASSERT_TRUE(update.at("id").is_number_integer());

    const auto installed = call("updater|download_and_install", {{"id", update.at("id")}});
    ASSERT_TRUE(installed.isOk()) << installed.error();
    EXPECT_TRUE(installed.value().is_null());
    ASSERT_EQ(runner_.runs.size(), 1u);
    EXPECT_EQ(runner_.runs[0].content, installer);

    // At least one progress event and the finished event are needed; with fewer, the loop and
    // back() below would prove nothing.
    ASSERT_GE(events_.size(), 2u);
    std::uint64_t received = 0;
    // The bound `i + 1` leaves out the last event, which has to be the finished one. Each
    // `chunkLength` is the size of one piece, not a running total, so the pieces must add up to
    // the installer's size.
    for (std::size_t i = 0; i + 1 < events_.size(); ++i) {
        EXPECT_EQ(events_[i].first, "updater://download-progress");
        EXPECT_EQ(events_[i].second.at("id"), update.at("id"));
        EXPECT_EQ(events_[i].second.at("contentLength"), installer.size());
        received += events_[i].second.at("chunkLength").get<std::uint64_t>();
    }
    EXPECT_EQ(received, installer.size());
    EXPECT_EQ(events_.back().first, "updater://download-finished");
    EXPECT_EQ(events_.back().second, Json({{"id", update.at("id")}}));

    // The installed update is no longer pending.
    EXPECT_FALSE(call("updater|install", {{"id", update.at("id")}}).isOk());
}

TEST_F(UpdaterFacilityTest, DownloadAndInstallAreSeparateSteps) {
    const std::string installer = "#!/bin/sh\necho 0.2.0\n";
    publish("0.2.0", installer, signed_(installer));
    // `auto` copies the id out of the answer, which is a temporary that ends with this statement.
    const auto id = call("updater|check").value().at("id");

    // The id is known here but nothing has been fetched, so the error differs from the one for an
    // id that no check returned.
    const auto early = call("updater|install", {{"id", id}});
    ASSERT_FALSE(early.isOk());
    EXPECT_EQ(early.error(), "the update " + id.dump() + " has not been downloaded");

    ASSERT_TRUE(call("updater|download", {{"id", id}}).isOk());
    // Downloading alone must not start the installer; the run appears after the separate install
    // command.
    EXPECT_TRUE(runner_.runs.empty());
    const auto installed = call("updater|install", {{"id", id}});
    ASSERT_TRUE(installed.isOk()) << installed.error();
    ASSERT_EQ(runner_.runs.size(), 1u);
    EXPECT_EQ(runner_.runs[0].content, installer);
}

TEST_F(UpdaterFacilityTest, NoUpdateFailuresAndUnknownIdsReachTheUiAsValues) {
    // Status 204 means there is no update: a successful answer holding null, unlike the 503 below,
    // which is a failure.
    server_.serve("/desktop/latest.json", 204);
    const auto none = call("updater|check");
    ASSERT_TRUE(none.isOk()) << none.error();
    EXPECT_TRUE(none.value().is_null());

    server_.serve("/desktop/latest.json", 503);
    const auto failed = call("updater|check");
    ASSERT_FALSE(failed.isOk());
    EXPECT_EQ(failed.error(), "update endpoint did not respond with a successful status code");

    const auto unknown = call("updater|download_and_install", {{"id", 42}});
    ASSERT_FALSE(unknown.isOk());
    EXPECT_EQ(unknown.error(), "no update with id 42; call check first");
    EXPECT_FALSE(call("updater|download", Json::object()).isOk());  // refused by the bridge
    EXPECT_TRUE(runner_.runs.empty());
    // The whole list is compared, so it also shows what is not logged: neither the check that
    // found no update nor the download call without an id adds a line.
    EXPECT_EQ(logged_, (std::vector<std::string>{
                           "update check failed: update endpoint did not respond with a "
                           "successful status code",
                           "update download and install failed: no update with id 42; call "
                           "check first"}));
}

TEST_F(UpdaterFacilityTest, AFailedInstallIsLoggedNotSwallowed) {
    // The signature below matches the published bytes, so the flow gets as far as the runner and
    // fails there. The UI receives the runner's text unchanged, while the log puts the name of the
    // failed step before it.
    runner_.failure = "installing updates is not supported on windows yet (installer type `.exe`)";
    publish("0.2.0", "#!/bin/sh\n", signed_("#!/bin/sh\n"));
    const auto id = call("updater|check").value().at("id");
    const auto result = call("updater|download_and_install", {{"id", id}});
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error(), runner_.failure);
    EXPECT_EQ(logged_,
              std::vector<std::string>{"update download and install failed: " + runner_.failure});
}

TEST_F(UpdaterFacilityTest, ARefusedDownloadSendsNoFinishedEventAndRunsNothing) {
    // The signature belongs to other content of the same length, 20 bytes in both scripts, so a
    // size comparison could not tell them apart.
    publish("0.2.0", "#!/bin/sh\necho evil\n", signed_("#!/bin/sh\necho good\n"));
    const auto id = call("updater|check").value().at("id");
    const auto result = call("updater|download_and_install", {{"id", id}});
    ASSERT_FALSE(result.isOk());
    EXPECT_TRUE(result.error().starts_with("the installer's signature was refused: "));
    // Progress events may have been sent before the refusal, so just the finished event is ruled
    // out.
    for (const auto& [name, payload] : events_) EXPECT_NE(name, "updater://download-finished");
    EXPECT_TRUE(runner_.runs.empty());
    // The refused file must not stay behind in the download folder.
    EXPECT_EQ(filesIn(downloads()), 0u);
}

}  // namespace
}  // namespace orbeka::updater
