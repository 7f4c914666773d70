/*
 * Answers the simulator's admin routes for cash register sessions, cash denominations and
 * customers. Each handler authenticates first; when that fails the error response is already
 * written and the handler just returns. Handlers that read or change the shared world do so inside
 * world_.with, where each refusal writes its response and leaves the lambda. A session starts as
 * open and is closed once, ending as closed or pending approval. Its expected balance is not
 * stored but summed from the payments whenever it is needed.
 */
#include "admin_api.h"

#include <algorithm>
#include <cmath>

#include "http_util.h"
#include "seed.h"

namespace sim {

namespace {

const std::string kPrefix = "/2023-11/admin";

// The message is the text for people and the code is the stable word for programs.
void adminError(httplib::Response& res, int status, const std::string& code,
                const std::string& message) {
    sendJson(res, status, {{"message", message}, {"error", code}});
}

// The keys are also the list that close() checks a reason against, so adding an entry here makes
// it acceptable there.
const json& differenceReasons() {
    static const json reasons = {{"none", "Aucun écart"},
                                 {"counting_error", "Erreur de comptage"},
                                 {"change_error", "Erreur de rendu de monnaie"},
                                 {"theft", "Vol ou perte"},
                                 {"other", "Autre"}};
    return reasons;
}

// Folds ASCII letters only. The bytes of accented UTF-8 letters fall outside A to Z and pass
// unchanged, so "ÉTÉ" becomes "ÉtÉ".
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Keeps ASCII digits and drops the rest: "+12 34-5" gives "12345".
std::string digitsOf(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// A missing, null or non-string value becomes an empty string, so callers test for empty and no
// conversion throws.
std::string textOf(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// Validates cash count details against the known denominations; returns their total.
std::optional<double> countTotal(const json& details, const std::string& currency) {
    // No count at all is allowed and totals 0. Callers compare the total only when details is an
    // array, so this 0 is not held against the declared balance.
    if (details.is_null()) return 0.0;
    if (!details.is_array()) return std::nullopt;
    const json denoms = denominationsFor(currency);
    double total = 0;
    for (const json& d : details) {
        // The order of the tests matters: value() throws on anything but an object, and the
        // quantity is read as a number only after its type is known. A missing field comes back as
        // null and fails its type test.
        if (!d.is_object() || !d.value("denomination_id", json()).is_string() ||
            !d.value("quantity", json()).is_number() || d["quantity"].get<double>() < 0)
            return std::nullopt;
        auto it = std::find_if(denoms.begin(), denoms.end(),
                               [&](const json& x) { return x["id"] == d["denomination_id"]; });
        // One unknown denomination rejects the whole count, which also happens when a coin of
        // another currency is sent.
        if (it == denoms.end()) return std::nullopt;
        // In XAF, two notes of 5000 and three coins of 500 add up to 11,500.
        total += (*it)["value"].get<double>() * d["quantity"].get<double>();
    }
    return total;
}

// Adds to the opening balance the payments of the same company and account made from opening to
// closing, both moments included. While closedAt is 0 there is no upper limit. A start of 10,000
// with payments of 2,500 and 1,500 gives 14,000.
double expectedBalance(const World& w, const CashSession& s) {
    double expected = s.balanceStart;
    for (const Payment& p : w.payments) {
        if (p.companyId == s.companyId && p.treasuryAccountId == s.treasuryAccountId &&
            p.createdAt >= s.openedAt && (s.closedAt == 0 || p.createdAt <= s.closedAt))
            expected += p.amount;
    }
    return expected;
}

}  // namespace

// Codes are matched exactly, in capitals. Any other code leaves the list empty and returns an
// empty array, not an error.
json denominationsFor(const std::string& currencyCode) {
    struct D {
        double value;
        const char* type;
    };
    std::vector<D> list;
    std::string unit;
    if (currencyCode == "XAF" || currencyCode == "XOF") {
        // 500 is listed both as a note and as a coin, which is why the id built below ends with
        // the type.
        list = {{10000, "banknote"}, {5000, "banknote"}, {2000, "banknote"}, {1000, "banknote"},
                {500, "banknote"},   {500, "coin"},      {100, "coin"},      {50, "coin"},
                {25, "coin"},        {10, "coin"},       {5, "coin"}};
        unit = " FCFA";
    } else if (currencyCode == "EUR") {
        list = {{200, "banknote"}, {100, "banknote"}, {50, "banknote"}, {20, "banknote"},
                {10, "banknote"},  {5, "banknote"},   {2, "coin"},      {1, "coin"},
                {0.5, "coin"},     {0.2, "coin"},     {0.1, "coin"},    {0.05, "coin"},
                {0.02, "coin"},    {0.01, "coin"}};
        unit = " €";
    }
    json out = json::array();
    for (const D& d : list) {
        // Rounding gives a whole number of hundredths even where the value, such as 0.05, has no
        // exact binary form.
        long long cents = std::llround(d.value * 100);
        // Whole values print without decimals. For 0.05, cents is 5, 5 + 100 is "105", and
        // dropping the first digit leaves "05", so the label reads "0,05". The leading "0," is
        // fixed, so a fractional value must stay below 1.
        std::string label = cents % 100 == 0 ? std::to_string(cents / 100)
                                             : "0," + std::to_string(cents % 100 + 100).substr(1);
        // A 500 coin in XAF gets the id "den_xaf_50000_coin". countTotal() matches on this id, so
        // clients must send it back unchanged.
        out.push_back(
            {{"id", "den_" + lower(currencyCode) + "_" + std::to_string(cents) + "_" + d.type},
             {"value", d.value},
             {"type", d.type},
             {"currency_code", currencyCode},
             {"label", label + unit}});
    }
    return out;
}

json sessionJson(const World& w, const CashSession& s) {
    std::string openerName;
    // An opener who is not found in the company's users gives an empty name, and the session is
    // still shown.
    if (auto u = w.get(s.companyId, "users", s.openedBy)) openerName = u->value("name", "");
    // An unset amount becomes null, which keeps it apart from a real count of 0.
    auto opt = [](const std::optional<double>& v) { return v ? json(*v) : json(); };
    return {{"id", s.id},
            {"status", s.status},
            {"opened_at", isoTime(s.openedAt)},
            {"closed_at", s.closedAt ? json(isoTime(s.closedAt)) : json()},
            {"treasury_account_id", s.treasuryAccountId},
            {"treasury_account", {{"id", s.treasuryAccountId}, {"label", s.treasuryAccountLabel}}},
            {"balance_start", s.balanceStart},
            {"balance_expected", expectedBalance(w, s)},
            {"balance_counted", opt(s.balanceCounted)},
            {"difference", opt(s.difference)},
            {"difference_reason", s.differenceReason.empty() ? json() : json(s.differenceReason)},
            {"notes", s.notes.empty() ? json() : json(s.notes)},
            {"opened_by", {{"id", s.openedBy}, {"name", openerName}}},
            {"metadata", s.metadata},
            {"opening_details", s.openingDetails},
            {"closing_details", s.closingDetails}};
}

// The handlers keep a pointer to this object, so it must outlive the server's use of the routes.
void AdminApi::registerRoutes(httplib::Server& server) {
    auto bind = [this](void (AdminApi::*fn)(const httplib::Request&, httplib::Response&)) {
        return [this, fn](const httplib::Request& req, httplib::Response& res) {
            (this->*fn)(req, res);
        };
    };
    server.Get(kPrefix + "/cash-register-sessions/active", bind(&AdminApi::active));
    server.Get(kPrefix + "/cash-register-sessions/enums", bind(&AdminApi::enums));
    server.Get(kPrefix + "/cash-denominations", bind(&AdminApi::denominations));
    server.Post(kPrefix + "/cash-register-sessions", bind(&AdminApi::open));
    // The group takes one path segment, the session id, which close() reads as matches[1].
    server.Post(kPrefix + R"(/cash-register-sessions/([^/]+)/close)", bind(&AdminApi::close));
    server.Get(kPrefix + "/customers", bind(&AdminApi::customers));
}

// An empty result means that the response already holds the error, so callers must return without
// writing another.
std::optional<AdminApi::Caller> AdminApi::authenticate(const httplib::Request& req,
                                                       httplib::Response& res) const {
    // Only tokens of the Embed kind are accepted. The token is checked before the company, so a
    // bad token gives 401 whatever company is asked for.
    auto token = oauth_.check(bearerToken(req), TokenKind::Embed);
    if (!token) {
        adminError(res, 401, "unauthorized", "Non authentifié.");
        return std::nullopt;
    }
    auto company = requestCompany(req, *token);
    if (!company) {
        adminError(res, 403, "forbidden", "Accès refusé à cette entreprise.");
        return std::nullopt;
    }
    return Caller{token->userId, *company};
}

void AdminApi::active(const httplib::Request& req, httplib::Response& res) {
    auto caller = authenticate(req, res);
    if (!caller) return;
    json data = world_.with([&](World& w) {
        json out = json::array();
        // open() appends to the list, so walking it backwards puts the latest session first.
        for (auto it = w.cashSessions.rbegin(); it != w.cashSessions.rend(); ++it)
            if (it->companyId == caller->companyId && it->status == "open")
                out.push_back(sessionJson(w, *it));
        return out;
    });
    sendJson(res, 200, {{"data", data}});
}

void AdminApi::enums(const httplib::Request& req, httplib::Response& res) {
    if (!authenticate(req, res)) return;
    sendJson(res, 200,
             {{"difference_reasons", differenceReasons()},
              {"statuses",
               {{"open", "Ouverte"},
                {"closed", "Clôturée"},
                {"pending_approval", "En attente d'approbation"}}}});
}

void AdminApi::denominations(const httplib::Request& req, httplib::Response& res) {
    if (!authenticate(req, res)) return;
    const std::string currency = req.get_param_value("currency_code");
    // Only a missing or empty code is refused; an unknown one gets a 200 with an empty list.
    if (currency.empty()) {
        adminError(res, 400, "invalid_request", "Le paramètre currency_code est requis.");
        return;
    }
    sendJson(res, 200, {{"data", denominationsFor(currency)}});
}

void AdminApi::open(const httplib::Request& req, httplib::Response& res) {
    auto caller = authenticate(req, res);
    if (!caller) return;
    auto body = parseJsonBody(req);
    if (!body || !body->is_object()) {
        adminError(res, 400, "invalid_request", "Le corps de la requête doit être un objet JSON.");
        return;
    }
    // The search for an open session and the insertion must stay in this one call. If they were
    // split, two requests could each find the account free and both open it.
    world_.with([&](World& w) {
        const std::string accountId = textOf(body->value("treasury_account_id", json()));
        // The lookup is limited to the caller's company, so an account of another company is
        // reported as not found.
        auto account = accountId.empty() ? std::nullopt
                                         : w.get(caller->companyId, "treasury_accounts", accountId);
        if (!account) {
            adminError(res, 422, "validation_error", "Compte de trésorerie introuvable.");
            return;
        }
        // Any type that contains "cash" in any letter case passes, "CASH" and "petty_cash" alike.
        if (lower(textOf((*account)["type"])).find("cash") == std::string::npos) {
            adminError(res, 422, "validation_error", "Ce compte n'est pas un compte espèces.");
            return;
        }
        // An account has at most one open session. Sessions that are closed or pending approval do
        // not block a new one.
        for (const CashSession& s : w.cashSessions) {
            if (s.companyId == caller->companyId && s.treasuryAccountId == accountId &&
                s.status == "open") {
                adminError(res, 422, "validation_error",
                           "Une session de caisse est déjà ouverte sur ce compte.");
                return;
            }
        }
        const json start = body->value("balance_start", json());
        // The opening balance is required: when absent it is null, which is not a number. 0 is
        // accepted.
        if (!start.is_number() || start.get<double>() < 0) {
            adminError(res, 422, "validation_error", "Le fond de caisse est invalide.");
            return;
        }
        const json details = body->value("cash_count_details", json());
        auto total = countTotal(details, textOf((*account)["currency_code"]));
        if (!total) {
            adminError(res, 422, "validation_error", "Détail des coupures invalide.");
            return;
        }
        // The tolerance absorbs binary rounding, as in 0.1 + 0.2. An empty array is still a count
        // and totals 0, so it agrees only with a balance of 0.
        if (details.is_array() && std::fabs(*total - start.get<double>()) > 1e-6) {
            adminError(res, 422, "validation_error",
                       "Le fond de caisse ne correspond pas au détail des coupures.");
            return;
        }
        CashSession s;
        s.id = w.newId("crs");
        s.companyId = caller->companyId;
        s.treasuryAccountId = accountId;
        s.treasuryAccountLabel = textOf((*account)["label"]);
        s.status = "open";
        s.openedBy = caller->userId;
        s.openedAt = w.nowMs();
        s.balanceStart = start.get<double>();
        // Metadata of any other type is ignored without an error, and the session keeps its
        // default.
        if (body->value("metadata", json()).is_object()) s.metadata = (*body)["metadata"];
        if (details.is_array()) s.openingDetails = details;
        w.cashSessions.push_back(s);
        sendJson(res, 201, {{"session", sessionJson(w, s)}});
    });
}

void AdminApi::close(const httplib::Request& req, httplib::Response& res) {
    auto caller = authenticate(req, res);
    if (!caller) return;
    auto body = parseJsonBody(req);
    if (!body || !body->is_object()) {
        adminError(res, 400, "invalid_request", "Le corps de la requête doit être un objet JSON.");
        return;
    }
    const std::string id = req.matches[1];
    world_.with([&](World& w) {
        // Matching on the company too makes another company's session answer 404, just like an id
        // that does not exist.
        auto it = std::find_if(
            w.cashSessions.begin(), w.cashSessions.end(),
            [&](const CashSession& s) { return s.id == id && s.companyId == caller->companyId; });
        if (it == w.cashSessions.end()) {
            adminError(res, 404, "not_found", "Session de caisse introuvable.");
            return;
        }
        // A session pending approval is refused here as well, so its counted amount cannot be
        // replaced by a second close.
        if (it->status != "open") {
            adminError(res, 422, "validation_error", "Cette session de caisse est déjà clôturée.");
            return;
        }
        const json counted = body->value("balance_counted", json());
        if (!counted.is_number() || counted.get<double>() < 0) {
            adminError(res, 422, "validation_error", "Le montant compté est invalide.");
            return;
        }
        const json details = body->value("cash_count_details", json());
        auto account = w.get(caller->companyId, "treasury_accounts", it->treasuryAccountId);
        auto total = countTotal(details, account ? textOf((*account)["currency_code"]) : "");
        if (!total) {
            adminError(res, 422, "validation_error", "Détail des coupures invalide.");
            return;
        }
        // The same agreement as at opening, now between the count and the declared closing amount.
        if (details.is_array() && std::fabs(*total - counted.get<double>()) > 1e-6) {
            adminError(res, 422, "validation_error",
                       "Le montant compté ne correspond pas au détail des coupures.");
            return;
        }
        // Negative when money is missing: with 15,000 expected and 14,500 counted the difference
        // is -500.
        const double difference = counted.get<double>() - expectedBalance(w, *it);
        const std::string reason = textOf(body->value("difference_reason", json()));
        // "none" is in the list of reasons but does not explain a significant difference, so it is
        // refused along with empty and unknown ones. At or below the limit the reason is not
        // checked.
        if (std::fabs(difference) > kSignificantDifference &&
            (reason.empty() || reason == "none" || !differenceReasons().contains(reason))) {
            adminError(res, 422, "validation_error", "Indiquez la raison de l'écart.");
            return;
        }
        // A surplus counts as much as a shortage. A difference exactly at the threshold still
        // closes without approval.
        const bool approval = std::fabs(difference) > approvalThreshold_;
        // The session is changed only from here on, after the last check, so a refused close
        // leaves it open and untouched. Setting closedAt also ends the span of payments that
        // sessionJson() sums below.
        it->closedAt = w.nowMs();
        it->balanceCounted = counted.get<double>();
        it->difference = difference;
        it->differenceReason = reason;
        it->notes = textOf(body->value("notes", json()));
        if (details.is_array()) it->closingDetails = details;
        it->status = approval ? "pending_approval" : "closed";
        sendJson(res, 200, {{"session", sessionJson(w, *it)}, {"requires_approval", approval}});
    });
}

void AdminApi::customers(const httplib::Request& req, httplib::Response& res) {
    auto caller = authenticate(req, res);
    if (!caller) return;
    // An absent parameter takes the default, while one that is malformed or out of range gives an
    // empty result. per_page=101 is therefore refused with a 400 and not cut down to 100.
    auto intParam = [&](const char* name, long long def, long long min,
                        long long max) -> std::optional<long long> {
        if (!req.has_param(name)) return def;
        auto v = parseInteger(req.get_param_value(name));
        if (!v || *v < min || *v > max) return std::nullopt;
        return v;
    };
    auto page = intParam("page", 1, 1, 1000000);
    auto perPage = intParam("per_page", 15, 1, 100);
    if (!page || !perPage) {
        adminError(res, 400, "invalid_request", "Pagination invalide.");
        return;
    }
    static const std::vector<std::string> sortable = {
        "first_name", "last_name", "name", "phone", "email", "orders_count", "created_at"};
    std::vector<std::pair<std::string, bool>> sort;  // key, descending
    const std::string sortText = req.get_param_value("sort");
    // "-created_at,name" becomes created_at descending, then name ascending. Because start may
    // equal the size, a trailing comma as in "name," yields one more, empty key, which is refused
    // as invalid.
    for (size_t start = 0; !sortText.empty() && start <= sortText.size();) {
        size_t end = sortText.find(',', start);
        if (end == std::string::npos) end = sortText.size();
        std::string key = sortText.substr(start, end - start);
        bool desc = !key.empty() && key[0] == '-';
        if (desc) key.erase(0, 1);
        if (std::find(sortable.begin(), sortable.end(), key) == sortable.end()) {
            adminError(res, 400, "invalid_sort", "Tri invalide : " + key + ".");
            return;
        }
        sort.emplace_back(key, desc);
        start = end + 1;
    }
    const std::string query = lower(req.get_param_value("filter[search]"));
    const std::string queryDigits = digitsOf(query);
    // True when the query holds only digits and spaces: "06 12" has 5 characters, 1 space and 4
    // digits, while "+237" fails on its plus sign. Spaces alone pass too, so the filter below also
    // requires some digits; searching for an empty string would match every row.
    const bool digitQuery =
        !query.empty() &&
        queryDigits.size() == query.size() - std::count(query.begin(), query.end(), ' ');

    json body = world_.with([&](World& w) {
        const Company* company = w.company(caller->companyId);
        std::vector<json> found;
        for (const Row* row : w.rows(caller->companyId, "customers")) {
            // A row stays if it contains the query as typed or, for a number, its digits without
            // the spaces, so "06 12" also finds "0612". The query is already in lower case, so its
            // letters match only lower-case search text.
            if (!query.empty() && row->searchText.find(query) == std::string::npos &&
                !(digitQuery && !queryDigits.empty() &&
                  row->searchText.find(queryDigits) != std::string::npos))
                continue;
            json c = json::parse(*row->snapshot);
            auto count = company->customerOrders.find(textOf(c["id"]));
            // Set before the sort because orders_count is one of the sortable keys. A customer
            // without an entry gets 0.
            c["orders_count"] = count == company->customerOrders.end() ? 0 : count->second;
            found.push_back(std::move(c));
        }
        // A stable sort leaves customers that tie on all keys, or a request without keys, in the
        // order of the world's rows, which keeps pages consistent with each other.
        std::stable_sort(found.begin(), found.end(), [&](const json& a, const json& b) {
            // A later key counts only when the earlier ones tie. The null tests return before desc
            // is read, so missing values come last in descending order too.
            for (const auto& [key, desc] : sort) {
                const json x = a.value(key, json());
                const json y = b.value(key, json());
                if (x == y) continue;
                if (x.is_null()) return false;  // missing values last
                if (y.is_null()) return true;
                bool less = x.is_string() && y.is_string()
                                ? lower(x.get<std::string>()) < lower(y.get<std::string>())
                                : x < y;
                bool greater = x.is_string() && y.is_string()
                                   ? lower(y.get<std::string>()) < lower(x.get<std::string>())
                                   : y < x;
                // Reached by strings that differ only in case, such as "Bob" and "bob"; they count
                // as equal and the next key decides.
                if (!less && !greater) continue;
                return desc ? greater : less;
            }
            return false;
        });
        // Counted after the filter and before paging, so it covers all matches and not just this
        // page.
        const long long total = static_cast<long long>(found.size());
        json data = json::array();
        // Page 2 at 15 per page takes indexes 15 to 29. A page past the end returns an empty list,
        // not an error.
        for (long long i = (*page - 1) * *perPage; i < total && i < *page * *perPage; ++i)
            data.push_back(found[static_cast<size_t>(i)]);
        // last_page rounds up: 31 matches at 15 per page give (31 + 14) / 15 = 3. With no match
        // the division gives 0, which is raised to 1.
        return json{{"data", data},
                    {"meta",
                     {{"current_page", *page},
                      {"per_page", *perPage},
                      {"total", total},
                      {"last_page", std::max<long long>(1, (total + *perPage - 1) / *perPage)}}}};
    });
    sendJson(res, 200, body);
}

}  // namespace sim
