/*
 * Reads the change feed page by page and checks order, completeness, separation between companies
 * and the shape of the snapshots. Tests drain an entity with pullAll, which moves the caller's
 * cursor forward, and may then change data through /__sim/mutate and pull again from that cursor
 * to see only what is new. The token decides whose data comes back. The last test needs no server
 * and covers the barcode check digit.
 */
#include <map>
#include <set>

#include "seed.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

class FeedTest : public SimTest {
  protected:
    // Expects a 200, so calls that should be refused go through http() directly. An empty cursor
    // or a limit of 0 is left out of the query, which means a literal limit=0 cannot be sent from
    // here.
    json pull(const std::string& token, const std::string& entities, const std::string& cursor,
              int limit, const std::string& company = "") {
        std::string path = "/oauth/connect/sync/changes?entities=" + entities;
        if (!cursor.empty()) path += "&cursor=" + cursor;
        if (limit > 0) path += "&limit=" + std::to_string(limit);
        auto res = http().Get(path, bearer(token, company));
        EXPECT_TRUE(res);
        EXPECT_EQ(res ? res->status : 0, 200) << (res ? res->body : "");
        return body(res);
    }

    // Pages through one entity from `cursor`; returns every change and leaves the last cursor.
    std::vector<json> pullAll(const std::string& token, const std::string& entity,
                              std::string& cursor, int limit) {
        std::vector<json> changes;
        // The page cap ends the loop even if has_more never turns false.
        for (int page = 0; page < 1000; ++page) {
            json r = pull(token, entity, cursor, limit);
            EXPECT_LE(r["changes"][entity].size(), static_cast<size_t>(limit));
            for (json c : r["changes"][entity]) changes.push_back(c);
            // Stored before the has_more check, so the last page moves the cursor too and the
            // caller can resume from there.
            cursor = r["next_cursor"];
            if (!r["has_more"].get<bool>()) break;
        }
        return changes;
    }
};

TEST_F(FeedTest, CursorPagingDeliversEachCompanysChangesOnceAndInOrder) {
    // The control route gives the expected totals independently of the feed under test.
    json counts = fetch("/__sim/counts");
    for (const auto& [user, company] : {std::pair{"usr_1", "cmp_1"}, std::pair{"usr_5", "cmp_2"}}) {
        SCOPED_TRACE(company);
        const std::string t = token(user);
        for (const std::string entity : {"products", "customers", "orders", "users"}) {
            SCOPED_TRACE(entity);
            std::string cursor;
            // A limit of 3 forces several pages for larger entities: seven rows would arrive as 3,
            // 3 and 1.
            auto changes = pullAll(t, entity, cursor, 3);
            std::set<std::string> ids;
            int64_t lastVersion = 0;
            for (json c : changes) {
                EXPECT_TRUE(ids.insert(c["entity_id"]).second) << "duplicate " << c["entity_id"];
                // Versions must rise strictly, across page borders as well, since the changes are
                // already joined into one list. Starting from 0 also requires the first version to
                // be positive.
                EXPECT_GT(c["version"].get<int64_t>(), lastVersion);
                lastVersion = c["version"];
                EXPECT_EQ(c["snapshot"]["company_id"], company);
                EXPECT_EQ(c["snapshot"]["id"], c["entity_id"]);
            }
            // Together with the duplicate check, equal totals mean that no row was skipped between
            // pages.
            EXPECT_EQ(ids.size(), counts[company]["entities"][entity].get<size_t>());

            // Drained: the cursor stays put and nothing comes again.
            json again = pull(t, entity, cursor, 3);
            EXPECT_TRUE(again["changes"][entity].empty());
            EXPECT_FALSE(again["has_more"].get<bool>());
            EXPECT_EQ(again["next_cursor"], cursor);
        }
    }
}

TEST_F(FeedTest, ChangesAfterTheCursorComeBackAndDeletionsCarryNoSnapshot) {
    const std::string t = token();
    std::string productCursor, shopCursor;
    // Draining both feeds first puts the cursors past the seeded rows, so later pulls hold only
    // what this test changes.
    pullAll(t, "products", productCursor, 500);
    pullAll(t, "shops", shopCursor, 500);

    control("/__sim/mutate",
            {{"entity", "products"}, {"id", "prd_1"}, {"set", {{"title", "Bissap glacé"}}}});
    control("/__sim/mutate", {{"entity", "products"}, {"id", "prd_2"}, {"op", "delete"}});
    // Another company's change must not reach this one.
    control("/__sim/mutate", {{"company_id", "cmp_2"},
                              {"entity", "products"},
                              {"id", "prd_21"},
                              {"set", {{"title", "Autre"}}}});

    auto changes = pullAll(t, "products", productCursor, 500);
    // Three changes were made, but the one in cmp_2 must not show. The remaining two come in the
    // order they were made, update before delete.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0]["entity_id"], "prd_1");
    EXPECT_EQ(changes[0]["op_type"], "update");
    EXPECT_EQ(changes[0]["snapshot"]["title"], "Bissap glacé");
    EXPECT_EQ(changes[1]["entity_id"], "prd_2");
    EXPECT_EQ(changes[1]["op_type"], "delete");
    EXPECT_FALSE(changes[1].contains("snapshot"));
    // The shops cursor sees nothing, because product changes must not appear under another entity.
    EXPECT_TRUE(pullAll(t, "shops", shopCursor, 500).empty());
}

TEST_F(FeedTest, CompanyComesFromTheTokenAndXCompanyMustMatchIt) {
    const std::string t = token("usr_1");
    EXPECT_EQ(pull(t, "companies", "", 10)["changes"]["companies"][0]["entity_id"], "cmp_1");
    EXPECT_EQ(pull(t, "companies", "", 10, "cmp_1")["changes"]["companies"][0]["entity_id"],
              "cmp_1");
    auto res = http().Get("/oauth/connect/sync/changes?entities=companies", bearer(t, "cmp_2"));
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(body(res)["error"], "forbidden");
}

TEST_F(FeedTest, ProductSnapshotsCarryWhatTheTillReads) {
    std::string cursor;
    auto changes = pullAll(token(), "products", cursor, 500);
    // The loop checks rules for each product, while these flags collect across all of them. They
    // show that the seed really contains each special shape; without them a check could pass
    // because no product exercised it.
    bool sawMenus = false, sawService = false, sawFullOnly = false, sawNoVariants = false;
    for (json c : changes) {
        // A mutable copy matters here: operator[] on an absent key then gives null, so the type
        // tests below simply come out false.
        json p = c["snapshot"];
        SCOPED_TRACE(p["title"].get<std::string>());
        EXPECT_TRUE(p["shop_ids"].is_array());
        EXPECT_TRUE(p["collection_ids"].is_array());
        ASSERT_TRUE(p["variants"].is_array());
        sawNoVariants |= p["variants"].empty();
        sawMenus |= p["menus"].is_array() && !p["menus"].empty();
        if (p.contains("medias") && p["medias"][0].is_object())
            sawFullOnly |= !p["medias"][0].contains("thumb");
        for (json v : p["variants"]) {
            EXPECT_EQ(v["product_id"], p["id"]);
            // A variant may have no barcode, but one that is present must have a correct check
            // digit.
            if (v["barcode"].is_string()) {
                EXPECT_TRUE(sim::isValidEan13(v["barcode"])) << v["barcode"];
            }
            sawService |= v["service"].is_object() && !v["service"]["professionals"].empty();
        }
    }
    EXPECT_TRUE(sawMenus && sawService && sawFullOnly && sawNoVariants);
}

TEST_F(FeedTest, ProductLevelBarcodesSitOnAProductWithoutVariantsAndOneWithVariants) {
    std::string cursor;
    std::map<std::string, json> byBarcode;
    const auto changes = pullAll(token(), "products", cursor, 500);
    for (json c : changes)
        if (c["snapshot"]["barcode"].is_string())
            byBarcode[c["snapshot"]["barcode"]] = c["snapshot"];
    // Asserted before the lookups below, because operator[] on the map would insert a null value,
    // and a null json counts as empty. A missing product would then pass the first variants check.
    ASSERT_EQ(byBarcode.count(sim::kBagBarcode), 1u);
    ASSERT_EQ(byBarcode.count(sim::kCoffeeProductBarcode), 1u);
    EXPECT_TRUE(byBarcode[sim::kBagBarcode]["variants"].empty());
    EXPECT_FALSE(byBarcode[sim::kCoffeeProductBarcode]["variants"].empty());
    EXPECT_TRUE(sim::isValidEan13(sim::kBagBarcode));
    EXPECT_TRUE(sim::isValidEan13(sim::kCoffeeProductBarcode));
}

TEST_F(FeedTest, TheThirdCompanyHasNoShopRowsAndANestedCashControlOnly) {
    const std::string t = token("usr_7");
    EXPECT_TRUE(pull(t, "shops", "", 100)["changes"]["shops"].empty());
    std::set<std::string> shopIds;
    // Stored in a variable because the brackets return a reference into the temporary that pull()
    // returns, which a range-for over the expression would not keep alive.
    const json products = pull(t, "products", "", 100)["changes"]["products"];
    for (json c : products)
        for (json id : c["snapshot"]["shop_ids"]) shopIds.insert(id.get<std::string>());
    // Comparing whole sets means both stalls must be used by some product and no other shop id may
    // appear, even though the shops feed itself is empty.
    EXPECT_EQ(shopIds,
              (std::set<std::string>{sim::kThirdCompanyStalls[0], sim::kThirdCompanyStalls[1]}));
    json settings = pull(t, "companies", "", 10)["changes"]["companies"][0]["snapshot"]["settings"];
    EXPECT_TRUE(settings["cash_control"]["enabled"].get<bool>());
    // This looks for one key with a dot in its name, not for a path into the nested object.
    EXPECT_FALSE(settings.contains("cash_control.enabled"));
}

TEST(Ean13, CheckDigit) {
    // Digits are weighted 1 and 3 in turn from the left: 20 + 3 × 23 = 89, and 1 more reaches the
    // next multiple of ten, so the check digit is 1.
    EXPECT_EQ(sim::ean13("400638133393"), "4006381333931");
    EXPECT_EQ(sim::ean13("590123412345"), "5901234123457");
    EXPECT_TRUE(sim::isValidEan13("4006381333931"));
    EXPECT_FALSE(sim::isValidEan13("4006381333932"));
    // Twelve digits without a check digit are input for ean13(), not a valid code.
    EXPECT_FALSE(sim::isValidEan13("400638133393"));
}

}  // namespace
}  // namespace simtest
