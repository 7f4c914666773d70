/*
 * Holds each company's data in memory as live rows plus an append-only change log per entity. A
 * put or a removal takes the next number of the company's version sequence, changes the rows and
 * appends one entry, which keeps every log sorted by version. Snapshots are stored as JSON text,
 * and the values needed for listing and searching are copied out on write, so many reads need no
 * parsing. For an unknown company or entity, reads come back empty while writes throw.
 */
#include "world.h"

#include <algorithm>
#include <stdexcept>

#include "http_util.h"

namespace sim {

namespace {

// Changes only A to Z, so the bytes of accented UTF-8 letters pass through untouched.
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Newlines separate the fields, so a search term without one cannot match across two of them. The
// phone's digits are added once more on their own: "Ana" with "+33 6 12" gives "ana", "+33 6 12"
// and "33612".
std::string customerSearchText(const json& c) {
    std::string text;
    for (const char* key : {"name", "first_name", "last_name", "email", "phone", "company_name"}) {
        const json& v = field(c, key);
        if (v.is_string()) text += lowerAscii(v.get<std::string>()) + "\n";
    }
    const json& phone = field(c, "phone");
    if (phone.is_string())
        for (char ch : phone.get<std::string>())
            if (ch >= '0' && ch <= '9') text += ch;
    return text;
}

// Undoes the order's previous link before adding the new one, so moving an order from customer A
// to B lowers A's count and raises B's. An empty customerId only undoes. Customers whose count
// reaches zero are erased.
void trackOrderCustomer(Company& c, const std::string& orderId, const std::string& customerId) {
    auto it = c.orderCustomer.find(orderId);
    if (it != c.orderCustomer.end()) {
        if (--c.customerOrders[it->second] <= 0) c.customerOrders.erase(it->second);
        c.orderCustomer.erase(it);
    }
    if (!customerId.empty()) {
        c.orderCustomer[orderId] = customerId;
        ++c.customerOrders[customerId];
    }
}

}  // namespace

}  // namespace sim

namespace sim {

const std::vector<std::string>& feedEntities() {
    static const std::vector<std::string> names = {
        "companies", "users",       "shops",    "treasury_accounts", "taxes",
        "discounts", "collections", "products", "customers",         "orders"};
    return names;
}

bool isFeedEntity(const std::string& name) {
    const auto& names = feedEntities();
    return std::find(names.begin(), names.end(), name) != names.end();
}

const char* opTypeName(OpType op) {
    switch (op) {
        case OpType::Create:
            return "create";
        case OpType::Update:
            return "update";
        case OpType::Delete:
            return "delete";
    }
    return "update";
}

// Each prefix has its own counter, starting at 1: "usr_1", "usr_2", then "shp_1" for another
// prefix.
std::string World::newId(const std::string& prefix) {
    return prefix + "_" + std::to_string(++counters_[prefix]);
}

// Calling it again with the same id returns the existing company unchanged. Creating every feed
// table up front lets the feed look up an entity that has no rows yet. The map keeps the returned
// reference valid when more companies are added.
Company& World::addCompany(const std::string& id) {
    auto [it, inserted] = companies_.try_emplace(id);
    if (inserted) {
        it->second.id = id;
        companyOrder_.push_back(id);
        for (const auto& name : feedEntities()) it->second.tables[name];
    }
    return it->second;
}

Company* World::company(const std::string& id) {
    auto it = companies_.find(id);
    return it == companies_.end() ? nullptr : &it->second;
}

const Company* World::company(const std::string& id) const {
    auto it = companies_.find(id);
    return it == companies_.end() ? nullptr : &it->second;
}

// Used by the writers, for which an unknown name is an error; the read methods do their own lookup
// and report nothing found.
EntityTable& World::table(const std::string& companyId, const std::string& entity) {
    Company* c = company(companyId);
    if (!c) throw std::runtime_error("unknown company " + companyId);
    auto it = c->tables.find(entity);
    if (it == c->tables.end()) throw std::runtime_error("unknown entity " + entity);
    return it->second;
}

int64_t World::put(const std::string& companyId, const std::string& entity, const json& snapshot) {
    EntityTable& t = table(companyId, entity);
    Company& c = *company(companyId);
    const std::string id = snapshot.at("id").get<std::string>();
    // Bytes that are not valid UTF-8 are replaced instead of making dump() throw. This and the id
    // lookup come before the version is raised, so a snapshot without an id leaves the world
    // unchanged.
    auto text = std::make_shared<const std::string>(
        snapshot.dump(-1, ' ', false, json::error_handler_t::replace));
    const int64_t version = ++c.version;
    auto it = t.rows.find(id);
    // Only live rows count: putting back a removed id is a Create, and the row goes to the end of
    // listings.
    const OpType op = it == t.rows.end() ? OpType::Create : OpType::Update;
    if (it == t.rows.end()) {
        // seq is set only on insertion, so later updates keep the row's place in listings.
        it = t.rows.emplace(id, Row{text, ++seq_, version, 0, {}}).first;
        t.deleted.erase(id);
    } else {
        it->second.snapshot = text;
        it->second.version = version;
    }
    // The derived fields are recomputed on each put, since an update may change them. A missing or
    // non-numeric created_at becomes 0.
    const json& created = field(snapshot, "created_at");
    it->second.createdAt = created.is_number() ? created.get<int64_t>() : 0;
    if (entity == "customers") it->second.searchText = customerSearchText(snapshot);
    const json& children = field(snapshot, entity == "orders" ? "products" : "variants");
    it->second.children = children.is_array() ? children.size() : 0;
    if (entity == "orders") {
        // An order whose customer_id is absent or not a string loses any earlier customer link.
        const json& customer = field(snapshot, "customer_id");
        trackOrderCustomer(c, id, customer.is_string() ? customer.get<std::string>() : "");
    }
    // The log and the row share one text. A later update gives the row a new pointer, so this
    // entry keeps the snapshot as it was at this version.
    t.log.push_back(Change{version, nowMs(), op, id, text});
    return version;
}

bool World::remove(const std::string& companyId, const std::string& entity, const std::string& id) {
    EntityTable& t = table(companyId, entity);
    auto it = t.rows.find(id);
    // A row that is not live uses no version number and leaves no log entry.
    if (it == t.rows.end()) return false;
    t.rows.erase(it);
    // Remembered so that wasDeleted() can tell a removed id from one that never existed.
    t.deleted.insert(id);
    Company& c = *company(companyId);
    if (entity == "orders") trackOrderCustomer(c, id, "");
    t.log.push_back(Change{++c.version, nowMs(), OpType::Delete, id, nullptr});
    return true;
}

// The pointer leads into the table and stays valid until the row is removed or the world is
// replaced, so use it within the same `with` call.
const Row* World::row(const std::string& companyId, const std::string& entity,
                      const std::string& id) const {
    const Company* c = company(companyId);
    if (!c) return nullptr;
    auto t = c->tables.find(entity);
    if (t == c->tables.end()) return nullptr;
    auto it = t->second.rows.find(id);
    return it == t->second.rows.end() ? nullptr : &it->second;
}

std::optional<json> World::get(const std::string& companyId, const std::string& entity,
                               const std::string& id) const {
    const Row* r = row(companyId, entity, id);
    if (!r) return std::nullopt;
    return json::parse(*r->snapshot);
}

// True from a removal until the same id is put again.
bool World::wasDeleted(const std::string& companyId, const std::string& entity,
                       const std::string& id) const {
    const Company* c = company(companyId);
    if (!c) return false;
    auto t = c->tables.find(entity);
    return t != c->tables.end() && t->second.deleted.count(id) > 0;
}

std::vector<const Row*> World::rows(const std::string& companyId, const std::string& entity) const {
    std::vector<const Row*> out;
    const Company* c = company(companyId);
    if (!c) return out;
    auto t = c->tables.find(entity);
    if (t == c->tables.end()) return out;
    out.reserve(t->second.rows.size());
    for (const auto& [id, r] : t->second.rows) out.push_back(&r);
    // The hash map has no useful order; seq is unique, so sorting by it gives the same listing
    // each time.
    std::sort(out.begin(), out.end(), [](const Row* a, const Row* b) { return a->seq < b->seq; });
    return out;
}

// Parses every live row; use rows() when the derived fields are enough.
std::vector<json> World::list(const std::string& companyId, const std::string& entity) const {
    std::vector<json> out;
    for (const Row* r : rows(companyId, entity)) out.push_back(json::parse(*r->snapshot));
    return out;
}

size_t World::count(const std::string& companyId, const std::string& entity) const {
    const Company* c = company(companyId);
    if (!c) return 0;
    auto t = c->tables.find(entity);
    return t == c->tables.end() ? 0 : t->second.rows.size();
}

}  // namespace sim
