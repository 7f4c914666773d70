#pragma once

#include <httplib.h>

#include <string>
#include <utility>
#include <vector>

#include "oauth.h"
#include "world.h"

namespace sim {

// The twelve back-office pages (path, title) shown in the application's frame.
const std::vector<std::pair<std::string, std::string>>& backOfficePages();

// "12 500 FCFA": French grouping, at most two decimals.
std::string formatMoney(double amount, const std::string& currencyName);

// Server-rendered back-office pages, signed in from the `token` and `company_id` parameters.
void registerBackOffice(httplib::Server& server, WorldGuard& world, const OAuthService& oauth);

}  // namespace sim
