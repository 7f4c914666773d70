/*
 * Applies batches of POSTed sync operations to one company's data in the shared World and answers
 * with results and conflicts. handle checks the token, the company and the body, then runs the
 * operations in the order sent, so a payment can name an order created earlier in the same batch.
 * An operation without a stored answer goes to applyOperation, which answers from a script,
 * refuses it, or passes it to its entity's handler. Handlers record local ids in
 * World::platformIds, through which later operations find what was created. Applied answers are
 * kept in World::opAnswers, so an operation sent again is answered without running twice.
 */
#include "apply.h"

#include <cmath>
#include <map>

#include "http_util.h"
#include "seed.h"

namespace sim {

namespace {

// Ids may arrive as strings or integers, and both end up as the same text: 42 and "42" compare
// equal. Null, fractions, booleans, arrays and objects give an empty string, which callers treat
// as "not given".
std::string text(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    return {};
}

// Accepts a JSON number or a string holding one, so "12.50" gives 12.5. Null, text without a
// leading number, a value too large for a double, and "inf" or "nan" in a string all give 0, so a
// missing amount counts as zero instead of throwing.
double number(const json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        try {
            size_t used = 0;
            double d = std::stod(v.get<std::string>(), &used);
            return std::isfinite(d) ? d : 0;
        } catch (const std::exception&) {
            return 0;
        }
    }
    return 0;
}

// Returns an empty string for blank input, which lets callers test for a missing name or title
// with empty(). For "  Ann " a is 2 and b is 4, so three characters are kept.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The "kind" field is for handle alone: it picks the list the entry goes to and is not sent to the
// client. A refusal travels among the results, not the conflicts.
json rejected(const std::string& opId, const std::string& error) {
    return {{"kind", "result"},
            {"entry", {{"op_id", opId}, {"status", "rejected"}, {"error", error}}}};
}

// The status "applied" is what makes handle remember the answer under its op_id. The payload is
// the server's view of the row, from which the client can learn the values assigned here.
json applied(const std::string& opId, const std::string& id, int64_t version, const json& payload) {
    return {{"kind", "result"},
            {"entry",
             {{"op_id", opId},
              {"status", "applied"},
              {"entity_id", id},
              {"version", version},
              {"server_payload", payload}}}};
}

// The entity is part of the key because all entities share one map: order "7" and customer "7" of
// company "c1" become "c1|orders|7" and "c1|customers|7".
std::string localKey(const std::string& company, const std::string& entity,
                     const std::string& localId) {
    return company + "|" + entity + "|" + localId;
}

// The platform id of a row named by its platform id or by the local id it was created with.
std::string resolve(const World& w, const std::string& company, const std::string& entity,
                    const std::string& id) {
    // A platform id wins over a local id of the same text. The mapped id is returned without
    // checking that a row still exists under it. An empty result means the id is unknown.
    if (id.empty()) return {};
    if (w.row(company, entity, id)) return id;
    auto it = w.platformIds.find(localKey(company, entity, id));
    return it == w.platformIds.end() ? std::string() : it->second;
}

// Sums the order's payments afresh on each call, so the new payment must already be in w.payments.
// For an amount of 30, payments of 10 and 10 give "partially_paid", and another 10 gives "paid".
// An unknown order is left alone.
void updateBillingStatus(World& w, const std::string& company, const std::string& orderId) {
    auto order = w.get(company, "orders", orderId);
    if (!order) return;
    double paid = 0;
    for (const Payment& p : w.payments)
        if (p.companyId == company && p.orderId == orderId) paid += p.amount;
    // The comparisons below allow 1e-9 for rounding: 0.7 + 0.1 comes out slightly under 0.8 in
    // doubles, yet must settle an order of 0.8.
    double amount = number((*order)["amount"]);
    // An order that costs nothing is settled by its payment, whatever that payment's amount.
    (*order)["billing_status"] = amount <= 1e-9          ? "paid"
                                 : paid <= 0             ? "pending"
                                 : paid + 1e-9 >= amount ? "paid"
                                                         : "partially_paid";
    (*order)["updated_at"] = w.nowMs();
    w.put(company, "orders", *order);
}

// A shop of the company: one of its shop rows, or, for a company that has none on the platform,
// a shop its products are sold in (the till names its shops from them).
bool knownShop(const World& w, const std::string& company, const std::string& shopId) {
    // Needed before the product search: a product without a shop_id reads as an empty string there
    // and would match an empty shopId.
    if (shopId.empty()) return false;
    if (w.row(company, "shops", shopId)) return true;
    for (const json& product : w.list(company, "products")) {
        // A product may name its shop singly in shop_id or as a list in shop_ids, and a match in
        // either is enough. Both go through text, so integer ids match too.
        if (text(product.value("shop_id", json())) == shopId) return true;
        const json ids = product.value("shop_ids", json::array());
        if (ids.is_array())
            for (const json& id : ids)
                if (text(id) == shopId) return true;
    }
    return false;
}

// Lowers stock for the order lines that name both a product and a variant. Only variants with
// follow_stock set and a numeric stock_quantity change. There is no floor, so selling 3 from a
// stock of 1 leaves -2.
void decrementStock(World& w, const std::string& company, const json& lines) {
    // One working copy per product, so several lines of the same product add up and it is stored
    // once. With a stock of 10, lines of 2 and 3 for one variant take it to 8, then 5. Reading the
    // product anew for each line without storing it in between would lose the first deduction.
    std::map<std::string, json> touched;
    for (const json& line : lines) {
        std::string pid = text(line.value("product_id", json()));
        std::string vid = text(line.value("variant_id", json()));
        if (pid.empty() || vid.empty()) continue;
        auto it = touched.find(pid);
        if (it == touched.end()) {
            auto product = w.get(company, "products", pid);
            if (!product) continue;
            it = touched.emplace(pid, *product).first;
        }
        for (json& v : it->second["variants"]) {
            if (text(v["id"]) == vid && v.value("follow_stock", false) &&
                v["stock_quantity"].is_number())
                v["stock_quantity"] =
                    v["stock_quantity"].get<double>() - number(line.value("quantity", json()));
        }
    }
    for (auto& [pid, product] : touched) {
        product["updated_at"] = w.nowMs();
        w.put(company, "products", product);
    }
}

// Builds the answer without touching the World. "omit" carries no entry, so the operation appears
// in neither list of the response. Any kind other than "omit" and "conflict" is answered as a
// rejection.
json scriptedAnswer(const std::string& opId, const ScriptedOutcome& scripted) {
    if (scripted.kind == "omit") return {{"kind", "omit"}};
    if (scripted.kind == "conflict") {
        return {{"kind", "conflict"},
                {"entry",
                 {{"op_id", opId},
                  {"server_payload", json::object()},
                  {"reason", scripted.text.empty() ? "Version conflict." : scripted.text}}}};
    }
    return rejected(opId, scripted.text.empty() ? "Rejected by the simulator." : scripted.text);
}

// What every entity's handler reads of an operation, named once.
struct Operation {
    // The handlers unpack this struct by position with structured bindings, and applyOperation
    // fills it by position too. Adding, removing or reordering a field means changing all of those
    // together. This member is a reference into the request body and must not outlive it.
    const json& raw;
    std::string id;  // op_id
    std::string company;
    std::string entity;
    std::string type;  // create, update or delete
    std::string localId;
    std::string key;  // the local id's key in World::platformIds
    json payload;
    // Read once per operation, so created_at and updated_at of a new row are identical.
    int64_t now;
    std::string deviceId;
};

// Stores an order with the totals the client sent; nothing is recomputed from the lines. The shop
// check comes before any write, so a refused order leaves no row, no id mapping and no stock
// change.
json applyOrder(World& w, const Operation& op) {
    const auto& [raw, opId, company, entity, opType, localId, key, payload, now, deviceId] = op;
    const std::string shopId = text(payload.value("shop_id", json()));
    if (!knownShop(w, company, shopId)) return rejected(opId, "POS shop not found for company.");
    // A customer that cannot be resolved does not refuse the order: it is stored with a null
    // customer_id and customer_name.
    const std::string customerId =
        resolve(w, company, "customers", text(payload.value("customer_id", json())));
    json customerName = nullptr;
    if (!customerId.empty()) customerName = (*w.get(company, "customers", customerId))["name"];
    json lines = json::array();
    if (payload["products"].is_array()) {
        for (const json& l : payload["products"]) {
            // Entries that are not objects are dropped here, which decrementStock relies on when
            // it reads fields from each line.
            if (!l.is_object()) continue;
            json line = l;
            // Replaces any id the client gave the line, in the stored copy only.
            line["id"] = w.newId("lin");
            if (!line.contains("variant_id")) line["variant_id"] = nullptr;
            lines.push_back(line);
        }
    }
    const json billing = payload.value("billing", json::object());
    const double amount = number(payload.value("amount", json()));
    json metadata = payload["metadata"].is_object() ? payload["metadata"] : json::object();
    // The device from the request header overrides a device_id already in the metadata.
    if (!deviceId.empty()) metadata["device_id"] = deviceId;
    const std::string id = w.newId("ord");
    std::string reference = text(payload.value("reference", json()));
    if (reference.empty()) reference = "#" + id;
    // The defaults for status, state and source apply only when the key is absent; an explicit
    // null is kept. The subtotal falls back to the full amount when billing has none. Even an
    // order of amount 0 starts as "pending" and becomes "paid" only once a payment is applied.
    json order = {
        {"id", id},
        {"company_id", company},
        {"shop_id", shopId},
        {"customer_id", customerId.empty() ? json() : json(customerId)},
        {"customer_name", customerName},
        {"reference", reference},
        {"status", payload.value("status", json("pending"))},
        {"state", payload.value("state", json("invoice"))},
        {"source", payload.value("source", json("POS"))},
        {"currency", payload.value("currency", json())},
        {"subtotal", billing.is_object() && billing.contains("subtotal")
                         ? number(billing["subtotal"])
                         : amount},
        {"discount_total",
         billing.is_object() ? number(billing.value("discount_total", json())) : 0.0},
        {"tax_total", billing.is_object() ? number(billing.value("tax_total", json())) : 0.0},
        {"amount", amount},
        {"billing_status", "pending"},
        {"discounts", payload["discounts"].is_array() ? payload["discounts"] : json::array()},
        {"taxes", payload["taxes"].is_array() ? payload["taxes"] : json::array()},
        {"metadata", metadata},
        {"products", lines},
        {"created_at", now},
        {"updated_at", now}};
    int64_t version = w.put(company, "orders", order);
    // Lets a later payment name this order by its local id, and lets a repeated create be
    // recognised in applyOperation.
    if (!localId.empty()) w.platformIds[key] = id;
    // Runs after the order's put, so the version answered is the order's own and not that of a
    // product stored afterwards.
    decrementStock(w, company, lines);
    return applied(opId, id, version, order);
}

// Records a payment against an existing order and treasury account, then refreshes the order's
// billing status. Both lookups come before the first write, so a refusal changes nothing.
json applyPayment(World& w, const Operation& op) {
    const auto& [raw, opId, company, entity, opType, localId, key, payload, now, deviceId] = op;
    // Accepts the order's local id as well, since a client may queue the payment before it has
    // learned the platform id.
    const std::string orderId =
        resolve(w, company, "orders", text(payload.value("order_id", json())));
    if (orderId.empty()) return rejected(opId, "POS order not found for payment.");
    const std::string accountId = text(payload.value("treasury_account_id", json()));
    auto account =
        accountId.empty() ? std::nullopt : w.get(company, "treasury_accounts", accountId);
    if (!account) return rejected(opId, "POS treasury account not found for company.");
    Payment p;
    p.id = w.newId("pay");
    p.companyId = company;
    p.orderId = orderId;
    p.treasuryAccountId = accountId;
    p.method = text(payload.value("method", json()));
    p.amount = number(payload.value("amount", json()));
    p.createdAt = now;
    w.payments.push_back(p);
    if (!localId.empty()) w.platformIds[key] = p.id;
    // Must follow the push_back above, otherwise the new payment would be missing from the sum.
    updateBillingStatus(w, company, orderId);
    json sp = {{"id", p.id},
               {"order_id", orderId},
               {"amount", p.amount},
               {"method", p.method},
               {"treasury_account_id", accountId},
               {"treasury_account_label", (*account)["label"]},
               {"metadata", payload.value("metadata", json::object())},
               {"created_at", now}};
    // Payments are kept in w.payments and not as rows, so there is no row version to answer with.
    // The company's version is read here, after the order has been stored again.
    return applied(opId, p.id, w.company(company)->version, sp);
}

// Creates a customer from whatever is given; a blank name is stored as null instead of being
// refused.
json applyCustomer(World& w, const Operation& op) {
    const auto& [raw, opId, company, entity, opType, localId, key, payload, now, deviceId] = op;
    std::string name = trim(text(payload.value("name", json())));
    std::string first = name, last;
    // Splits at the first space only: "Ana Maria Lopez" gives first name "Ana" and last name
    // "Maria Lopez". A single word leaves the last name null.
    if (auto sp = name.find(' '); sp != std::string::npos) {
        first = name.substr(0, sp);
        last = trim(name.substr(sp + 1));
    }
    const std::string id = w.newId("cus");
    json customer = {{"id", id},
                     {"company_id", company},
                     {"first_name", first.empty() ? json() : json(first)},
                     {"last_name", last.empty() ? json() : json(last)},
                     {"name", name.empty() ? json() : json(name)},
                     {"email", payload.value("email", json())},
                     {"phone", payload.value("phone", json())},
                     {"company_name", nullptr},
                     {"type", payload.value("type", json("individual"))},
                     {"created_at", now},
                     {"updated_at", now}};
    int64_t version = w.put(company, "customers", customer);
    if (!localId.empty()) w.platformIds[key] = id;
    return applied(opId, id, version, customer);
}

// The one handler that serves create, update and delete. A create returns from its own branch; the
// other two share the id lookup that follows it.
json applyProduct(World& w, const Operation& op) {
    const auto& [raw, opId, company, entity, opType, localId, key, payload, now, deviceId] = op;
    if (opType == "create") {
        const std::string title = trim(text(payload.value("title", json())));
        if (title.empty()) return rejected(opId, "Product title is required.");
        const auto companyRow = w.get(company, "companies", company);
        json shops = json::array();
        // A new product is offered in every shop row of the company, with the first as its main
        // shop. Without shop rows, shop_id is null and shop_ids is empty.
        for (const json& s : w.list(company, "shops")) shops.push_back(field(s, "id"));
        const std::string id = w.newId("prd");
        const double price = number(payload.value("price", json()));
        // Every created product gets one variant with the same price and sku. It starts with
        // follow_stock off and no quantity, so orders do not lower its stock until both are set.
        json variant = {{"id", w.newId("var")},
                        {"product_id", id},
                        {"company_id", company},
                        {"title", "Default Title"},
                        {"price", price},
                        {"sku", payload.value("sku", json())},
                        {"barcode", nullptr},
                        {"options", json::array()},
                        {"follow_stock", false},
                        {"stock_quantity", nullptr},
                        {"quantity_alert", nullptr},
                        {"position", 0},
                        {"service", nullptr},
                        {"created_at", now},
                        {"updated_at", now}};
        json product = {{"id", id},
                        {"company_id", company},
                        {"shop_id", shops.empty() ? json() : shops[0]},
                        {"shop_ids", shops},
                        {"collection_ids", json::array()},
                        {"title", title},
                        {"description", payload.value("description", json())},
                        {"type", "simple"},
                        {"currency", companyRow ? field(*companyRow, "currency_code") : json()},
                        {"price", price},
                        {"sku", payload.value("sku", json())},
                        {"barcode", nullptr},
                        {"is_active", number(payload.value("is_active", json(1))) != 0},
                        {"menus", nullptr},
                        {"variants", json::array({variant})},
                        {"created_at", now},
                        {"updated_at", now}};
        int64_t version = w.put(company, "products", product);
        if (!localId.empty()) w.platformIds[key] = id;
        return applied(opId, id, version, product);
    }
    // For updates and deletes, entity_id may hold the platform id or the local id used at
    // creation.
    const std::string productId = resolve(w, company, "products", localId);
    if (opType == "delete") {
        if (!productId.empty()) {
            w.remove(company, "products", productId);
            return applied(opId, productId, w.company(company)->version, json::object());
        }
        auto it = w.platformIds.find(key);
        const std::string gone = it != w.platformIds.end() ? it->second : localId;
        // Deleting a product already recorded as deleted counts as applied, so a delete repeated
        // under a new op_id does not turn into an error.
        if (w.wasDeleted(company, "products", gone))
            return applied(opId, gone, w.company(company)->version, json::object());
        return rejected(opId, "Product not found.");
    }
    if (productId.empty()) return rejected(opId, "Product not found.");
    const Row* row = w.row(company, "products", productId);
    // Refuses an update based on an older state: with the row at version 9, a base_version of 7 is
    // a conflict and 9 goes through. Without an integer base_version the check is skipped and the
    // update overwrites. The answer carries the current row so that the client can merge and send
    // again.
    if (raw.value("base_version", json()).is_number_integer() &&
        raw["base_version"].get<int64_t>() < row->version) {
        return {{"kind", "conflict"},
                {"entry",
                 {{"op_id", opId},
                  {"server_payload", json::parse(*row->snapshot)},
                  {"reason", "Version conflict."}}}};
    }
    json product = json::parse(*row->snapshot);
    // Only keys present in the payload change the product; an explicit null is written as null.
    for (const char* k : {"title", "description", "sku"})
        if (payload.contains(k)) product[k] = payload[k];
    if (payload.contains("is_active")) product["is_active"] = number(payload["is_active"]) != 0;
    if (payload.contains("price")) {
        product["price"] = number(payload["price"]);
        // Keeps a sole variant's price in step with the product. With several variants each keeps
        // its own price, as one product price cannot stand for them all.
        if (product["variants"].is_array() && product["variants"].size() == 1)
            product["variants"][0]["price"] = number(payload["price"]);
    }
    product["updated_at"] = now;
    int64_t version = w.put(company, "products", product);
    return applied(opId, productId, version, product);
}

using Handler = json (*)(World&, const Operation&);

// Decides which entities can be synced at all. A new entry supports only creates until the op_type
// check in applyOperation, which names "products", is widened too.
const std::map<std::string, Handler>& handlers() {
    static const std::map<std::string, Handler> table = {{"orders", applyOrder},
                                                         {"payments", applyPayment},
                                                         {"customers", applyCustomer},
                                                         {"products", applyProduct}};
    return table;
}

}  // namespace

void ApplyService::registerRoutes(httplib::Server& server) {
    // The route captures this object, so the service must outlive the server's use of it.
    server.Post("/oauth/connect/sync/apply",
                [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
}

// Outcomes queue up and the oldest match is used first. The mutex is needed because requests may
// consume scripts on other threads meanwhile.
void ApplyService::script(const ScriptedOutcome& outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_.push_back(outcome);
}

void ApplyService::clearScripts() {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_.clear();
}

// Finds the first script meant for this kind of delivery, first time or replay; an empty entity
// matches any. A script with remaining 2 serves two operations and is then dropped, while one with
// 0 or 1 serves a single operation.
bool ApplyService::takeScript(const std::string& entity, bool replay, ScriptedOutcome& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
        if (it->replays != replay || (!it->entity.empty() && it->entity != entity)) continue;
        // Copied before the erase below, which invalidates the iterator.
        out = *it;
        if (--it->remaining <= 0) scripts_.erase(it);
        return true;
    }
    return false;
}

void ApplyService::handle(const httplib::Request& req, httplib::Response& res) {
    auto token = oauth_.check(bearerToken(req), TokenKind::Access);
    if (!token) {
        sendError(res, 401, "unauthorized", "The access token is missing, expired or revoked.");
        return;
    }
    auto companyId = requestCompany(req, *token);
    if (!companyId) {
        sendError(res, 403, "forbidden", "This token gives no access to that company.");
        return;
    }
    auto body = parseJsonBody(req);
    if (!body || !body->is_object() || !(*body)["operations"].is_array()) {
        sendError(res, 400, "invalid_request", "The body must be a JSON object with operations.");
        return;
    }
    const json& ops = (*body)["operations"];
    if (ops.size() > 1000) {
        sendError(res, 400, "invalid_request", "At most 1000 operations per request.");
        return;
    }
    // Checks all op_ids before anything is applied, so a 400 here never leaves half a batch in the
    // World.
    for (const json& op : ops) {
        if (!op.is_object() || !op.value("op_id", json()).is_string() ||
            op.at("op_id").get<std::string>().empty()) {
            sendError(res, 400, "invalid_request", "Every operation needs an op_id.");
            return;
        }
    }
    const std::string deviceId = req.get_header_value("X-Device-Id");
    json results = json::array();
    json conflicts = json::array();
    world_.with([&](World& w) {
        // A company the World does not hold gets a 200 with two empty lists.
        if (!w.company(*companyId)) return;
        for (const json& op : ops) {
            // The company is part of the key, so two companies using the same op_id do not receive
            // each other's answers.
            const std::string key = *companyId + "\n" + op["op_id"].get<std::string>();
            json answer;
            auto known = w.opAnswers.find(key);
            const bool replayed = known != w.opAnswers.end();
            ScriptedOutcome scripted;
            // A replay script is consumed only by an operation that already has a stored answer.
            // That stored answer stays untouched, so the next replay without a script gets it
            // again.
            if (replayed && takeScript(text(op.value("entity", json())), true, scripted)) {
                answer = scriptedAnswer(op["op_id"].get<std::string>(), scripted);
            } else if (replayed) {
                answer = known->second;
            } else {
                answer = applyOperation(w, *companyId, op, deviceId);
                // Only an application binds the op_id: a refused operation sent again under
                // the same op_id is judged again, as if new.
                if (answer["kind"] == "result" && answer["entry"]["status"] == "applied")
                    w.opAnswers[key] = answer;
            }
            if (answer["kind"] == "result") results.push_back(answer["entry"]);
            if (answer["kind"] == "conflict") conflicts.push_back(answer["entry"]);
            // Logs every operation reached, including omitted and refused ones, together with its
            // answer. Beyond 5000 entries the oldest are dropped, which bounds the memory used.
            w.receivedOperations.push_back({{"company_id", *companyId},
                                            {"received_at", w.nowMs()},
                                            {"replayed", replayed},
                                            {"operation", op},
                                            {"answer", answer}});
            while (w.receivedOperations.size() > 5000) w.receivedOperations.pop_front();
        }
    });
    // Comes after the operations were applied, so the client sees a failure although the World has
    // changed. Sending the batch again then returns the stored answers for the applied operations
    // instead of doubling them.
    if (answerGate_ && answerGate_(req)) {
        res.status = 500;
        return;
    }
    sendJson(res, 200, {{"results", results}, {"conflicts", conflicts}});
}

// Judges an operation that has no stored answer: first a script, then the entity, the op_type and
// the payload, then a repeated create, and last the handler. Handlers can therefore count on a
// known op_type and, except for deletes, an object as payload.
json ApplyService::applyOperation(World& w, const std::string& company, const json& raw,
                                  const std::string& deviceId) {
    Operation op{raw,
                 raw["op_id"].get<std::string>(),
                 company,
                 text(raw.value("entity", json())),
                 text(raw.value("op_type", json())),
                 text(raw.value("entity_id", json())),
                 {},
                 raw.value("payload", json()),
                 w.nowMs(),
                 deviceId};
    // Filled in afterwards because it is built from two other fields of the same struct.
    op.key = localKey(company, op.entity, op.localId);

    ScriptedOutcome scripted;
    // Checked before validation, so a script also decides operations that would otherwise be
    // refused, such as one for an unknown entity.
    if (takeScript(op.entity, false, scripted)) return scriptedAnswer(op.id, scripted);

    const auto handler = handlers().find(op.entity);
    if (handler == handlers().end())
        return rejected(op.id, "No sync handler for entity: " + op.entity);
    if (op.type != "create" && op.type != "update" && op.type != "delete")
        return rejected(op.id, "Unknown op_type: " + op.type + ".");
    if (op.entity != "products" && op.type != "create")
        return rejected(op.id, "Operation " + op.type + " is not supported for " + op.entity + ".");
    if (op.type != "delete" && !op.payload.is_object()) return rejected(op.id, "Invalid payload.");

    // A create replayed under a new op_id (re-queued or recovered) names the row it made before,
    // unless strict: then only the op_id counts, as on a platform with standard idempotency keys.
    if (!strict_ && op.type == "create" && !op.localId.empty()) {
        // The answer is the row as it stands now, and the repeated payload is ignored. If a mapped
        // row no longer exists, the handler below creates a new one and points the local id to it.
        auto it = w.platformIds.find(op.key);
        if (it != w.platformIds.end()) {
            if (const Row* row = w.row(company, op.entity, it->second))
                return applied(op.id, it->second, row->version, json::parse(*row->snapshot));
            // Payments have no row to look up, so the mapping alone proves that one was made.
            // Without this branch a payment queued again under a new op_id would be counted twice
            // in the order's paid sum.
            if (op.entity == "payments")
                return applied(op.id, it->second, w.company(company)->version,
                               {{"id", it->second}});
        }
    }
    return handler->second(w, op);
}

}  // namespace sim
