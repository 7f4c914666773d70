#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "clock.h"

namespace sim {

using json = nlohmann::json;
// A row as the platform holds it, serialised once and shared by the change log and the live rows.
using Snapshot = std::shared_ptr<const std::string>;

// The ten entities of the change feed, in pull order.
const std::vector<std::string>& feedEntities();
bool isFeedEntity(const std::string& name);

enum class OpType { Create, Update, Delete };
const char* opTypeName(OpType op);

struct Change {
    int64_t version = 0;
    int64_t changedAt = 0;
    OpType op = OpType::Create;
    std::string entityId;
    Snapshot snapshot;  // null for a deletion
};

struct Row {
    Snapshot snapshot;
    int64_t seq = 0;         // insertion order, for stable listings
    int64_t version = 0;     // version of the row's last change
    int64_t createdAt = 0;   // the snapshot's created_at, to list recent rows without parsing all
    std::string searchText;  // customers: lower-case name, e-mail, phone and phone digits
    size_t children = 0;     // variants of a product, lines of an order
};

struct EntityTable {
    std::vector<Change> log;  // ascending versions: pages are found by binary search
    std::unordered_map<std::string, Row> rows;
    std::unordered_set<std::string> deleted;
};

struct Company {
    std::string id;
    int64_t version = 0;  // the company's own version sequence
    std::map<std::string, EntityTable> tables;
    // Orders per customer, kept up to date by every order change.
    std::unordered_map<std::string, std::string> orderCustomer;
    std::unordered_map<std::string, int> customerOrders;
};

// A user who can sign in through the authorization page.
struct LoginUser {
    std::string userId;
    std::string companyId;
};

struct MediaInfo {
    std::string initials;
    uint32_t rgb = 0x888888;
    int version = 1;
    int64_t updatedAt = 0;
    // How the snapshot names the image: "both" (thumbnail and full size), "full" (full size only),
    // "broken" (a thumbnail that answers 404, with a working full size), "text" (a bare URL).
    std::string style = "both";
    std::string base;  // non-empty: absolute URLs on this origin
};

struct Payment {
    std::string id;
    std::string companyId;
    std::string orderId;
    std::string treasuryAccountId;
    std::string method;
    double amount = 0;
    int64_t createdAt = 0;
};

struct CashSession {
    std::string id;
    std::string companyId;
    std::string treasuryAccountId;
    std::string treasuryAccountLabel;
    std::string status;  // open, closed, pending_approval
    std::string openedBy;
    int64_t openedAt = 0;
    int64_t closedAt = 0;
    double balanceStart = 0;
    std::optional<double> balanceCounted;
    std::optional<double> difference;
    std::string differenceReason;
    std::string notes;
    json metadata = json::object();
    json openingDetails = json::array();
    json closingDetails = json::array();
};

// Everything the simulated platform knows. Not thread-safe: use it through WorldGuard.
class World {
  public:
    explicit World(const Clock& clock) : clock_(clock) {}

    int64_t nowMs() const { return clock_.nowMs(); }
    std::string newId(const std::string& prefix);

    Company& addCompany(const std::string& id);
    Company* company(const std::string& id);
    const Company* company(const std::string& id) const;
    const std::vector<std::string>& companyIds() const { return companyOrder_; }

    // Upserts a row (the snapshot must carry "id") and appends its change; returns the version.
    int64_t put(const std::string& companyId, const std::string& entity, const json& snapshot);
    // Deletes a live row and appends the deletion; false when the row is not live.
    bool remove(const std::string& companyId, const std::string& entity, const std::string& id);
    const Row* row(const std::string& companyId, const std::string& entity,
                   const std::string& id) const;
    std::optional<json> get(const std::string& companyId, const std::string& entity,
                            const std::string& id) const;
    bool wasDeleted(const std::string& companyId, const std::string& entity,
                    const std::string& id) const;
    // Live rows in insertion order, unparsed.
    std::vector<const Row*> rows(const std::string& companyId, const std::string& entity) const;
    // Live rows in insertion order.
    std::vector<json> list(const std::string& companyId, const std::string& entity) const;
    size_t count(const std::string& companyId, const std::string& entity) const;

    std::vector<LoginUser> logins;
    std::string defaultLoginUserId;
    std::unordered_map<std::string, MediaInfo> media;  // "products/<id>", "variants/<id>"
    std::vector<Payment> payments;
    std::vector<CashSession> cashSessions;
    // Apply bookkeeping: answers by company and op_id, platform ids by company, entity and local
    // id.
    std::unordered_map<std::string, json> opAnswers;
    std::unordered_map<std::string, std::string> platformIds;
    std::deque<json> receivedOperations;

  private:
    EntityTable& table(const std::string& companyId, const std::string& entity);

    const Clock& clock_;
    std::map<std::string, Company> companies_;
    std::vector<std::string> companyOrder_;
    std::map<std::string, int64_t> counters_;
    int64_t seq_ = 0;
};

// The one lock around the world; handlers do their whole read or change inside `with`.
class WorldGuard {
  public:
    explicit WorldGuard(std::unique_ptr<World> world) : world_(std::move(world)) {}
    WorldGuard(const WorldGuard&) = delete;
    WorldGuard& operator=(const WorldGuard&) = delete;

    template <class F>
    auto with(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(*world_);
    }
    void replace(std::unique_ptr<World> world) {
        std::lock_guard<std::mutex> lock(mutex_);
        world_ = std::move(world);
    }

  private:
    std::mutex mutex_;
    std::unique_ptr<World> world_;
};

}  // namespace sim
