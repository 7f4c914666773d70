#pragma once

#include <httplib.h>

#include <functional>
#include <string>

#include "apply.h"
#include "clock.h"
#include "faults.h"
#include "oauth.h"
#include "options.h"
#include "world.h"

namespace sim {

struct ControlDeps {
    WorldGuard& world;
    OAuthService& oauth;
    ApplyService& apply;
    FaultPlan& faults;
    Clock& clock;
    const Options& options;
    std::function<void()> reset;
    std::function<std::string()> baseUrl;
};

// The "/__sim/" control API that tests drive the simulator with.
void registerControl(httplib::Server& server, ControlDeps deps);

// Seed counts: company id → entity → live rows, plus variants and the company's version.
json seedCounts(const World& world);

}  // namespace sim
