/*
 * Serves a company's change feed one page at a time. The route checks token, company and
 * parameters, then merges the logs of the requested entities by version until the limit is
 * reached. One cursor is enough for all entities because they draw on the same company version
 * sequence. The page is built as text under the world's lock and sent after the lock is released.
 */
#include "sync_feed.h"

#include <algorithm>

#include "http_util.h"

namespace sim {

namespace {

// The stored snapshot is already JSON, so it is pasted in without parsing. Only the entity id
// needs escaping; entity and operation names are fixed plain words. A deletion has no "snapshot"
// key at all.
void appendChange(std::string& out, const std::string& entity, const Change& c) {
    out += "{\"entity\":\"" + entity + "\",\"entity_id\":" + dumpJson(json(c.entityId)) +
           ",\"op_type\":\"" + opTypeName(c.op) +
           "\",\"changed_at\":" + std::to_string(c.changedAt) +
           ",\"version\":" + std::to_string(c.version);
    if (c.snapshot) {
        out += ",\"snapshot\":";
        out += *c.snapshot;
    }
    out += '}';
}

}  // namespace

// The company must exist and the entity names must be valid: the pointer is not checked, and at()
// throws on an unknown name. Example: products at versions 3 and 7, orders at 5, cursor 0 and
// limit 2 give changes 3 and 5, next_cursor "5" and has_more true.
std::string buildFeedPage(const World& world, const std::string& companyId, const FeedQuery& q) {
    const Company* company = world.company(companyId);
    // A read position in one entity's log, plus the JSON gathered for it so far. The pointers lead
    // into the query and the world, so neither may change while the page is built.
    struct Cursor {
        const std::string* entity;
        const std::vector<Change>* log;
        size_t next;
        std::string text;
    };
    std::vector<Cursor> cursors;
    for (const std::string& name : q.entities) {
        const EntityTable& t = company->tables.at(name);
        // Finds the first version strictly above the cursor: in a log of 3, 5, 7 with cursor 5 it
        // lands on 7.
        auto it = std::upper_bound(t.log.begin(), t.log.end(), q.after,
                                   [](int64_t v, const Change& c) { return v < c.version; });
        cursors.push_back({&name, &t.log, static_cast<size_t>(it - t.log.begin()), {}});
    }
    size_t taken = 0;
    int64_t last = q.after;
    while (taken < q.limit) {
        Cursor* best = nullptr;
        // Picks the lowest unread version across the logs. Versions are unique within a company,
        // so there are no ties.
        for (Cursor& c : cursors) {
            if (c.next < c.log->size() &&
                (!best || (*c.log)[c.next].version < (*best->log)[best->next].version))
                best = &c;
        }
        if (!best) break;
        const Change& change = (*best->log)[best->next++];
        if (!best->text.empty()) best->text += ',';
        appendChange(best->text, *best->entity, change);
        last = change.version;
        ++taken;
    }
    // This also decides the cursor. If the last change returned is 4 and the company is at 9, a
    // drained page answers 9, skipping versions that belong to entities not requested. The max
    // keeps the cursor from moving backwards.
    bool hasMore = false;
    for (const Cursor& c : cursors) hasMore = hasMore || c.next < c.log->size();
    // Once an entity is drained, nothing of it lies below the head: resume from there.
    const int64_t next = hasMore ? last : std::max(q.after, company->version);
    std::string out = "{\"changes\":{";
    // An entity without changes still appears, as an empty array.
    for (size_t i = 0; i < cursors.size(); ++i) {
        if (i) out += ',';
        out += "\"" + *cursors[i].entity + "\":[" + cursors[i].text + "]";
    }
    out += "},\"next_cursor\":\"" + std::to_string(next) +
           "\",\"has_more\":" + (hasMore ? "true" : "false") + "}";
    return out;
}

// The handler keeps references to the guard and the OAuth service, so both must outlive the
// server's use of the route.
void registerSyncFeed(httplib::Server& server, WorldGuard& world, const OAuthService& oauth) {
    server.Get("/oauth/connect/sync/changes", [&world, &oauth](const httplib::Request& req,
                                                               httplib::Response& res) {
        auto token = oauth.check(bearerToken(req), TokenKind::Access);
        if (!token) {
            sendError(res, 401, "unauthorized", "The access token is missing, expired or revoked.");
            return;
        }
        auto companyId = requestCompany(req, *token);
        if (!companyId) {
            sendError(res, 403, "forbidden", "This token gives no access to that company.");
            return;
        }
        FeedQuery q;
        const std::string entities = req.get_param_value("entities");
        if (entities.empty()) {
            q.entities = feedEntities();
        } else {
            size_t start = 0;
            // With `<=`, an empty last piece is tested too, so "orders," is refused. For "orders"
            // the end is 6, start becomes 7 and the loop stops.
            while (start <= entities.size()) {
                size_t end = entities.find(',', start);
                if (end == std::string::npos) end = entities.size();
                std::string name = entities.substr(start, end - start);
                if (!isFeedEntity(name)) {
                    sendError(res, 400, "invalid_entity", "Unknown entity: " + name + ".");
                    return;
                }
                // A repeated name would otherwise open two cursors on one log and return its
                // changes twice.
                if (std::find(q.entities.begin(), q.entities.end(), name) == q.entities.end())
                    q.entities.push_back(name);
                start = end + 1;
            }
        }
        // An empty cursor counts as none, and the feed starts from version 0.
        if (req.has_param("cursor") && !req.get_param_value("cursor").empty()) {
            auto v = parseInteger(req.get_param_value("cursor"));
            if (!v || *v < 0) {
                sendError(res, 400, "invalid_cursor", "The cursor is not one this server issued.");
                return;
            }
            q.after = *v;
        }
        if (req.has_param("limit")) {
            auto v = parseInteger(req.get_param_value("limit"));
            // A limit of at least 1 lets every page with more to come move the cursor forward.
            if (!v || *v < 1 || *v > 1000) {
                sendError(res, 400, "invalid_limit", "The limit must be between 1 and 1000.");
                return;
            }
            q.limit = static_cast<size_t>(*v);
        }
        // An empty string stands for an unknown company; a real page has at least its braces.
        std::string body = world.with([&](World& w) -> std::string {
            if (!w.company(*companyId)) return {};
            return buildFeedPage(w, *companyId, q);
        });
        if (body.empty()) {
            sendError(res, 403, "forbidden", "Unknown company.");
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(body, "application/json; charset=utf-8");
    });
}

}  // namespace sim
