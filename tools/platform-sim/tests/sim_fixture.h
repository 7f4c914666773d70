/*
 * Runs the simulator on a thread inside the test process and talks to it over real HTTP. SetUp
 * lets a derived fixture adjust the options, then binds, starts the thread and polls the health
 * route; TearDown stops the server and joins the thread. The control and fetch helpers expect a
 * 200, while http() hands out the bare client for tests that want other statuses.
 */
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "simulator.h"

namespace simtest {

using json = nlohmann::json;

// A real simulator on a free loopback port, seeded afresh for each test.
class SimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::Options options;
        // Port 0 asks the system for a free port; the real number is known only after bind().
        options.port = 0;
        options.quiet = true;
        configure(options);
        server_ = std::make_unique<sim::Simulator>(options);
        ASSERT_GT(server_->bind(), 0);
        thread_ = std::thread([this] { server_->run(); });
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
        client_->set_connection_timeout(5);
        client_->set_read_timeout(10);
        // Bounded wait until the accept loop runs.
        for (int i = 0; i < 200 && !client_->Get("/__sim/health"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void TearDown() override {
        server_->stop();
        // If bind() fails, SetUp returns before starting the thread, yet TearDown still runs,
        // hence the joinable check.
        if (thread_.joinable()) thread_.join();
    }
    // Called before the simulator is built, so an override can still change any option.
    virtual void configure(sim::Options&) {}

    httplib::Client& http() { return *client_; }

    json control(const std::string& path, const json& body = json::object()) {
        auto res = client_->Post(path, body.dump(), "application/json");
        EXPECT_TRUE(res) << path;
        // Status 0 stands for a missing response, so the check fails with a message instead of
        // dereferencing null.
        EXPECT_EQ(res ? res->status : 0, 200) << path << " " << (res ? res->body : "");
        return res ? json::parse(res->body, nullptr, false) : json();
    }

    json fetch(const std::string& path) {
        auto res = client_->Get(path);
        EXPECT_TRUE(res);
        EXPECT_EQ(res ? res->status : 0, 200) << path;
        return res ? json::parse(res->body, nullptr, false) : json();
    }

    // An access (or embed) token for a demo user, granted through the control API.
    std::string token(const std::string& userId = "usr_1", const std::string& kind = "access") {
        return control("/__sim/tokens", {{"user_id", userId}, {"kind", kind}})["access_token"];
    }

    static httplib::Headers bearer(const std::string& token, const std::string& company = "") {
        httplib::Headers h = {{"Authorization", "Bearer " + token}};
        // An empty company leaves the header out altogether.
        if (!company.empty()) h.emplace("X-Company", company);
        return h;
    }

    // Does not check the status, so tests can read error bodies too.
    static json body(const httplib::Result& res) {
        return res ? json::parse(res->body, nullptr, false) : json();
    }

    std::unique_ptr<sim::Simulator> server_;
    std::thread thread_;
    std::unique_ptr<httplib::Client> client_;
};

}  // namespace simtest
