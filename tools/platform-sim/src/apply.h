#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "oauth.h"
#include "world.h"

namespace sim {

// An answer the next matching operations get instead of being applied (control API).
struct ScriptedOutcome {
    std::string entity;  // empty: any entity
    int remaining = 1;
    std::string kind;  // "reject", "conflict" or "omit" (no answer at all)
    std::string text;  // rejection error or conflict reason
    // Only for an op_id applied before, in place of its replayed answer: a platform refusing a
    // repeated key (busy with it, or out of service) although it applied it the first time.
    bool replays = false;
};

// The push endpoint: applies outbox operations idempotently by op_id. An op_id is bound to its
// first application: repeated, it gets that application's answer again. A rejection or a
// conflict applies nothing and binds nothing, so the same op_id is judged afresh next time.
class ApplyService {
  public:
    ApplyService(WorldGuard& world, const OAuthService& oauth, bool strict = false)
        : world_(world), oauth_(oauth), strict_(strict) {}
    ApplyService(const ApplyService&) = delete;
    ApplyService& operator=(const ApplyService&) = delete;

    void registerRoutes(httplib::Server& server);
    void script(const ScriptedOutcome& outcome);
    void clearScripts();
    // Strict: operations are replayed by op_id only. Lenient (the default): a create sent
    // again under a new op_id also names the row its local id made the first time.
    void setStrict(bool strict) { strict_ = strict; }
    bool strict() const { return strict_; }
    // Asked once the operations are applied, before answering: true when the gate has dealt
    // with the connection itself (held or dropped the answer) and nothing is to be sent.
    void setAnswerGate(std::function<bool(const httplib::Request&)> gate) {
        answerGate_ = std::move(gate);
    }

    // Applies one operation (the world already locked). The answer is {"kind", "entry"} where
    // kind is "result", "conflict" or "omit".
    json applyOperation(World& world, const std::string& companyId, const json& op,
                        const std::string& deviceId);

  private:
    void handle(const httplib::Request& req, httplib::Response& res);
    bool takeScript(const std::string& entity, bool replay, ScriptedOutcome& out);

    WorldGuard& world_;
    const OAuthService& oauth_;
    std::mutex mutex_;
    std::vector<ScriptedOutcome> scripts_;
    std::atomic<bool> strict_;
    std::function<bool(const httplib::Request&)> answerGate_;
};

}  // namespace sim
