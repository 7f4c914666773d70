#pragma once

#include <httplib.h>

#include <string>
#include <vector>

#include "oauth.h"
#include "world.h"

namespace sim {

struct FeedQuery {
    std::vector<std::string> entities;
    int64_t after = 0;  // the cursor: versions above it are returned
    size_t limit = 500;
};

// One page of the company's change feed as JSON text: `changes`, `next_cursor`, `has_more`.
// Cost is O(page × entities + log n): each entity's log is found by binary search.
std::string buildFeedPage(const World& world, const std::string& companyId, const FeedQuery& q);

// GET /oauth/connect/sync/changes
void registerSyncFeed(httplib::Server& server, WorldGuard& world, const OAuthService& oauth);

}  // namespace sim
