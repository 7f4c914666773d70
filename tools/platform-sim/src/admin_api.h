#pragma once

#include <httplib.h>

#include <map>
#include <string>

#include "oauth.h"
#include "world.h"

namespace sim {

// A difference above this needs a reason at closing (the till's significance threshold).
constexpr double kSignificantDifference = 50;

// Cash denominations of a currency: {id, value, type, currency_code, label}.
json denominationsFor(const std::string& currencyCode);

// The "/2023-11/admin/" API: cash-register sessions, denominations and customer search.
class AdminApi {
  public:
    AdminApi(WorldGuard& world, const OAuthService& oauth, double approvalThreshold)
        : world_(world), oauth_(oauth), approvalThreshold_(approvalThreshold) {}
    AdminApi(const AdminApi&) = delete;
    AdminApi& operator=(const AdminApi&) = delete;

    void registerRoutes(httplib::Server& server);

  private:
    struct Caller {
        std::string userId;
        std::string companyId;
    };
    // The caller of an admin request, or nothing after answering 401/403.
    std::optional<Caller> authenticate(const httplib::Request& req, httplib::Response& res) const;

    void active(const httplib::Request& req, httplib::Response& res);
    void enums(const httplib::Request& req, httplib::Response& res);
    void denominations(const httplib::Request& req, httplib::Response& res);
    void open(const httplib::Request& req, httplib::Response& res);
    void close(const httplib::Request& req, httplib::Response& res);
    void customers(const httplib::Request& req, httplib::Response& res);

    WorldGuard& world_;
    const OAuthService& oauth_;
    double approvalThreshold_;
};

// A cash-register session as the admin API shows it.
json sessionJson(const World& world, const CashSession& s);

}  // namespace sim
