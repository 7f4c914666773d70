/*
 * Drives a running simulator over HTTP through its failure paths: malformed requests, injected
 * error statuses, dropped and stalled connections, and a browser preflight. Faults are armed by
 * posting to /__sim/faults, and the outcome is read from the status, from a missing result, or
 * from the counters and operation log under /__sim. Order matters within a test, since matching
 * requests use up a fault and the checks rely on which request meets it. A dropped or timed-out
 * call gives an empty httplib::Result, so those checks test the result itself and never read a
 * status from it.
 */
#include "sim_fixture.h"

namespace simtest {
namespace {

// Table test: each row is one request with the status and error code it must produce. A row spoils
// one thing and keeps the rest plausible, so the expected code points at that one thing. For
// instance, "apply: no token" sends parseable JSON with an operations array, which leaves the
// absent header as the reason for the 401.
TEST_F(SimTest, MalformedRequestsGetPlatformStyleErrors) {
    const std::string t = token();
    struct Case {
        const char* name;
        std::string method, path, body, contentType;
        bool auth;
        int status;
        std::string error;
    };
    // Broken JSON has two names: the apply route answers invalid_request, while the control route
    // answers invalid_json. The token route takes a form, so even well-formed JSON is expected to
    // fail there.
    const std::vector<Case> cases = {
        {"apply: not JSON", "POST", "/oauth/connect/sync/apply", "{oops", "application/json", true,
         400, "invalid_request"},
        {"apply: no operations", "POST", "/oauth/connect/sync/apply", "{}", "application/json",
         true, 400, "invalid_request"},
        {"apply: operation without op_id", "POST", "/oauth/connect/sync/apply",
         R"({"operations":[{"entity":"orders"}]})", "application/json", true, 400,
         "invalid_request"},
        {"apply: no token", "POST", "/oauth/connect/sync/apply", R"({"operations":[]})",
         "application/json", false, 401, "unauthorized"},
        {"changes: bad cursor", "GET", "/oauth/connect/sync/changes?entities=products&cursor=abc",
         "", "", true, 400, "invalid_cursor"},
        {"changes: bad limit", "GET", "/oauth/connect/sync/changes?entities=products&limit=0", "",
         "", true, 400, "invalid_limit"},
        {"changes: unknown entity", "GET", "/oauth/connect/sync/changes?entities=secrets", "", "",
         true, 400, "invalid_entity"},
        {"changes: no token", "GET", "/oauth/connect/sync/changes?entities=products", "", "", false,
         401, "unauthorized"},
        {"token: JSON body", "POST", "/oauth/connect/token",
         R"({"grant_type":"authorization_code"})", "application/json", false, 400,
         "invalid_request"},
        {"token: empty form", "POST", "/oauth/connect/token", "",
         "application/x-www-form-urlencoded", false, 400, "invalid_request"},
        {"control: bad JSON", "POST", "/__sim/mutate", "[1,", "application/json", false, 400,
         "invalid_json"},
        {"unknown route", "GET", "/nowhere", "", "", false, 404, "not_found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Headers headers = c.auth ? bearer(t) : httplib::Headers{};
        // Any method other than GET goes out as a POST, so a row with another verb needs a new
        // branch here. The content type matters for POST rows only.
        auto res = c.method == "GET" ? http().Get(c.path, headers)
                                     : http().Post(c.path, headers, c.body, c.contentType.c_str());
        // A missing answer must end the test here, because the next lines dereference the result.
        // The scoped trace names the row that was running.
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(body(res)["error"], c.error) << res->body;
    }
    // The same server instance has taken every bad request above, so a 200 here shows that none of
    // them brought it down.
    EXPECT_EQ(http().Get("/__sim/health")->status, 200) << "still serving";
}

TEST_F(SimTest, InjectedFailuresHitTheNextRequestsOnly) {
    const std::string t = token();
    const std::string path = "/oauth/connect/sync/changes";
    // With a count of 2, the three calls below must see 503, 503 and 200. The fault names the bare
    // path while the calls add a query string, so matching has to ignore the query.
    control("/__sim/faults", {{"path", path}, {"count", 2}, {"status", 503}});
    EXPECT_EQ(http().Get(path + "?entities=shops", bearer(t))->status, 503);
    EXPECT_EQ(http().Get(path + "?entities=shops", bearer(t))->status, 503);
    EXPECT_EQ(http().Get(path + "?entities=shops", bearer(t))->status, 200);

    // This one matches by wildcard and gives no count: a single request uses it up, and the second
    // call below gets its 200.
    control("/__sim/faults", {{"path", "/oauth/connect/sync/*"}, {"drop", true}});
    auto dropped = http().Get(path + "?entities=shops", bearer(t));
    EXPECT_FALSE(dropped) << "the connection closes without an answer";
    EXPECT_EQ(http().Get(path + "?entities=shops", bearer(t))->status, 200);
}

// An injected failure answers before the body is read; on a connection kept alive for the
// next call the unread body must not be taken for that call.
TEST_F(SimTest, AFailureAnsweredBeforeTheBodyLeavesTheNextCallOnTheConnectionWhole) {
    const std::string t = token();
    const std::string path = "/oauth/connect/sync/apply";
    control("/__sim/faults", {{"path", path}, {"count", 1}, {"status", 503}});
    // A client of its own, because both calls must be able to share one connection and the
    // fixture's client does not turn keep-alive on.
    httplib::Client client("127.0.0.1", server_->port());
    client.set_keep_alive(true);
    // The 20000-character op_id makes the body large, so there is plenty left to mistake for a
    // request if the server answers without reading it.
    const std::string body = R"({"operations":[{"op_id":")" + std::string(20000, 'x') + R"("}]})";
    EXPECT_EQ(client.Post(path, bearer(t), body, "application/json")->status, 503);
    // If leftover body bytes were parsed as the start of this request, it could not come back as a
    // normal 200.
    EXPECT_EQ(client.Get("/oauth/connect/me", bearer(t))->status, 200);
}

TEST_F(SimTest, AFaultWithASkipLetsTheFirstMatchingRequestsThrough) {
    const std::string t = token();
    const std::string path = "/oauth/connect/sync/changes";
    // The skip counts matching requests before the fault starts to act, and without a count it
    // then acts once. The four calls on this path therefore see 200, 200, 503 and 200.
    control("/__sim/faults", {{"path", path}, {"skip", 2}, {"status", 503}});
    // Another route does not use up the skip.
    EXPECT_EQ(http().Get("/oauth/connect/me", bearer(t))->status, 200);
    EXPECT_EQ(http().Get(path + "?entities=shops", bearer(t))->status, 200);
    EXPECT_EQ(http().Get(path + "?entities=shops", bearer(t))->status, 200);
    EXPECT_EQ(http().Get(path + "?entities=shops", bearer(t))->status, 503);
    EXPECT_EQ(http().Get(path + "?entities=shops", bearer(t))->status, 200);
}

TEST_F(SimTest, AStalledRequestGetsNoAnswerUntilTheFaultsAreCleared) {
    const std::string t = token();
    const std::string path = "/oauth/connect/sync/changes?entities=shops";
    control("/__sim/faults", {{"path", "/oauth/connect/sync/*"}, {"stall", true}});
    httplib::Client impatient("127.0.0.1", server_->port());
    // A stalled call ends only when its client gives up, so one second keeps the test short. The
    // fixture's client would wait ten.
    impatient.set_read_timeout(1);
    EXPECT_FALSE(impatient.Get(path, bearer(t))) << "accepted, never answered";
    // The stall holds one worker only: the rest of the platform answers meanwhile.
    EXPECT_EQ(http().Get("/__sim/health")->status, 200);
    // Clearing has to come before the last call, whose path also matches the wildcard.
    ASSERT_EQ(http().Delete("/__sim/faults")->status, 200);
    EXPECT_EQ(http().Get(path, bearer(t))->status, 200);
}

// The case that doubles a sale on a platform without replay by op_id: the push is applied
// but the client never hears the answer, and sends it again.
TEST_F(SimTest, AnAnswerDroppedAfterTheApplyIsReplayedToTheSameOpId) {
    const std::string t = token();
    // The inner braces build an array holding one object, as the apply route expects a list. The
    // op_id is fixed here, outside the sender, so both pushes carry the same one.
    const json operations = {{"operations",
                              {{{"op_id", "op-after-1"},
                                {"entity", "customers"},
                                {"entity_id", "01JLOCALCUSTOMER0000000001"},
                                {"op_type", "create"},
                                {"base_version", nullptr},
                                {"payload", {{"name", "Awa"}, {"type", "individual"}}}}}}};
    const auto send = [&] {
        return http().Post("/oauth/connect/sync/apply", bearer(t, "cmp_1"), operations.dump(),
                           "application/json");
    };
    // Counted before the push, so the checks compare with before + 1 and do not depend on how many
    // customers the seed holds.
    const int before = fetch("/__sim/counts")["cmp_1"]["entities"]["customers"].get<int>();
    // With "after" set, the request is handled first and only the answer is lost. That is why the
    // push below returns nothing while the customer count still goes up by one.
    control("/__sim/faults",
            {{"path", "/oauth/connect/sync/apply"}, {"drop", true}, {"after", true}});
    EXPECT_FALSE(send()) << "no answer";
    EXPECT_EQ(fetch("/__sim/counts")["cmp_1"]["entities"]["customers"].get<int>(), before + 1)
        << "applied";

    // The fault was used up by the first push, so this identical one gets its answer.
    auto again = send();
    ASSERT_TRUE(again);
    const json result = body(again)["results"][0];
    EXPECT_EQ(result["status"], "applied");
    EXPECT_EQ(fetch("/__sim/counts")["cmp_1"]["entities"]["customers"].get<int>(), before + 1)
        << "the same op_id makes no second row";
    const json received = fetch("/__sim/operations")["operations"];
    // The log keeps both arrivals, even though only one row was made. The size is asserted first
    // because the checks below index the second entry, which must be marked as replayed and name
    // the entity the client was told about.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1]["replayed"], true);
    EXPECT_EQ(received[1]["answer"]["entry"]["entity_id"], result["entity_id"]);
}

// Browsers send a preflight without credentials, so this request carries no token and must still
// succeed. The allowed headers come as one list, hence the search for X-Company within the value.
TEST_F(SimTest, PreflightAllowsTheWebViewsHeaders) {
    auto res = http().Options("/oauth/connect/sync/changes");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204);
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_NE(res->get_header_value("Access-Control-Allow-Headers").find("X-Company"),
              std::string::npos);
}

}  // namespace
}  // namespace simtest
