/*
 * Drives the simulator's admin HTTP endpoints for cash sessions, customer listing and access
 * control. The fixture gets an embed token for usr_1 during set-up, and its two request helpers
 * send it with company cmp_1, so a test gives a path below the admin prefix and, for posts, a JSON
 * body. The cash session test is one sequence in which each step depends on the session state left
 * by the steps before it. The customer and token tests read without changing anything.
 */
#include "sim_fixture.h"

namespace simtest {
namespace {

class AdminTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        embed_ = token("usr_1", "embed");
    }
    httplib::Result get(const std::string& path) {
        return http().Get("/2023-11/admin" + path, bearer(embed_, "cmp_1"));
    }
    httplib::Result post(const std::string& path, const json& b) {
        return http().Post("/2023-11/admin" + path, bearer(embed_, "cmp_1"), b.dump(),
                           "application/json");
    }
    std::string embed_;
};

TEST_F(AdminTest, CashSessionOpensAndClosesWithApprovalAboveTheThreshold) {
    EXPECT_TRUE(body(get("/cash-register-sessions/active"))["data"].empty());
    EXPECT_TRUE(body(get("/cash-register-sessions/enums"))["difference_reasons"].contains("none"));
    json denoms = body(get("/cash-denominations?currency_code=XAF"))["data"];
    ASSERT_FALSE(denoms.empty());
    // Finds a denomination id by its face value. A value that is not listed gives an empty string,
    // not a failure at this point.
    auto idOf = [&](double value) {
        for (json d : denoms)
            if (d["value"] == value) return d["id"].get<std::string>();
        return std::string();
    };

    // Two notes of 10000 make 20000, which does not match the declared 30000.
    auto badCount =
        post("/cash-register-sessions",
             {{"treasury_account_id", "tra_1"},
              {"balance_start", 30000},
              {"cash_count_details", {{{"denomination_id", idOf(10000)}, {"quantity", 2}}}}});
    EXPECT_EQ(badCount->status, 422);
    EXPECT_TRUE(body(badCount)["message"].is_string());
    EXPECT_EQ(
        post("/cash-register-sessions", {{"treasury_account_id", "tra_3"}, {"balance_start", 0}})
            ->status,
        422)
        << "a card account holds no cash";

    // Here the count agrees with the opening balance: 2 x 10000 + 1 x 5000 = 25000.
    auto opened =
        post("/cash-register-sessions", {{"treasury_account_id", "tra_1"},
                                         {"balance_start", 25000},
                                         {"cash_count_details",
                                          {{{"denomination_id", idOf(10000)}, {"quantity", 2}},
                                           {{"denomination_id", idOf(5000)}, {"quantity", 1}}}},
                                         {"metadata", {{"notes", "Ouverture"}}}});
    ASSERT_EQ(opened->status, 201) << opened->body;
    json session = body(opened)["session"];
    EXPECT_EQ(session["treasury_account"]["label"], "Caisse Akwa");
    EXPECT_EQ(session["balance_expected"], 25000);
    EXPECT_EQ(body(get("/cash-register-sessions/active"))["data"][0]["id"], session["id"]);
    // An account holds one open session at a time. The same body is accepted further down, once
    // the first session is closed.
    EXPECT_EQ(
        post("/cash-register-sessions", {{"treasury_account_id", "tra_1"}, {"balance_start", 0}})
            ->status,
        422);

    const std::string close =
        "/cash-register-sessions/" + session["id"].get<std::string>() + "/close";
    // 24900 counted against 25000 expected. The refusal leaves the session open, so the next close
    // can still succeed.
    EXPECT_EQ(post(close, {{"balance_counted", 24900}})->status, 422)
        << "a difference of 100 needs a reason";
    auto closed = post(close, {{"balance_counted", 24900},
                               {"difference_reason", "counting_error"},
                               {"notes", "Pièce perdue"}});
    ASSERT_EQ(closed->status, 200) << closed->body;
    EXPECT_FALSE(body(closed)["requires_approval"].get<bool>());
    EXPECT_EQ(post(close, {{"balance_counted", 24900}})->status, 422) << "already closed";

    json second = body(post("/cash-register-sessions",
                            {{"treasury_account_id", "tra_1"}, {"balance_start", 0}}))["session"];
    // Nothing was expected and 5000 is counted. The reason is given, so the close is accepted, but
    // a difference of this size waits for approval, unlike the 100 above.
    auto big = post("/cash-register-sessions/" + second["id"].get<std::string>() + "/close",
                    {{"balance_counted", 5000}, {"difference_reason", "other"}});
    EXPECT_TRUE(body(big)["requires_approval"].get<bool>());
    EXPECT_EQ(body(big)["session"]["status"], "pending_approval");
}

TEST_F(AdminTest, CustomerSearchFiltersPagesAndSorts) {
    // %5B and %5D are the encoded brackets of filter[search]. Sort fields are separated by commas,
    // and a leading minus sorts in descending order.
    json found =
        body(get("/customers?page=1&per_page=10&filter%5Bsearch%5D=mvondo&sort=last_name,first_"
                 "name,phone,-orders_count"));
    ASSERT_EQ(found["data"].size(), 1u);
    EXPECT_EQ(found["data"][0]["first_name"], "Chantal");

    EXPECT_EQ(body(get("/customers?filter%5Bsearch%5D=677"))["data"][0]["first_name"], "Aïcha")
        << "phone digits match whatever the spacing";

    // Twelve customers in pages of five give 5, 5 and 2 rows, so page 2 is full and page 3 is the
    // last.
    json page = body(get("/customers?page=2&per_page=5&sort=last_name"));
    EXPECT_EQ(page["data"].size(), 5u);
    EXPECT_EQ(page["meta"]["total"], 12);
    EXPECT_EQ(page["meta"]["last_page"], 3);

    // Ties are allowed, and the first two rows are enough to show the direction.
    json byOrders = body(get("/customers?sort=-orders_count"));
    EXPECT_GE(byOrders["data"][0]["orders_count"].get<int>(),
              byOrders["data"][1]["orders_count"].get<int>());

    EXPECT_EQ(get("/customers?sort=password")->status, 400);
    EXPECT_EQ(get("/customers?per_page=0")->status, 400);
}

// A missing token or one of the wrong kind gives 401, while a valid embed token used for another
// company gives 403. The final 200 on the same path shows that the refusals come from the
// credentials.
TEST_F(AdminTest, OnlyEmbedTokensOfTheCompanyAreAccepted) {
    const std::string access = token("usr_1", "access");
    EXPECT_EQ(http().Get("/2023-11/admin/cash-register-sessions/active", bearer(access))->status,
              401);
    EXPECT_EQ(http().Get("/2023-11/admin/cash-register-sessions/active")->status, 401);
    EXPECT_EQ(
        http().Get("/2023-11/admin/cash-register-sessions/active", bearer(embed_, "cmp_2"))->status,
        403);
    EXPECT_EQ(get("/cash-register-sessions/active")->status, 200);
}

}  // namespace
}  // namespace simtest
