#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "admin_api.h"
#include "apply.h"
#include "clock.h"
#include "faults.h"
#include "oauth.h"
#include "options.h"
#include "world.h"

namespace sim {

// The whole simulated platform on one loopback port: web origin and API base at once.
class Simulator {
  public:
    explicit Simulator(Options options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Binds 127.0.0.1 on the configured port (0: any free one) and seeds the data.
    // Returns the bound port, or -1 when the port cannot be had.
    int bind();
    // Serves until stop(); call after bind().
    void run();
    void stop();

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Back to the seeded state: data, faults, scripted answers, received operations, codes.
    void reset();

  private:
    void install();

    Options options_;
    Clock clock_;
    WorldGuard world_;
    OAuthService oauth_;
    ApplyService apply_;
    AdminApi admin_;
    FaultPlan faults_;
    httplib::Server server_;
    int port_ = -1;
};

}  // namespace sim
