/*
 * Calls the media commands through a Registry, by name and with JSON arguments, and checks the
 * JSON or error text that comes back. withClient builds a registry around the HTTP client a test
 * supplies: a fake with a scripted answer, or one that throws. call then dispatches a command and
 * returns its Outcome. The first test runs the commands in sequence on one file, so each step
 * depends on the one before it.
 */
#include "media/media_commands.h"

#include "core/command_table.h"
#include "io/fake_http_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace orbeka::media {
namespace {

namespace fs = std::filesystem;

// A client whose task dies, the way a worker task can fail outside the command's own steps.
class ThrowingHttpClient final : public io::HttpClient {
  public:
    Result<io::HttpResponse> send(const io::HttpRequest&, const io::HttpLimits&,
                                  std::size_t) override {
        throw std::runtime_error("boom");
    }
    io::Streamed stream(const io::HttpRequest&, const io::HttpLimits&, const io::HeadCheck&,
                        const io::ChunkSink&) override {
        throw std::runtime_error("boom");
    }
};

// The three commands as the bridge calls them: by name, with JSON arguments.
class MediaCommands : public ::testing::Test {
  protected:
    Outcome call(Registry& registry, const std::string& name, const Json& args) {
        std::optional<Outcome> answer;
        // The callback writes to a local variable that is read right after dispatch, so the answer
        // has to arrive before dispatch returns. Without one, the call fails with "no answer".
        registry.dispatch(name, args.dump(), [&](Outcome o) { answer = std::move(o); });
        return answer ? *answer : Outcome::fail("no answer");
    }
    // Each test declares its client before the registry, so the client is destroyed after it.
    Registry withClient(io::HttpClient& http) {
        Registry registry{allowedCalls()};
        registerMediaCommands(registry, executor, MediaServices{http, dir / "media"});
        return registry;
    }

    InlineExecutor executor;
    testing::TempDir dir;
};

TEST_F(MediaCommands, AnswerWithJsonOrTheirOwnTexts) {
    io::FakeHttpClient http;
    // The body "PNG" is three bytes long, which is the byteSize expected below.
    http.answer("https://cdn.test/a.png", {200, "PNG", "image/png", std::nullopt});
    Registry registry = withClient(http);

    const Outcome cached =
        call(registry, "cache_remote_media", {{"url", "https://cdn.test/a.png"}});
    ASSERT_TRUE(cached.isOk()) << cached.error();
    const fs::path stored =
        dir / "media" / "products" / (mediaBaseName("https://cdn.test/a.png") + ".png");
    EXPECT_EQ(cached.value(),
              (Json{{"localPath", stored.string()}, {"mimeType", "image/png"}, {"byteSize", 3}}));

    const std::string gone = (dir / "gone.png").string();
    const Outcome missing =
        call(registry, "missing_cached_media", {{"paths", {stored.string(), gone}}});
    ASSERT_TRUE(missing.isOk());
    // The stored file exists, so only the other path is reported.
    EXPECT_EQ(missing.value(), Json::array({gone}));

    const Outcome removed = call(registry, "remove_cached_media", {{"paths", {stored.string()}}});
    ASSERT_TRUE(removed.isOk()) << removed.error();
    // A successful removal has nothing to report and answers with JSON null.
    EXPECT_TRUE(removed.value().is_null());
    EXPECT_FALSE(fs::exists(stored));

    const Outcome refused = call(registry, "cache_remote_media", {{"url", "ftp://cdn.test/a.png"}});
    ASSERT_FALSE(refused.isOk());
    EXPECT_EQ(refused.error(), "Le média doit utiliser HTTP ou HTTPS");
}

TEST_F(MediaCommands, ADyingDownloadTaskIsReportedWithItsPrefix) {
    ThrowingHttpClient http;
    Registry registry = withClient(http);
    const Outcome outcome =
        call(registry, "cache_remote_media", {{"url", "https://cdn.test/a.png"}});
    ASSERT_FALSE(outcome.isOk());
    // The exception does not escape dispatch: its text, "boom", follows the command's own prefix.
    EXPECT_EQ(outcome.error(), "Tâche média interrompue: boom");
}

}  // namespace
}  // namespace orbeka::media
