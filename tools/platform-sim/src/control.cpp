/*
 * Registers the HTTP routes under /__sim/ that inspect and steer the running simulator: its rows,
 * sign-in user, tokens, faults, scripted answers and clock. The handlers share one ControlDeps and
 * reach the world through its guard, mostly copying what they need under the lock and answering
 * afterwards. Routes that take a body go through withBody, which hands them a JSON object, and
 * refuse bad values before changing anything. Row edits pass through mutate, which ends in the
 * world's put or remove and reports the resulting version.
 */
#include "control.h"

#include "admin_api.h"
#include "http_util.h"
#include "seed.h"

namespace sim {

namespace {

// A value of the wrong type is treated as absent and gives the default, without an error. An empty
// string that was sent is returned as such, not replaced by the default.
std::string str(const json& body, const char* key, const std::string& def = "") {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : def;
}

// Only JSON integers count: 2.0 or "2" gives the default.
int integer(const json& body, const char* key, int def) {
    auto it = body.find(key);
    return it != body.end() && it->is_number_integer() ? it->get<int>() : def;
}

// Runs a handler with the JSON object body (an empty body counts as {}).
template <class F>
auto withBody(F f) {
    // The handler is copied into the returned function because the route lives on after this call.
    // Invalid JSON, or valid JSON such as an array, is answered with 400 and the handler does not
    // run.
    return [f](const httplib::Request& req, httplib::Response& res) {
        json body = json::object();
        if (!req.body.empty()) {
            auto parsed = parseJsonBody(req);
            if (!parsed || !parsed->is_object()) {
                sendError(res, 400, "invalid_json", "The body must be a JSON object.");
                return;
            }
            body = *parsed;
        }
        f(req, res, body);
    };
}

// Used when a create brings no id. The last return also covers every name not listed, so a new
// kind of entity needs its own line or its ids will look like those of orders.
const char* idPrefix(const std::string& entity) {
    if (entity == "companies") return "cmp";
    if (entity == "users") return "usr";
    if (entity == "shops") return "shp";
    if (entity == "treasury_accounts") return "tra";
    if (entity == "taxes") return "tax";
    if (entity == "discounts") return "dsc";
    if (entity == "collections") return "col";
    if (entity == "products") return "prd";
    if (entity == "customers") return "cus";
    return "ord";
}

// Must run with the world locked, and writes the response itself. An update edits a copy of the
// row, stored only by put at the end, so a refused request leaves the world as it was. Without an
// op, the request is an update.
void mutate(World& w, const json& body, httplib::Response& res) {
    const std::string company = str(body, "company_id", kDemoCompanyId);
    const std::string entity = str(body, "entity");
    const std::string op = str(body, "op", "update");
    std::string id = str(body, "id");
    // The code below reads the company's version through this pointer, so an unknown id has to
    // stop here.
    if (!w.company(company)) {
        sendError(res, 404, "not_found", "Unknown company.");
        return;
    }
    if (!isFeedEntity(entity)) {
        sendError(res, 400, "invalid_entity", "Unknown entity: " + entity + ".");
        return;
    }
    // Read once, so that created_at, updated_at and the media time of one change are equal.
    const int64_t now = w.nowMs();
    if (op == "delete") {
        if (!w.remove(company, entity, id)) {
            sendError(res, 404, "not_found", "No live row with that id.");
            return;
        }
        // The version is read after the removal, so it includes it.
        sendJson(res, 200, {{"entity_id", id}, {"version", w.company(company)->version}});
        return;
    }
    json row;
    if (op == "create") {
        if (!body.contains("snapshot") || !body["snapshot"].is_object()) {
            sendError(res, 400, "invalid_request", "A create needs a snapshot object.");
            return;
        }
        row = body["snapshot"];
        // A string id in the snapshot is kept; a missing one, or one of another type, is replaced
        // by a new id.
        if (!row.contains("id") || !row["id"].is_string()) row["id"] = w.newId(idPrefix(entity));
        // A companies row is itself the company, so it gets no company_id. Other rows get one only
        // if the snapshot has none.
        if (entity != "companies" && !row.contains("company_id")) row["company_id"] = company;
        // Replaces a created_at sent in the snapshot.
        row["created_at"] = now;
    } else if (op == "update") {
        auto current = w.get(company, entity, id);
        if (!current) {
            sendError(res, 404, "not_found", "No live row with that id.");
            return;
        }
        row = *current;
        // Each key replaces the whole value at the top level: a nested object is not merged, and
        // null is stored as null instead of removing the key.
        if (body.contains("set") && body["set"].is_object())
            for (const auto& [k, v] : body["set"].items()) row[k] = v;
        // Here variants is an object keyed by variant id: {"v1": {"price": 5}} changes the price
        // of v1 and leaves its other fields and the other variants alone. Ids that match no
        // variant are ignored. This comes after set, so it also applies to variants set has just
        // replaced.
        if (entity == "products" && body.contains("variants") && body["variants"].is_object()) {
            for (json& v : row["variants"]) {
                auto patch = body["variants"].find(v.value("id", ""));
                if (patch != body["variants"].end() && patch->is_object())
                    for (const auto& [k, val] : patch->items()) v[k] = val;
            }
        }
        if (entity == "products" && body.value("bump_image", false)) {
            auto media = w.media.find("products/" + id);
            if (media != w.media.end()) {
                // The stored media is changed before mediaEntry is called, so the entry is built
                // from the new state. A product without stored media keeps its row's medias
                // unchanged.
                media->second.version++;
                media->second.updatedAt = now;
                row["medias"] = json::array({mediaEntry(w, "products", id)});
            }
        }
    } else {
        sendError(res, 400, "invalid_request", "op must be create, update or delete.");
        return;
    }
    // Set last, so it wins over an updated_at sent in the snapshot or in set.
    row["updated_at"] = now;
    const int64_t version = w.put(company, entity, row);
    sendJson(res, 200, {{"entity_id", row["id"]}, {"version", version}});
}

}  // namespace

// Reads only the tables and the counters kept on the rows, with no snapshot parsed, so it stays
// cheap on large data. It must be called with the world locked.
json seedCounts(const World& world) {
    json out = json::object();
    for (const std::string& id : world.companyIds()) {
        const Company* c = world.company(id);
        json entities = json::object();
        for (const std::string& name : feedEntities())
            entities[name] = c->tables.at(name).rows.size();
        size_t variants = 0, lines = 0;
        // The same counter holds variants on a product row and lines on an order row: products
        // with 2 and 3 variants add up to 5.
        for (const auto& [pid, row] : c->tables.at("products").rows) variants += row.children;
        for (const auto& [oid, row] : c->tables.at("orders").rows) lines += row.children;
        out[id] = {{"entities", entities},
                   {"variants", variants},
                   {"order_lines", lines},
                   {"version", c->version}};
    }
    return out;
}

void registerControl(httplib::Server& server, ControlDeps d) {
    // Each handler keeps a copy of this pointer, so the dependencies live as long as the routes
    // do.
    auto deps = std::make_shared<ControlDeps>(std::move(d));
    // Touches no shared state, so it can answer while another handler holds the world.
    server.Get("/__sim/health", [](const auto&, auto& res) { sendJson(res, 200, {{"ok", true}}); });

    server.Get("/__sim/info", [deps](const auto&, auto& res) {
        // Only the world's part is gathered under the lock; the other services are asked
        // afterwards. A login whose user row is gone is still listed, with a null name and email.
        json info = deps->world.with([&](World& w) {
            json users = json::array();
            for (const LoginUser& u : w.logins) {
                auto row = w.get(u.companyId, "users", u.userId);
                users.push_back({{"user_id", u.userId},
                                 {"company_id", u.companyId},
                                 {"name", row ? (*row)["name"] : json()},
                                 {"email", row ? (*row)["email"] : json()}});
            }
            return json{{"users", users},
                        {"default_user_id", w.defaultLoginUserId},
                        {"companies", w.companyIds()}};
        });
        info["base_url"] = deps->baseUrl();
        info["clients"] = deps->oauth.clientIds();
        info["redirect_uri"] = kLoopbackRedirectUri;
        info["auto_approve"] = deps->options.autoApprove;
        info["strict_apply"] = deps->apply.strict();
        sendJson(res, 200, info);
    });

    server.Get("/__sim/counts", [deps](const auto&, auto& res) {
        sendJson(res, 200, deps->world.with([](World& w) { return seedCounts(w); }));
    });

    server.Post("/__sim/reset", [deps](const auto&, auto& res) {
        // Runs to its end before the answer, so a client that waits for ok can rely on the reset
        // having been done.
        deps->reset();
        sendJson(res, 200, {{"ok", true}});
    });

    server.Post("/__sim/login-as", withBody([deps](const auto&, auto& res, const json& body) {
                    const std::string userId = str(body, "user_id");
                    // Only a user in the login list can become the default. With an unknown id the
                    // former default stays and the answer is 404.
                    bool ok = deps->world.with([&](World& w) {
                        for (const LoginUser& u : w.logins)
                            if (u.userId == userId) {
                                w.defaultLoginUserId = userId;
                                return true;
                            }
                        return false;
                    });
                    if (!ok)
                        return sendError(res, 404, "not_found",
                                         "No user who can sign in has that id.");
                    sendJson(res, 200, {{"default_user_id", userId}});
                }));

    server.Post(
        "/__sim/tokens", withBody([deps](const auto&, auto& res, const json& body) {
            const std::string kind = str(body, "kind", "access");
            std::string userId = str(body, "user_id");
            // The company is looked up from the login, not taken from the request. The lambda also
            // fills in userId when none was given, so the grant and the answer name the actual
            // user. An empty result means no such login.
            std::string companyId = deps->world.with([&](World& w) {
                if (userId.empty()) userId = w.defaultLoginUserId;
                for (const LoginUser& u : w.logins)
                    if (u.userId == userId) return u.companyId;
                return std::string();
            });
            if (companyId.empty())
                return sendError(res, 404, "not_found", "No user who can sign in has that id.");
            if (kind != "access" && kind != "embed")
                return sendError(res, 400, "invalid_request", "kind must be access or embed.");
            std::string token = deps->oauth.grant(
                kind == "access" ? TokenKind::Access : TokenKind::Embed, userId, companyId);
            sendJson(res, 200,
                     {{"access_token", token}, {"company_id", companyId}, {"user_id", userId}});
        }));

    server.Post("/__sim/mutate", withBody([deps](const auto&, auto& res, const json& body) {
                    // The whole edit, from reading the row to storing it, happens under one lock,
                    // so no other change can slip in between.
                    deps->world.with([&](World& w) { mutate(w, body, res); });
                }));

    // The segments are company, entity and id, in that order, and none may contain a slash.
    server.Get(R"(/__sim/entities/([^/]+)/([^/]+)/([^/]+))", [deps](const auto& req, auto& res) {
        auto row = deps->world.with(
            [&](World& w) { return w.get(req.matches[1], req.matches[2], req.matches[3]); });
        if (!row) return sendError(res, 404, "not_found", "No live row with that id.");
        sendJson(res, 200, *row);
    });

    server.Post(
        "/__sim/faults", withBody([deps](const auto&, auto& res, const json& body) {
            FaultRule rule;
            rule.path = str(body, "path");
            rule.method = str(body, "method");
            // With only a path given, the rule covers one request, skips none and has status 503.
            rule.remaining = integer(body, "count", 1);
            rule.skip = integer(body, "skip", 0);
            rule.status = integer(body, "status", 503);
            rule.drop = body.value("drop", false);
            rule.stall = body.value("stall", false);
            rule.after = body.value("after", false);
            // Checked before the rule is added, so a refused one has no effect. A count of the
            // wrong type does not fail here: "3" has already become the default 1.
            if (rule.path.empty() || rule.remaining < 1 || rule.skip < 0 || rule.status < 400 ||
                rule.status > 599)
                return sendError(res, 400, "invalid_request",
                                 "Need a path, a count ≥ 1, a skip ≥ 0 and a status 400–599.");
            deps->faults.addFault(rule);
            sendJson(res, 200, {{"ok", true}});
        }));
    server.Post("/__sim/latency", withBody([deps](const auto&, auto& res, const json& body) {
                    LatencyRule rule{str(body, "path"), integer(body, "ms", 0)};
                    // Unlike a fault, a delay is accepted without a path. The upper bound is one
                    // minute.
                    if (rule.ms < 0 || rule.ms > 60000)
                        return sendError(res, 400, "invalid_request",
                                         "ms must be between 0 and 60000.");
                    deps->faults.addLatency(rule);
                    sendJson(res, 200, {{"ok", true}});
                }));
    server.Delete("/__sim/faults", [deps](const auto&, auto& res) {
        deps->faults.clear();
        sendJson(res, 200, {{"ok", true}});
    });

    server.Post("/__sim/revoke-tokens", withBody([deps](const auto&, auto& res, const json& body) {
                    const std::string kind = str(body, "kind", "all");
                    // Left unset for "all". A misspelt kind is refused, as it would otherwise
                    // revoke every kind.
                    std::optional<TokenKind> k;
                    if (kind == "access")
                        k = TokenKind::Access;
                    else if (kind == "embed")
                        k = TokenKind::Embed;
                    else if (kind != "all")
                        return sendError(res, 400, "invalid_request",
                                         "kind must be access, embed or all.");
                    sendJson(res, 200, {{"revoked", deps->oauth.revoke(k, str(body, "user_id"))}});
                }));

    server.Get("/__sim/operations", [deps](const auto&, auto& res) {
        json ops = deps->world.with([](World& w) {
            // Copies the operations while the world is locked, so later arrivals cannot alter the
            // list being sent.
            return json(
                std::vector<json>(w.receivedOperations.begin(), w.receivedOperations.end()));
        });
        sendJson(res, 200, {{"operations", ops}});
    });
    server.Delete("/__sim/operations", [deps](const auto&, auto& res) {
        deps->world.with([](World& w) { w.receivedOperations.clear(); });
        sendJson(res, 200, {{"ok", true}});
    });

    server.Post(
        "/__sim/apply-script", withBody([deps](const auto&, auto& res, const json& body) {
            // The values follow the field order of ScriptedOutcome. Comparing replays with JSON
            // true makes 1 or "yes" count as false, where reading it as a bool would throw.
            ScriptedOutcome o{str(body, "entity"), integer(body, "count", 1),
                              str(body, "kind", "reject"), str(body, "text"),
                              body.value("replays", json(false)) == json(true)};
            // An empty entity is accepted, because it stands for any entity. An empty text passes
            // too.
            if ((o.kind != "reject" && o.kind != "conflict" && o.kind != "omit") || o.remaining < 1)
                return sendError(res, 400, "invalid_request",
                                 "kind must be reject, conflict or omit.");
            deps->apply.script(o);
            sendJson(res, 200, {{"ok", true}});
        }));
    // Until the next reset, which goes back to the command line's choice.
    server.Post("/__sim/apply-mode", withBody([deps](const auto&, auto& res, const json& body) {
                    auto it = body.find("strict");
                    // There is no default here: an empty body is refused instead of silently
                    // switching the mode.
                    if (it == body.end() || !it->is_boolean())
                        return sendError(res, 400, "invalid_request", "strict must be a boolean.");
                    deps->apply.setStrict(it->get<bool>());
                    sendJson(res, 200, {{"strict", deps->apply.strict()}});
                }));
    server.Delete("/__sim/apply-script", [deps](const auto&, auto& res) {
        deps->apply.clearScripts();
        sendJson(res, 200, {{"ok", true}});
    });

    server.Post(
        "/__sim/clock", withBody([deps](const auto&, auto& res, const json& body) {
            // Widened before multiplying, because 3,000,000 seconds make 3,000,000,000
            // milliseconds, more than a 32-bit int holds. Without advance_seconds the clock stays
            // put and the answer just tells the time.
            deps->clock.advance(static_cast<int64_t>(integer(body, "advance_seconds", 0)) * 1000);
            sendJson(res, 200, {{"now", deps->clock.nowMs()}});
        }));

    server.Get("/__sim/cash-sessions", [deps](const auto&, auto& res) {
        json list = deps->world.with([](World& w) {
            json out = json::array();
            for (const CashSession& s : w.cashSessions) {
                json j = sessionJson(w, s);
                // The list mixes the sessions of all companies, so each entry is marked with its
                // own.
                j["company_id"] = s.companyId;
                out.push_back(j);
            }
            return out;
        });
        sendJson(res, 200, {{"data", list}});
    });
}

}  // namespace sim
