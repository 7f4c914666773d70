/*
 * Pushes batches of operations to the sync apply endpoint, then checks the answer to each
 * operation, the stored rows and the change feed. A batch is built with op() or sale() and sent
 * with push(); the answer holds applied and rejected operations in results and conflicting ones in
 * conflicts. A created row gets an id from the server, so later lookups use the entity_id of the
 * answer and not the local id that was sent. The /__sim endpoints give counts and stored rows, and
 * also script refusals or switch the apply mode. Expected totals build on the seeded rows of
 * cmp_1, which include 8 orders.
 */
#include "seed.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

class ApplyTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        token_ = token();
    }
    // Sends the batch as cmp_1 and returns the parsed answer. The expected status is that of the
    // whole request: a batch whose operations are rejected still answers 200, so callers must look
    // at each result. A request that got no response is reported as status 0.
    json push(const json& operations, int expectedStatus = 200) {
        auto res = http().Post("/oauth/connect/sync/apply", bearer(token_, "cmp_1"),
                               json{{"operations", operations}}.dump(), "application/json");
        EXPECT_TRUE(res);
        EXPECT_EQ(res ? res->status : 0, expectedStatus) << (res ? res->body : "");
        return body(res);
    }
    // Reads the stored row from the simulator's own endpoint, without a token. The id must be the
    // server's, taken from an answer, or that of a seeded row.
    json entity(const std::string& kind, const std::string& id) {
        return body(http().Get("/__sim/entities/cmp_1/" + kind + "/" + id));
    }
    // Builds one operation. The op_id is the key under which a repeat is recognised, so a test
    // that wants a fresh operation must pass a new one. Deletes pass a null payload.
    static json op(const std::string& opId, const std::string& entity, const std::string& entityId,
                   const json& payload, const std::string& type = "create") {
        return {{"op_id", opId},   {"entity", entity},        {"entity_id", entityId},
                {"op_type", type}, {"base_version", nullptr}, {"payload", payload}};
    }
    // Builds a paid sale as customer, order and payment, in that order because each refers to the
    // one before by its local id. Tests pick the parts by index 0, 1 and 2, so the order must not
    // change. The prefix makes the op_ids, for example op-c, op-o and op-p, but the customer and
    // payment ids are the same in every sale. The amounts agree: 2 x 500 = 1000 for the order, and
    // the payment covers it in full.
    static json sale(const std::string& opPrefix, const std::string& orderId,
                     const std::string& shopId = "shp_1") {
        return json::array(
            {op(opPrefix + "-c", "customers", "01JCUSTOMER0000000000000001",
                {{"id", "01JCUSTOMER0000000000000001"},
                 {"company_id", "cmp_1"},
                 {"name", "Joël Biyong"},
                 {"email", nullptr},
                 {"phone", "+237 6 11 22 33 44"},
                 {"type", "individual"}}),
             op(opPrefix + "-o", "orders", orderId,
                {{"id", orderId},
                 {"company_id", "cmp_1"},
                 {"shop_id", shopId},
                 {"customer_id", "01JCUSTOMER0000000000000001"},
                 {"reference", "#POS_A1_7"},
                 {"status", "pending"},
                 {"state", "invoice"},
                 {"source", "POS"},
                 {"currency", "XAF"},
                 {"amount", 1000},
                 {"products",
                  {{{"product_id", "prd_1"},
                    {"variant_id", "var_1"},
                    {"title", "Jus de bissap 50 cl"},
                    {"price", 500},
                    {"quantity", 2}}}},
                 {"discounts", json::array()},
                 {"taxes", json::array()},
                 {"metadata",
                  {{"note", ""}, {"print_receipt", true}, {"offline_reference", "#POS_A1_7"}}},
                 {"billing",
                  {{"subtotal", 1000},
                   {"discount_total", 0},
                   {"tax_total", 0},
                   {"total", 1000},
                   {"status", "paid"}}}}),
             op(opPrefix + "-p", "payments", "01JPAYMENT00000000000000001",
                {{"id", "01JPAYMENT00000000000000001"},
                 {"order_id", orderId},
                 {"company_id", "cmp_1"},
                 {"shop_id", shopId},
                 {"amount", 1000},
                 {"method", "tra_1"},
                 {"treasury_account_id", "tra_1"},
                 {"treasury_account_label", "Caisse Akwa"},
                 {"metadata", json::object()}})});
    }
    std::string token_;
};

TEST_F(ApplyTest, SaleIsAppliedOnceAndReachesTheFeed) {
    // The version before the push serves as the feed cursor below, so the feed returns only what
    // this test changed.
    const int64_t before = fetch("/__sim/counts")["cmp_1"]["version"];
    json first = push(sale("op", "01JORDER000000000000000001"));
    ASSERT_EQ(first["results"].size(), 3u);
    EXPECT_TRUE(first["conflicts"].empty());
    for (json r : first["results"]) EXPECT_EQ(r["status"], "applied") << r.dump();
    json order = first["results"][1];
    EXPECT_EQ(order["server_payload"]["reference"], "#POS_A1_7");
    EXPECT_NE(order["entity_id"], "01JORDER000000000000000001");
    // The order was sent with the customer's local id; the stored order must point to the id the
    // server gave that customer.
    EXPECT_EQ(order["server_payload"]["customer_id"], first["results"][0]["entity_id"]);

    // The same op_ids again: the same answers, nothing applied twice.
    EXPECT_EQ(push(sale("op", "01JORDER000000000000000001"))["results"], first["results"]);
    // A re-queued copy of the same order under new op_ids names the row made the first time.
    json requeued = push(sale("op2", "01JORDER000000000000000001"));
    EXPECT_EQ(requeued["results"][1]["entity_id"], order["entity_id"]);
    // The 8 seeded orders plus one: three pushes of this sale made a single row.
    EXPECT_EQ(fetch("/__sim/counts")["cmp_1"]["entities"]["orders"], 9);

    const std::string orderId = order["entity_id"];
    EXPECT_EQ(entity("orders", orderId)["billing_status"], "paid");
    // Read after all three pushes, so a repeat that took the two units from stock again would show
    // here.
    EXPECT_EQ(entity("products", "prd_1")["variants"][0]["stock_quantity"], 46);

    auto feed = http().Get(
        "/oauth/connect/sync/changes?entities=orders%2Ccustomers&cursor=" + std::to_string(before),
        bearer(token_));
    json changes = body(feed)["changes"];
    ASSERT_FALSE(changes["orders"].empty());
    // The last entry is compared, so the check holds even if the order is listed more than once.
    EXPECT_EQ(changes["orders"].back()["snapshot"]["id"], orderId);
    EXPECT_EQ(changes["orders"].back()["snapshot"]["products"][0]["variant_id"], "var_1");
    // The customer was also sent three times, yet it appears as one change.
    EXPECT_EQ(changes["customers"].size(), 1u);

    json received = body(http().Get("/__sim/operations"))["operations"];
    // The log keeps repeats too: 3 pushes of 3 operations make 9 entries. Index 3 is the first
    // operation of the second push, hence a replay.
    EXPECT_EQ(received.size(), 9u);
    EXPECT_TRUE(received[3]["replayed"].get<bool>());
}

// Strict mode, as a standard platform: only the op_id is an idempotency key. A create re-sent
// under a new op_id is a new sale, so a client must never re-send an applied operation that way.
class StrictApplyTest : public ApplyTest {
  protected:
    // This sets the mode the simulator starts in, which is also the one a reset restores.
    void configure(sim::Options& options) override { options.strictApply = true; }
};

TEST_F(StrictApplyTest, ReplaysByOpIdOnlyAndNeverMapsANewOpIdToAnEarlierRow) {
    EXPECT_TRUE(fetch("/__sim/info")["strict_apply"].get<bool>());
    json first = push(sale("op", "01JORDER000000000000000001"));
    const json order = first["results"][1];
    ASSERT_EQ(order["status"], "applied");

    // The same op_ids: the same answers, nothing applied twice.
    EXPECT_EQ(push(sale("op", "01JORDER000000000000000001"))["results"], first["results"]);
    EXPECT_EQ(fetch("/__sim/counts")["cmp_1"]["entities"]["orders"], 9);

    // New op_ids for the same local ids: new rows. The payment's order_id (a local id) still
    // names the order made under it, as a client reference would.
    json again = push(sale("op2", "01JORDER000000000000000001"));
    for (json r : again["results"]) EXPECT_EQ(r["status"], "applied") << r.dump();
    EXPECT_NE(again["results"][1]["entity_id"], order["entity_id"]);
    EXPECT_EQ(fetch("/__sim/counts")["cmp_1"]["entities"]["orders"], 10);
    // 12 seeded customers plus one for each of the two pushes, since the customer's local id is
    // not matched to an earlier row either.
    EXPECT_EQ(fetch("/__sim/counts")["cmp_1"]["entities"]["customers"], 14);

    // The mode can be switched for a test, and a reset goes back to the command line's.
    EXPECT_FALSE(control("/__sim/apply-mode", {{"strict", false}})["strict"].get<bool>());
    // With strict mode off, a known local id leads back to an existing row. Two rows were made
    // under this one, and the later of them, from op2, is the one named.
    EXPECT_EQ(push(sale("op3", "01JORDER000000000000000001"))["results"][1]["entity_id"],
              again["results"][1]["entity_id"]);
    control("/__sim/reset");
    EXPECT_TRUE(fetch("/__sim/info")["strict_apply"].get<bool>());
}

// An op_id is bound to its first application only. A refused operation sent again under the
// same op_id is judged again; an applied one is never applied twice, even when the platform
// refuses one of its repeats.
TEST_F(StrictApplyTest, AnOpIdIsBoundToItsApplicationNotToARefusal) {
    // Asks for the count afresh on each call, so it can be compared before and after a push.
    const auto orders = [&] { return fetch("/__sim/counts")["cmp_1"]["entities"]["orders"]; };
    // Flattens an answer into one list for comparison: all results first, then the conflicts with
    // their op_id. The list therefore follows the batch order only within each group.
    const auto statuses = [](const json& answer) {
        std::vector<std::string> out;
        for (const json& r : answer["results"]) out.push_back(r["status"]);
        for (const json& c : answer["conflicts"])
            out.push_back("conflict:" + c["op_id"].get<std::string>());
        return out;
    };
    const json ops = sale("op", "01JORDER000000000000000001");
    // No count is given, and the script is used up by one refusal: the second push of the same
    // operations goes through.
    control("/__sim/apply-script", {{"entity", "orders"}, {"kind", "reject"}, {"text", "Fermé."}});
    json refused = push(ops);
    EXPECT_EQ(refused["results"][1]["error"], "Fermé.");
    // The payment fails as a consequence, because the order it names was never stored.
    EXPECT_EQ(refused["results"][2]["error"], "POS order not found for payment.");
    EXPECT_EQ(orders(), 8);

    // The op_ids are unchanged. The order and the payment were refused before, so they are judged
    // again and now applied.
    json applied = push(ops);
    EXPECT_EQ(statuses(applied), (std::vector<std::string>{"applied", "applied", "applied"}));
    EXPECT_EQ(orders(), 9);

    // Repeats refused by a busy platform, then replayed: still the first application's answer.
    control("/__sim/apply-script", {{"kind", "conflict"}, {"count", 3}, {"replays", true}});
    // A count of 3 covers one conflict for each operation of the batch, so the following push no
    // longer meets the script.
    EXPECT_EQ(statuses(push(ops)),
              (std::vector<std::string>{"conflict:op-c", "conflict:op-o", "conflict:op-p"}));
    // Compared with the answer of the push that applied the sale, not with the first refusal or
    // the later conflicts.
    EXPECT_EQ(push(ops)["results"], applied["results"]);
    EXPECT_EQ(orders(), 9);
    EXPECT_EQ(entity("orders", applied["results"][1]["entity_id"])["billing_status"], "paid");

    // A replay script leaves new operations alone.
    control("/__sim/apply-script", {{"kind", "reject"}, {"replays", true}});
    // The prefix and the order id are both new, so none of these operations repeats an earlier one
    // and the pending script must not touch them.
    EXPECT_EQ(statuses(push(sale("new", "01JORDER000000000000000002"))),
              (std::vector<std::string>{"applied", "applied", "applied"}));
    EXPECT_EQ(orders(), 10);
}

TEST_F(ApplyTest, RejectionsUseThePlatformTexts) {
    struct Case {
        const char* name;
        json operation;
        std::string error;
    };
    // Each operation breaks one rule and is otherwise acceptable up to that check. For example, r4
    // names the seeded order ord_1, so that the account is what gets refused. A shop of another
    // company gets the same text as a shop that does not exist.
    const std::vector<Case> cases = {
        {"unknown shop", op("r1", "orders", "01JO1", {{"shop_id", "shp_999"}, {"amount", 10}}),
         "POS shop not found for company."},
        {"other company's shop",
         op("r2", "orders", "01JO2", {{"shop_id", "shp_3"}, {"amount", 10}}),
         "POS shop not found for company."},
        {"payment of unknown order",
         op("r3", "payments", "01JP1",
            {{"order_id", "01JNOPE"}, {"treasury_account_id", "tra_1"}, {"amount", 5}}),
         "POS order not found for payment."},
        {"unknown treasury account",
         op("r4", "payments", "01JP2",
            {{"order_id", "ord_1"}, {"treasury_account_id", "tra_999"}, {"amount", 5}}),
         "POS treasury account not found for company."},
        {"entity without handler", op("r5", "invoices", "x", json::object()),
         "No sync handler for entity: invoices"},
    };
    // All cases travel in one batch, which also shows that a rejection does not stop the
    // operations after it and that results keep the order of the batch.
    json ops = json::array();
    for (const Case& c : cases) ops.push_back(c.operation);
    json answer = push(ops);
    // The loop indexes the results by case, so a wrong size has to end the test first.
    ASSERT_EQ(answer["results"].size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(answer["results"][i]["op_id"], cases[i].operation["op_id"]);
        EXPECT_EQ(answer["results"][i]["status"], "rejected");
        EXPECT_EQ(answer["results"][i]["error"], cases[i].error);
    }
    // The two refused orders left no row behind.
    EXPECT_EQ(fetch("/__sim/counts")["cmp_1"]["entities"]["orders"], 8);
}

// The order's billing status follows its payments: paid once they reach its amount, whatever
// its decimals, and at once for an order that costs nothing.
TEST_F(ApplyTest, BillingStatusFollowsThePaymentsToTheOrdersAmount) {
    struct Case {
        const char* name;
        double amount;
        std::vector<double> payments;
        const char* status;
    };
    // A payment of 1550 leaves 0.25 of 1550.25 open, so the order is only partially paid, while
    // 1000 + 550.25 reaches it exactly. The zero total still comes with a payment of 0.
    const std::vector<Case> cases = {
        {"exact remainder", 1550.25, {1550.25}, "paid"},
        {"whole units of a fractional total", 1550.25, {1550}, "partially_paid"},
        {"split over two accounts", 1550.25, {1000, 550.25}, "paid"},
        {"more decimals than shown", 1191.3075, {1191.3075}, "paid"},
        {"zero total", 0, {0}, "paid"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own order id and op_id prefix; otherwise it would be answered as a
        // repeat of the case before.
        const std::string orderId = "01JBILL" + std::to_string(++n);
        // Only the order is taken from the sale, and only its amount changes. Its billing block
        // still says 1000 and paid, so the partially paid case also shows that the status is
        // worked out from the payments and not copied from the payload.
        json order = sale("b" + std::to_string(n), orderId)[1];
        order["payload"]["amount"] = c.amount;
        json ops = json::array({order});
        int k = 0;
        for (double amount : c.payments) {
            // In the third case the op_ids are b3-1-p and b3-2-p, and the local ids 01JBILL3P1 and
            // 01JBILL3P2. Every sale() carries the same payment id, so without its own id the
            // second payment could be taken for a copy of the first.
            json payment = sale("b" + std::to_string(n) + "-" + std::to_string(++k), orderId)[2];
            payment["entity_id"] = orderId + "P" + std::to_string(k);
            payment["payload"]["amount"] = amount;
            ops.push_back(payment);
        }
        json answer = push(ops);
        for (json r : answer["results"]) ASSERT_EQ(r["status"], "applied") << r.dump();
        EXPECT_EQ(entity("orders", answer["results"][0]["entity_id"])["billing_status"], c.status);
    }
}

// A company with no shop rows sells in the shops its products name, like any other.
TEST_F(ApplyTest, SalesInAShopNamedByProductsAreAccepted) {
    const std::string t = token("usr_7");
    // push() is tied to cmp_1 and its token, so this company needs its own sender. It returns the
    // results alone.
    auto pushAs = [&](const json& operations) {
        auto res = http().Post("/oauth/connect/sync/apply", bearer(t, "cmp_3"),
                               json{{"operations", operations}}.dump(), "application/json");
        EXPECT_TRUE(res && res->status == 200);
        return body(res)["results"];
    };
    // The account id is looked up in the feed, because a payment must name a treasury account of
    // its own company and the tra_1 that sale() fills in belongs to cmp_1.
    json accounts = body(http().Get("/oauth/connect/sync/changes?entities=treasury_accounts",
                                    bearer(t, "cmp_3")))["changes"]["treasury_accounts"];
    ASSERT_EQ(accounts.size(), 1u);
    const std::string account = accounts[0]["snapshot"]["id"];

    json ops = sale("k", "01JKIOSK1", sim::kThirdCompanyStalls[1]);
    // From here on the order is at index 0 and the payment at index 1.
    ops.erase(0);  // no customer
    ops[0]["payload"]["customer_id"] = nullptr;
    ops[0]["payload"]["company_id"] = "cmp_3";
    ops[1]["payload"]["treasury_account_id"] = account;
    json results = pushAs(ops);
    ASSERT_EQ(results.size(), 2u);
    for (json r : results) EXPECT_EQ(r["status"], "applied") << r.dump();
    json order = body(http().Get("/__sim/entities/cmp_3/orders/" +
                                 results[0]["entity_id"].get<std::string>()));
    EXPECT_EQ(order["shop_id"], sim::kThirdCompanyStalls[1]);
    EXPECT_EQ(order["billing_status"], "paid");

    // A shop that is neither a row nor named by a product is still refused.
    json unknown = sale("u", "01JKIOSK2", "shp_stall_z");
    EXPECT_EQ(pushAs(json::array({unknown[1]}))[0]["error"], "POS shop not found for company.");
}

TEST_F(ApplyTest, ProductsAreCreatedUpdatedAndDeleted) {
    // The payload has no variants, so the platform makes one itself, with a default title, and the
    // price is kept on it.
    json created = push(json::array({op("p1", "products", "0193-local",
                                        {{"title", "Ananas"},
                                         {"description", ""},
                                         {"sku", "ANA"},
                                         {"is_active", 1},
                                         {"price", 750}})}));
    const std::string id = created["results"][0]["entity_id"];
    EXPECT_EQ(entity("products", id)["variants"][0]["title"], "Default Title");

    // The update names the product by its local id, which must resolve to the row created above.
    // The new price lands on the variant.
    push(json::array({op("p2", "products", "0193-local",
                         {{"title", "Ananas Victoria"}, {"price", 900}}, "update")}));
    EXPECT_EQ(entity("products", id)["title"], "Ananas Victoria");
    EXPECT_EQ(entity("products", id)["variants"][0]["price"], 900);

    // The first delete uses the server id, the second a product that does not exist. Its rejection
    // does not undo the first.
    json deleted = push(json::array({op("p3", "products", id, nullptr, "delete"),
                                     op("p4", "products", "prd_999", nullptr, "delete")}));
    EXPECT_EQ(deleted["results"][0]["status"], "applied");
    EXPECT_EQ(deleted["results"][1]["error"], "Product not found.");
    EXPECT_EQ(http().Get("/__sim/entities/cmp_1/products/" + id)->status, 404);
}

TEST_F(ApplyTest, ScriptedConflictsAndMissingAnswers) {
    // Both scripts wait side by side, each for its own entity. A conflict moves the operation from
    // results to conflicts, while omit leaves it out of both.
    control("/__sim/apply-script",
            {{"entity", "customers"}, {"kind", "conflict"}, {"text", "Customer changed."}});
    control("/__sim/apply-script", {{"entity", "payments"}, {"kind", "omit"}});
    json answer = push(sale("s", "01JORDER000000000000000002"));
    ASSERT_EQ(answer["conflicts"].size(), 1u);
    EXPECT_EQ(answer["conflicts"][0]["op_id"], "s-c");
    EXPECT_EQ(answer["conflicts"][0]["reason"], "Customer changed.");
    // The order is applied although the customer it refers to was refused in the same batch.
    ASSERT_EQ(answer["results"].size(), 1u);
    EXPECT_EQ(answer["results"][0]["op_id"], "s-o");
    // The omitted payment was not remembered: sent again, it is applied.
    json retry = push(json::array({sale("s", "01JORDER000000000000000002")[2]}));
    EXPECT_EQ(retry["results"][0]["status"], "applied");
}

}  // namespace
}  // namespace simtest
