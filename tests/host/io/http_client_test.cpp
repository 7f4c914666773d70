/*
 * Drives CurlHttpClient against a loopback server whose routes SetUp registers afresh for each
 * test. send gives back a whole response, while stream shows the head to a check and the body to a
 * sink, either of which can end the transfer by returning false. The tests cover what is kept from
 * an answer and each way a transfer can stop: completed, refused by the head, refused by the sink,
 * too large, timed out or cancelled. The last two tests need no server.
 */
#include "io/http_client.h"
#include "support/loopback_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orbeka::io {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttp;

HttpRequest get(std::string url, std::vector<std::pair<std::string, std::string>> headers = {}) {
    HttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    return request;
}

class CurlHttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        http.server.Get("/text", [](const httplib::Request& r, httplib::Response& res) {
            res.set_content("hello " + r.get_header_value("X-Who"), "text/plain; charset=utf-8");
        });
        http.server.Post("/echo", [](const httplib::Request& r, httplib::Response& res) {
            res.status = 201;
            res.set_content(r.body + "|" + r.get_header_value("Content-Type"), "text/plain");
        });
        http.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/text");
        });
        http.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(100'000, 'x'), "image/png");
        });
        http.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such thing", "text/plain");
        });
        http.server.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
            // Longer than both the 300 ms deadline and the 100 ms cancellation used below, so in
            // those tests the client has to give up before this answer exists.
            std::this_thread::sleep_for(1500ms);
            res.set_content("late", "text/plain");
        });
        // Started last, so every route is in place before a request can arrive.
        http.start();
    }

    // Declared before the client, so the client is destroyed first.
    LoopbackHttp http;
    CurlHttpClient client;
};

TEST_F(CurlHttpClientTest, SendsRequestsAndKeepsWhatTheServerAnswered) {
    auto got = client.send(get(http.url("/text"), {{"X-Who", "till"}}));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value().status, 200);
    EXPECT_EQ(got.value().body, "hello till");
    EXPECT_EQ(got.value().contentType, "text/plain; charset=utf-8");

    HttpRequest post = get(http.url("/echo"));
    post.method = "POST";
    post.body = "a=1";
    auto posted = client.send(post);
    ASSERT_TRUE(posted.ok()) << posted.error();
    EXPECT_EQ(posted.value().status, 201);
    EXPECT_EQ(posted.value().body, "a=1|");  // no content type of curl's own

    // An HTTP error status is still an answer: the result is ok and the caller has to look at the
    // status.
    auto missing = client.send(get(http.url("/missing")));
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing.value().status, 404);
}

TEST_F(CurlHttpClientTest, ReadsFollowRedirectsAndTheHeadIsTheFinalAnswers) {
    HttpHead seen;
    const Streamed s = client.stream(
        get(http.url("/moved")), {},
        [&](const HttpHead& h) {
            // Each call overwrites seen, so the checks below look at the last head handed over,
            // that of /text and not the redirect's.
            seen = h;
            return true;
        },
        [](std::string_view) { return true; });
    EXPECT_EQ(s.stop, Streamed::Stop::Completed);
    EXPECT_EQ(seen.status, 200);
    EXPECT_EQ(seen.contentType, "text/plain; charset=utf-8");
}

TEST_F(CurlHttpClientTest, TheHeadCheckStopsBeforeAnyOfTheBody) {
    // Remains 0 only if the sink gets no data. The declared 100,000 bytes exceed the 1,000 that
    // the head check accepts, so it returns false.
    std::uint64_t taken = 0;
    const Streamed s = client.stream(
        get(http.url("/big")), {},
        [](const HttpHead& h) { return h.contentLength.value_or(0) <= 1000; },
        [&](std::string_view chunk) {
            taken += chunk.size();
            return true;
        });
    EXPECT_EQ(s.stop, Streamed::Stop::ByHead);
    EXPECT_EQ(taken, 0u);
    ASSERT_TRUE(s.head.has_value());
    EXPECT_EQ(s.head->contentLength, 100'000u);
}

TEST_F(CurlHttpClientTest, ABodyPastItsCapIsAbandoned) {
    // The third argument caps the body at 1,000 bytes. Going past it gives an error, not a
    // shortened body.
    auto capped = client.send(get(http.url("/big")), {}, 1000);
    ASSERT_FALSE(capped.ok());
    EXPECT_EQ(capped.error(), "response body too large");

    // The head check is left empty here, which lets the transfer go on to the sink.
    const Streamed s =
        client.stream(get(http.url("/big")), {}, {}, [](std::string_view) { return false; });
    EXPECT_EQ(s.stop, Streamed::Stop::BySink);
}

TEST_F(CurlHttpClientTest, AServerThatNeverAnswersFailsAtTheDeadline) {
    HttpLimits limits;
    limits.total = 300ms;
    const Streamed s =
        client.stream(get(http.url("/stall")), limits, {}, [](std::string_view) { return true; });
    EXPECT_EQ(s.stop, Streamed::Stop::Failed);
    // The handler is still sleeping at 300 ms and has sent no headers, so there is no head to
    // report.
    EXPECT_FALSE(s.head.has_value());
    // The first letter is left out so that either capitalization matches.
    EXPECT_NE(s.error.find("imed out"), std::string::npos) << s.error;
}

TEST_F(CurlHttpClientTest, ACancelledRequestEndsAtOnce) {
    std::stop_source stop;
    HttpRequest request = get(http.url("/stall"));
    request.cancel = stop.get_token();
    // send blocks the test's own thread, so the cancellation has to come from another one.
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    auto cancelled = client.send(request);
    // Joined before the assertions: a failing ASSERT returns at once, and destroying a thread that
    // is still joinable terminates the program.
    canceller.join();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error(), "request cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1200ms);  // before the server answers
}

TEST(HttpClient, OnlyHttpAndHttpsAreUsed) {
    CurlHttpClient client;
    // This path exists on an ordinary Linux system, so the failure points to the scheme and not to
    // a missing file.
    auto file = client.send(get("file:///etc/passwd"));
    EXPECT_FALSE(file.ok());
}

TEST(HttpStatusText, StandardPhrasesAndUnknownOnes) {
    const std::pair<int, const char*> cases[] = {{200, "200 OK"},
                                                 {402, "402 Payment Required"},
                                                 {404, "404 Not Found"},
                                                 {418, "418 I'm a teapot"},
                                                 {599, "599 <unknown status code>"}};
    for (const auto& [status, text] : cases) {
        SCOPED_TRACE(status);
        EXPECT_EQ(httpStatusText(status), text);
    }
}

}  // namespace
}  // namespace orbeka::io
