/*
 * Runs the simulated platform as one HTTP server on 127.0.0.1. The constructor wires handlers and
 * routes, bind() takes the port and builds the seeded world, run() serves, and stop() ends
 * serving. A request first passes the pre-routing handler, which answers preflights and applies
 * injected faults, and only then reaches its route. The services and routes share one WorldGuard,
 * so reset() can swap in a new world while requests are being served.
 */
#include "simulator.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "backoffice.h"
#include "control.h"
#include "http_util.h"
#include "images.h"
#include "releases.h"
#include "seed.h"
#include "sync_feed.h"

namespace sim {

namespace {

// Statuses outside the list fall into two groups: 503 gives "server_error", 409 gives
// "request_failed".
std::string errorCodeFor(int status) {
    switch (status) {
        case 400:
            return "invalid_request";
        case 401:
            return "unauthorized";
        case 403:
            return "forbidden";
        case 404:
            return "not_found";
        case 405:
            return "method_not_allowed";
        case 413:
            return "payload_too_large";
        default:
            return status >= 500 ? "server_error" : "request_failed";
    }
}

// Server worker threads log at the same time; the one static mutex keeps their lines whole, and
// the flush makes each line visible at once.
void logLine(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

// Members initialise in the header's order, so options_ and clock_ are ready before the members
// built from them. The initialisers read options_, because the parameter has been moved from. The
// world starts empty: its seed needs the port, which bind() finds out.
Simulator::Simulator(Options options)
    : options_(std::move(options)),
      world_(std::make_unique<World>(clock_)),
      oauth_(world_, clock_, options_.autoApprove, options_.extraClientIds),
      apply_(world_, oauth_, options_.strictApply),
      admin_(world_, oauth_, options_.approvalThreshold) {
    install();
}

Simulator::~Simulator() { stop(); }

int Simulator::bind() {
    if (options_.port == 0) {
        port_ = server_.bind_to_any_port("127.0.0.1");
    } else {
        port_ = server_.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
    }
    // Covers both branches above, so a failed bind never seeds a world.
    if (port_ <= 0) return -1;
    // Seeding comes after binding because baseUrl() contains the real port, which for a configured
    // port of 0 is known only now.
    world_.replace(buildWorld(clock_, options_.sizes, baseUrl()));
    return port_;
}

void Simulator::run() { server_.listen_after_bind(); }

void Simulator::stop() {
    // Stalled requests hold worker threads, which the server joins when it stops.
    faults_.clear();
    if (server_.is_running()) server_.stop();
}

// The new world is built before the guard's lock is taken, so requests keep using the old one
// meanwhile; the swap waits for a running `with` to finish. Clearing the faults also releases
// requests that are stalled on them.
void Simulator::reset() {
    world_.replace(buildWorld(clock_, options_.sizes, baseUrl()));
    faults_.clear();
    apply_.clearScripts();
    apply_.setStrict(options_.strictApply);
    oauth_.forgetCodes();
}

// Called once, from the constructor. The lambdas capture `this`, so they rely on the object
// staying at its address.
void Simulator::install() {
    // 16 MiB, or 16,777,216 bytes. The library refuses a larger body with 413, which the error
    // handler below turns into "payload_too_large".
    server_.set_payload_max_length(16 * 1024 * 1024);
    server_.set_read_timeout(10);
    server_.set_write_timeout(10);
    server_.set_default_headers({{"Access-Control-Allow-Origin", "*"}});

    // Handled ends the request here, Unhandled lets it go on to the routes. Preflights come first,
    // so they never reach the fault plan.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "OPTIONS") {
            // The web view calls the API from its own origin with bearer headers: preflight.
            res.status = 204;
            res.set_header("Access-Control-Allow-Methods",
                           "GET, POST, PUT, PATCH, DELETE, OPTIONS");
            res.set_header("Access-Control-Allow-Headers",
                           "Authorization, Accept, Content-Type, X-Company, X-Device-Id, X-Shop");
            res.set_header("Access-Control-Allow-Private-Network", "true");
            res.set_header("Access-Control-Max-Age", "600");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Control routes are exempt from faults; otherwise a fault matching every path would also
        // block the request that clears it.
        if (req.path.rfind("/__sim/", 0) == 0) return httplib::Server::HandlerResponse::Unhandled;
        // The delay is independent of the fault: with a delay of 200 and no fault, the request
        // waits 200 ms and is then served normally. The sleep occupies a worker thread.
        FaultPlan::Decision d = faults_.decide(req.method, req.path);
        if (d.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(d.delayMs));
        if (!d.fault) return httplib::Server::HandlerResponse::Unhandled;
        if (d.fault->stall) {
            // Accepted and never answered, until the faults are cleared; then dropped.
            faults_.waitForClear(std::chrono::seconds(kMaxStallSeconds));
            if (!options_.quiet) logLine(req.method + " " + req.path + " stalled, then dropped");
            dropConnection(req);
            res.status = 500;
            return httplib::Server::HandlerResponse::Handled;
        }
        if (d.fault->drop) {
            if (!options_.quiet) logLine(req.method + " " + req.path + " dropped");
            dropConnection(req);
            res.status = 500;
            return httplib::Server::HandlerResponse::Handled;
        }
        sendError(res, d.fault->status, "simulated_failure", "Failure injected by the simulator.");
        // Answered before the request's body was read: on a kept-alive connection the unread
        // body would be taken for the next request (a 414 to the client's next call).
        res.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
    });

    // The gate returns true when the answer must be withheld. It imitates an answer lost after the
    // work was done, so the client cannot tell whether its operation took effect. Rules that
    // neither stall nor drop have no effect here.
    apply_.setAnswerGate([this](const httplib::Request& req) {
        std::optional<FaultRule> rule = faults_.decideAfter(req.method, req.path);
        if (!rule || !(rule->stall || rule->drop)) return false;
        if (rule->stall) faults_.waitForClear(std::chrono::seconds(kMaxStallSeconds));
        if (!options_.quiet) logLine(req.method + " " + req.path + " applied, answer dropped");
        dropConnection(req);
        return true;
    });

    // Fills in only errors that have no body, such as a 404 for an unmatched path; answers already
    // written by sendError keep their own code and message.
    server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty() && res.status != 204 && res.status >= 400)
            sendError(res, res.status, errorCodeFor(res.status),
                      "The request could not be served.");
    });

    server_.set_exception_handler(
        [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "unknown error";
            try {
                // Rethrowing is how the message is read from an exception_ptr; anything not
                // derived from std::exception stays "unknown error". The detail goes to the log,
                // even in quiet mode, while the client gets a fixed text.
                if (ep) std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            logLine("error while serving " + req.method + " " + req.path + ": " + what);
            sendError(res, 500, "server_error", "The simulator failed to serve this request.");
        });

    if (!options_.quiet) {
        // Paths only: queries carry codes and tokens, which never reach the log.
        server_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            logLine(req.method + " " + req.path + " " + std::to_string(res.status));
        });
    }

    oauth_.registerRoutes(server_);
    registerSyncFeed(server_, world_, oauth_);
    apply_.registerRoutes(server_);
    admin_.registerRoutes(server_);
    registerBackOffice(server_, world_, oauth_);
    registerImages(server_, world_);
    registerReleases(server_, options_.releasesDir);
    // The base URL is passed as a callback because routes are registered before bind() has set the
    // port.
    registerControl(server_, ControlDeps{world_, oauth_, apply_, faults_, clock_, options_,
                                         [this] { reset(); }, [this] { return baseUrl(); }});
}

}  // namespace sim
