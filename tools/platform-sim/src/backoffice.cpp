/*
 * Answers GET requests for the back-office pages with HTML built on the server. A request must
 * carry an embed token, and the user and company found in it fill a PageContext. Then render
 * collects the page's rows from the world and document wraps them with styles, navigation and a
 * script, both inside one locked call, so a page shows a single state of the data. No session is
 * kept: shell, token and company_id travel in the query string of the links. The script reports
 * the page to a parent frame and accepts navigation messages from it.
 */
#include "backoffice.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "http_util.h"

namespace sim {

// One list drives the routes, the navigation menu in this order and the paths the page script
// accepts from the parent frame. A new entry gets all three at once, but render needs a branch for
// it too, or it shows the text of the expenses page.
const std::vector<std::pair<std::string, std::string>>& backOfficePages() {
    static const std::vector<std::pair<std::string, std::string>> pages = {
        {"/dashboard", "Tableau de bord"},
        {"/analytics", "Statistiques"},
        {"/orders", "Commandes"},
        {"/customers", "Clients"},
        {"/inbox", "Boîte de réception"},
        {"/marketing", "Marketing"},
        {"/products", "Produits"},
        {"/stocks", "Inventaire & Stock"},
        {"/bills", "Dépenses"},
        {"/accounting", "Comptabilité"},
        {"/settings", "Paramètres"},
        {"/profile", "Mon compte"}};
    return pages;
}

// Works on whole cents, with the sign set aside and put back at the end: 1234.5 becomes 123450
// cents, then 1234 and 50, and is shown as 1 234,5 before the currency.
std::string formatMoney(double amount, const std::string& currencyName) {
    const bool negative = amount < 0;
    // Rounding before the split lets a carry reach the whole part: 9.999 gives 1000 cents, hence
    // 10 with no decimals.
    long long cents = std::llround(std::fabs(amount) * 100);
    std::string whole = std::to_string(cents / 100);
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        // A separator goes before a digit when a multiple of three digits remains. In 12500 that
        // happens at i = 2, with three left, giving 12 and 500. The narrow no-break space keeps
        // the amount on one line.
        if (i && (whole.size() - i) % 3 == 0) grouped += "\u202f";
        grouped += whole[i];
    }
    if (cents % 100) {
        // Adding 100 keeps the leading zero: 5 cents become 105, then 05. For 50 cents the last
        // zero is dropped, leaving 5. Both digits cannot be zero here, because the condition above
        // excludes whole amounts.
        std::string frac = std::to_string(cents % 100 + 100).substr(1);
        if (frac.back() == '0') frac.pop_back();
        grouped += "," + frac;
    }
    return (negative ? "-" : "") + grouped + "\u00a0" + currencyName;
}

namespace {

// What a request settles before rendering. The user and company ids are copied from the checked
// token, so render can use them as lookup keys without checking access again.
struct PageContext {
    std::string path;
    std::string title;
    std::string query;  // shell, token and company_id, kept on every link
    // True when shell is exactly "embedded". The menu, heading and subtitle are then left out of
    // the body, and the parent frame gets the titles by message.
    bool embedded = false;
    std::string userId;
    std::string companyId;
};

// Null, booleans, arrays and objects give an empty string, so an absent value becomes a blank cell
// instead of an exception.
std::string text(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    return {};
}

// A number stored as a string also counts as 0, since only JSON numbers are read.
double number(const json& v) { return v.is_number() ? v.get<double>() : 0; }

// Takes milliseconds and prints in the time zone of the process. The longer format needs 16
// characters for a four-digit year, well within the buffer.
std::string localDate(int64_t ms, bool withTime = true) {
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[32];
    if (withTime)
        std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M", &tm);
    else
        std::strftime(buf, sizeof buf, "%d/%m/%Y", &tm);
    return buf;
}

// Midnight in the local zone, not UTC, so that the day limits agree with the dates localDate
// prints. mktime turns the local fields back into seconds.
int64_t startOfToday(int64_t nowMs) {
    std::time_t secs = static_cast<std::time_t>(nowMs / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

// Makes JSON fit to stand inside a script element. A title containing a closing script tag would
// otherwise end the element early; the escape is read back by JavaScript as the same character.
// Invalid UTF-8 is replaced, where the default dump would throw.
std::string scriptJson(const json& v) {
    std::string s = v.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '<') {
            out += "\\u003c";
        } else {
            out += s[i];
        }
    }
    return out;
}

// Escapes headers and cells itself, so callers pass plain text and markup in a cell would show as
// text. Row widths are not compared with the headers: each caller keeps its cells in header order.
// With no rows, the message replaces the whole table.
std::string table(const std::vector<std::string>& headers,
                  const std::vector<std::vector<std::string>>& rows, const std::string& empty) {
    if (rows.empty()) return "<p class=\"empty\">" + htmlEscape(empty) + "</p>";
    std::string html = "<table><thead><tr>";
    for (const auto& h : headers) html += "<th>" + htmlEscape(h) + "</th>";
    html += "</tr></thead><tbody>";
    for (const auto& r : rows) {
        html += "<tr>";
        for (const auto& cell : r) html += "<td>" + htmlEscape(cell) + "</td>";
        html += "</tr>";
    }
    return html + "</tbody></table>";
}

std::string card(const std::string& label, const std::string& value) {
    return "<div class=\"card\"><div class=\"label\">" + htmlEscape(label) +
           "</div><div class=\"value\">" + htmlEscape(value) + "</div></div>";
}

// The query already begins with a question mark, so path must not carry parameters of its own.
// Escaping covers the ampersands between parameters, which the browser turns back when it reads
// the attribute.
std::string link(const PageContext& ctx, const std::string& path, const std::string& label) {
    return "<a href=\"" + htmlEscape(path + ctx.query) + "\">" + htmlEscape(label) + "</a>";
}

// The two fields follow different rules: html is finished markup that document inserts as it is,
// so render must escape what it puts there, while subtitle is plain text that document escapes.
struct Content {
    std::string html;
    std::string subtitle;
};

// Newest orders first, unparsed: pages read only the few they show.
std::vector<const Row*> ordersNewestFirst(const World& w, const std::string& company) {
    // These pointers refer to rows owned by the world, so they may be used only while it stays
    // locked and unchanged. The stable sort keeps orders with the same creation time in the
    // sequence rows returned them.
    std::vector<const Row*> orders = w.rows(company, "orders");
    std::stable_sort(orders.begin(), orders.end(),
                     [](const Row* a, const Row* b) { return a->createdAt > b->createdAt; });
    return orders;
}

// Needs a snapshot to be present and throws on malformed JSON. Each call parses again, so callers
// keep the result in a local variable.
json parse(const Row* row) { return json::parse(*row->snapshot); }

// An unknown code is shown unchanged, so a new status stays visible before it has a translation.
std::string label(const std::string& code) {
    static const std::map<std::string, std::string> labels = {
        {"paid", "Payée"},
        {"partially_paid", "Partiellement payée"},
        {"pending", "En attente"},
        {"POS", "Caisse"},
        {"Online", "En ligne"}};
    auto it = labels.find(code);
    return it == labels.end() ? code : it->second;
}

// The seven cells follow orderHeaders in render, and a change to one needs the same change in the
// other. An order whose shop is unknown gets a blank shop cell.
std::vector<std::string> orderRow(const json& o, const std::string& currency,
                                  const std::map<std::string, std::string>& shops) {
    auto shop = shops.find(text(field(o, "shop_id")));
    return {text(field(o, "reference")),
            localDate(static_cast<int64_t>(number(field(o, "created_at")))),
            field(o, "customer_name").is_string() ? text(field(o, "customer_name"))
                                                  : "Client de passage",
            shop == shops.end() ? "" : shop->second,
            formatMoney(number(field(o, "amount")), currency),
            label(text(field(o, "billing_status"))),
            label(text(field(o, "source")))};
}

// Must run with the world locked, as it follows row pointers. The path picks the branch, and
// /bills is the one listed page that reaches the final else.
Content render(const World& w, const PageContext& ctx) {
    // A company is stored as a row under its own id, hence the id given twice. If the row is
    // absent, an empty object stands in and its texts come out blank.
    const json company = w.get(ctx.companyId, "companies", ctx.companyId).value_or(json::object());
    const std::string currency = text(field(company, "currency_name"));
    std::map<std::string, std::string> shops;
    for (const json& s : w.list(ctx.companyId, "shops"))
        shops[text(field(s, "id"))] = text(field(s, "name"));
    const std::vector<std::string> orderHeaders = {"Référence", "Date",     "Client", "Boutique",
                                                   "Total",     "Paiement", "Canal"};
    Content c;
    if (ctx.path == "/dashboard") {
        const int64_t today = startOfToday(w.nowMs());
        int count = 0, pos = 0;
        double total = 0;
        std::vector<std::vector<std::string>> rows;
        for (const Row* row : ordersNewestFirst(w, ctx.companyId)) {
            // The orders run from newest to oldest, so the first one before midnight ends the scan
            // and older snapshots are not parsed.
            if (row->createdAt < today) break;
            const json o = parse(row);
            if (text(field(o, "status")) == "cancelled") continue;
            ++count;
            total += number(field(o, "amount"));
            if (text(field(o, "source")) == "POS") ++pos;
            // Only the list stops at ten. The count and the total go on through the day, so twelve
            // sales show 12 on the card above ten rows.
            if (rows.size() < 10) rows.push_back(orderRow(o, currency, shops));
        }
        c.subtitle = text(field(company, "name")) + " · " + localDate(w.nowMs(), false);
        c.html = "<div class=\"cards\" id=\"today\">" +
                 card("Ventes du jour", std::to_string(count)) +
                 card("Chiffre d'affaires du jour", formatMoney(total, currency)) +
                 card("Ventes en caisse", std::to_string(pos)) +
                 "</div><h2>Dernières ventes du jour</h2>" +
                 table(orderHeaders, rows, "Aucune vente aujourd'hui.") + "<p>" +
                 link(ctx, "/orders", "Voir toutes les commandes") + "</p>";
    } else if (ctx.path == "/orders") {
        auto orders = ordersNewestFirst(w, ctx.companyId);
        std::vector<std::vector<std::string>> rows;
        // At most fifty snapshots are parsed, while the subtitle below counts all the orders.
        for (size_t i = 0; i < orders.size() && i < 50; ++i)
            rows.push_back(orderRow(parse(orders[i]), currency, shops));
        c.subtitle = std::to_string(orders.size()) + " commandes";
        c.html = table(orderHeaders, rows, "Aucune commande.");
    } else if (ctx.path == "/customers") {
        auto customers = w.rows(ctx.companyId, "customers");
        std::vector<std::vector<std::string>> rows;
        for (size_t i = 0; i < customers.size() && i < 50; ++i) {
            const json cu = parse(customers[i]);
            rows.push_back({field(cu, "name").is_string() ? text(field(cu, "name")) : "Client",
                            text(field(cu, "phone")), text(field(cu, "email")),
                            text(field(cu, "type"))});
        }
        c.subtitle = std::to_string(customers.size()) + " clients";
        c.html = table({"Nom", "Téléphone", "E-mail", "Type"}, rows, "Aucun client.");
    } else if (ctx.path == "/products" || ctx.path == "/stocks") {
        const bool stocks = ctx.path == "/stocks";
        std::vector<std::vector<std::string>> rows;
        size_t productCount = 0;
        // The table's own size gives the product total, which the rows below cannot because they
        // hold variants and stop at fifty.
        const EntityTable& t = w.company(ctx.companyId)->tables.at("products");
        productCount = t.rows.size();
        for (const Row* row : w.rows(ctx.companyId, "products")) {
            if (rows.size() >= 50) break;
            const json p = parse(row);
            for (const json& v : p.value("variants", json::array())) {
                // The limit is on variants, so it is tested here as well as in the outer loop:
                // with 49 rows filled, a product with three variants adds only one.
                if (rows.size() >= 50) break;
                const bool tracked = v.value("follow_stock", false);
                const double stock = number(field(v, "stock_quantity"));
                // The stock page keeps tracked variants at or below their alert level: with an
                // alert of 5, a stock of 5 is listed and 6 is not. An alert that is not a number
                // counts as 0, leaving only variants that have run out.
                if (stocks && (!tracked || stock > number(field(v, "quantity_alert")))) continue;
                std::string title = text(field(p, "title"));
                // The placeholder title adds nothing to the product's name, so it is left off; a
                // real one is joined with a dash, as in Shirt — Red.
                if (text(field(v, "title")) != "Default Title")
                    title += " — " + text(field(v, "title"));
                rows.push_back({title, text(field(v, "sku")), text(field(v, "barcode")),
                                formatMoney(number(field(v, "price")), currency),
                                tracked
                                    ? (stock <= 0 ? "Rupture" : text(field(v, "stock_quantity")))
                                    : "Non suivi"});
            }
        }
        c.subtitle = stocks ? "Articles en stock bas ou en rupture"
                            : std::to_string(productCount) + " produits";
        c.html = table({"Article", "SKU", "Code-barres", "Prix", "Stock"}, rows,
                       stocks ? "Aucun article en stock bas." : "Aucun produit.");
    } else if (ctx.path == "/analytics") {
        // Year-first keys make the map's text order the order of the days, oldest first. A day
        // without sales gets no row.
        std::map<std::string, std::pair<int, double>> days;
        // Six days before today's midnight, which with today makes seven: on the 10th the period
        // starts on the 4th.
        const int64_t since = startOfToday(w.nowMs()) - 6LL * 24 * 3600 * 1000;
        for (const Row* row : ordersNewestFirst(w, ctx.companyId)) {
            if (row->createdAt < since) break;
            const json o = parse(row);
            const int64_t at = row->createdAt;
            if (text(field(o, "status")) == "cancelled") continue;
            std::time_t secs = static_cast<std::time_t>(at / 1000);
            std::tm tm{};
            localtime_r(&secs, &tm);
            char key[16];
            std::strftime(key, sizeof key, "%Y-%m-%d", &tm);
            days[key].first++;
            days[key].second += number(field(o, "amount"));
        }
        std::vector<std::vector<std::string>> rows;
        for (const auto& [day, v] : days)
            rows.push_back({day, std::to_string(v.first), formatMoney(v.second, currency)});
        c.subtitle = "7 derniers jours";
        c.html =
            table({"Jour", "Ventes", "Chiffre d'affaires"}, rows, "Aucune vente sur la période.");
    } else if (ctx.path == "/marketing") {
        std::vector<std::vector<std::string>> rows;
        for (const json& d : w.list(ctx.companyId, "discounts"))
            rows.push_back({text(field(d, "code")), text(field(d, "title")),
                            text(field(d, "discount_type")), text(field(d, "discount_value")),
                            text(field(d, "public_status"))});
        c.html = table({"Code", "Titre", "Type", "Valeur", "Statut"}, rows, "Aucune remise.");
    } else if (ctx.path == "/accounting") {
        std::vector<std::vector<std::string>> rows;
        for (const json& a : w.list(ctx.companyId, "treasury_accounts")) {
            double received = 0;
            // The sum comes from the recorded payments, not from the orders. Payments of all
            // companies share one list, so the company is compared along with the account. An
            // account without payments shows 0.
            for (const Payment& p : w.payments)
                if (p.companyId == ctx.companyId && p.treasuryAccountId == text(field(a, "id")))
                    received += p.amount;
            rows.push_back({text(field(a, "label")), text(field(a, "type")),
                            text(field(a, "accounting_account_code")),
                            formatMoney(received, currency)});
        }
        c.html = table({"Compte", "Type", "Compte comptable", "Encaissé en caisse"}, rows,
                       "Aucun compte de trésorerie.");
    } else if (ctx.path == "/settings") {
        std::vector<std::vector<std::string>> rows;
        for (const json& s : w.list(ctx.companyId, "shops"))
            rows.push_back({text(field(s, "name")), text(field(s, "description")),
                            text(field(s, "currency_code"))});
        c.subtitle = text(field(company, "name"));
        c.html = "<h2>Entreprise</h2><p>" + htmlEscape(text(field(company, "name"))) + " — " +
                 htmlEscape(text(field(company, "description"))) + "</p><h2>Boutiques</h2>" +
                 table({"Boutique", "Adresse", "Devise"}, rows, "Aucune boutique.");
    } else if (ctx.path == "/profile") {
        // The user is the token's, never one named in the request. A missing row gives blank
        // cards.
        const json user = w.get(ctx.companyId, "users", ctx.userId).value_or(json::object());
        c.subtitle = text(field(user, "email"));
        c.html = "<div class=\"cards\">" + card("Nom", text(field(user, "name"))) +
                 card("E-mail", text(field(user, "email"))) +
                 card("Rôle", text(field(user, "role"))) + "</div>";
    } else if (ctx.path == "/inbox") {
        c.html = "<p class=\"empty\">Aucun message.</p>";
    } else {
        c.html = "<p class=\"empty\">Aucune dépense enregistrée.</p>";
    }
    return c;
}

// The message carries the titles in both modes, so a parent frame can show them itself. The script
// ignores messages that are not from its parent or that name a path outside the page list, and it
// keeps location.search when it moves, so the token follows to the next page.
std::string document(const PageContext& ctx, const Content& content) {
    json message = {
        {"source", "orbeka-embed"}, {"type", "page"}, {"path", ctx.path}, {"title", ctx.title}};
    if (!content.subtitle.empty()) message["subtitle"] = content.subtitle;
    json paths = json::array();
    for (const auto& [path, title] : backOfficePages()) paths.push_back(path);
    std::string nav;
    if (!ctx.embedded) {
        nav = "<nav>";
        for (const auto& [path, title] : backOfficePages()) nav += link(ctx, path, title);
        nav += "</nav>";
    }
    return "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>" +
           htmlEscape(ctx.title) +
           " | Orbeka</title><style>"
           "body{margin:0;font-family:system-ui,sans-serif;color:#0f172a;background:#fff;display:"
           "flex}"
           "nav{width:200px;background:#0f172a;min-height:100vh;padding:16px}"
           "nav a{display:block;color:#e2e8f0;padding:6px 0;text-decoration:none}"
           "main{flex:1;padding:24px}h1{font-size:22px;margin:0 0 4px}.sub{color:#64748b;margin:0 "
           "0 16px}"
           ".cards{display:flex;gap:12px;margin-bottom:16px}.card{border:1px solid "
           "#e2e8f0;border-radius:8px;"
           "padding:12px 16px}.card .label{color:#64748b;font-size:13px}.card "
           ".value{font-size:20px;"
           "font-weight:600}table{border-collapse:collapse;width:100%}th,td{text-align:left;"
           "padding:6px 8px;"
           "border-bottom:1px solid #e2e8f0;font-size:14px}.empty{color:#64748b}"
           "</style></head><body>" +
           nav + "<main>" + (ctx.embedded ? "" : "<h1>" + htmlEscape(ctx.title) + "</h1>") +
           (ctx.embedded || content.subtitle.empty()
                ? ""
                : "<p class=\"sub\">" + htmlEscape(content.subtitle) + "</p>") +
           content.html + "</main><script>(function(){var msg=" + scriptJson(message) +
           ";var pages=" + scriptJson(paths) +
           ";if(window.parent!==window){window.parent.postMessage(msg,'*');}"
           "window.addEventListener('message',function(e){if(e.source!==window.parent)return;"
           "var d=e.data;if(!d||d.type!=='orbeka:embed:navigate'||typeof d.path!=='string')return;"
           "if(pages.indexOf(d.path)<0)return;location.href=d.path+location.search;});})();"
           "</script></body></html>";
}

// Works without a PageContext, since it is used before one exists, and so offers no links. Here
// the parameter text hides the function of that name.
std::string errorPage(const std::string& title, const std::string& text) {
    return "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>" +
           htmlEscape(title) +
           " | Orbeka</title></head><body style=\"font-family:system-ui,"
           "sans-serif;padding:48px;color:#475569\"><h1 style=\"color:#0f172a\">" +
           htmlEscape(title) + "</h1><p>" + htmlEscape(text) + "</p></body></html>";
}

}  // namespace

// The handlers hold world and oauth by reference, so both must outlive the server. Path and title
// are copied into each handler.
void registerBackOffice(httplib::Server& server, WorldGuard& world, const OAuthService& oauth) {
    for (const auto& [path, title] : backOfficePages()) {
        server.Get(path, [&world, &oauth, path = path, title = title](const httplib::Request& req,
                                                                      httplib::Response& res) {
            // The token is checked as an embed token, so the kind asked for here must match the
            // one it was granted with.
            auto token = oauth.check(req.get_param_value("token"), TokenKind::Embed);
            if (!token) {
                sendHtml(
                    res, 401,
                    errorPage("Session expirée", "Reconnectez-vous depuis l'application Orbeka."));
                return;
            }
            const std::string companyId = req.get_param_value("company_id");
            // The parameter may be absent, but when given it must agree with the token. It is only
            // compared: the company shown is taken from the token.
            if (!companyId.empty() && companyId != token->companyId) {
                sendHtml(res, 403,
                         errorPage("Accès refusé", "Ce compte n'a pas accès à cette entreprise."));
                return;
            }
            PageContext ctx;
            ctx.path = path;
            ctx.title = title;
            ctx.embedded = req.get_param_value("shell") == "embedded";
            ctx.userId = token->userId;
            ctx.companyId = token->companyId;
            // Rebuilt from the token's company, so links carry company_id even when this request
            // left it out. Encoding keeps special characters in a value from splitting the query.
            ctx.query = "?shell=" + urlEncode(req.get_param_value("shell")) +
                        "&token=" + urlEncode(req.get_param_value("token")) +
                        "&company_id=" + urlEncode(token->companyId);
            // The HTML is complete when the lock is released, so sending it does not hold up other
            // users of the world.
            std::string html = world.with([&](World& w) { return document(ctx, render(w, ctx)); });
            // The token is in the address: no-store keeps the page out of caches, and no-referrer
            // keeps its address out of requests made from it.
            res.set_header("Cache-Control", "no-store");
            res.set_header("Referrer-Policy", "no-referrer");
            sendHtml(res, 200, html);
        });
    }
    server.Get("/", [](const httplib::Request& req, httplib::Response& res) {
        std::string target = "/dashboard";
        // The raw query is passed on without decoding, so /?token=a leads to /dashboard?token=a.
        if (auto q = req.target.find('?'); q != std::string::npos) target += req.target.substr(q);
        res.status = 302;
        res.set_header("Location", target);
    });
}

}  // namespace sim
