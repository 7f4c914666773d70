/*
 * Builds the starting data: three companies with their staff, accounts and products, and the
 * helpers for barcodes, times and media entries. buildWorld makes one World and one Seeder and
 * runs the company seeders in turn. Rows are created in the order in which they refer to each
 * other: company, shops and collections, products and customers, then orders. The Seeder carries
 * the shared state, namely one clock reading, the barcode, SKU and order counters, and the
 * variants made so far. The counters run across companies, so inserting a product shifts the
 * barcodes and SKUs after it.
 */
#include "seed.h"

#include <cstdio>
#include <ctime>

namespace sim {

// Appends the EAN-13 check digit: digits at even indexes weigh 1, the others 3. For "200000000001"
// the sum is 2 + 3 = 5, so the check digit is 5 and the code 2000000000015. The input must be
// digits; what follows the twelfth is ignored.
std::string ean13(const std::string& twelveDigits) {
    int sum = 0;
    for (size_t i = 0; i < 12 && i < twelveDigits.size(); ++i) {
        int d = twelveDigits[i] - '0';
        sum += (i % 2 == 0) ? d : 3 * d;
    }
    // The outer % 10 turns 10 into 0 when the sum is already a multiple of ten.
    return twelveDigits.substr(0, 12) + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Digits are checked first because ean13 does arithmetic on the characters as they come. The check
// digit is then recomputed: 2000000000015 passes and 2000000000016 does not.
bool isValidEan13(const std::string& code) {
    if (code.size() != 13) return false;
    for (char c : code)
        if (c < '0' || c > '9') return false;
    return ean13(code.substr(0, 12)) == code;
}

// Formats milliseconds since 1970 in UTC: 1500 gives "1970-01-01T00:00:01.500Z".
std::string isoTime(int64_t ms) {
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    // Writes into the local tm, unlike gmtime, which hands out a shared buffer that another thread
    // could overwrite.
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms % 1000));
    return buf;
}

// Gives null when no image was registered under this kind and id, so registerMedia has to run
// first. The links start with the entry's base; an empty base leaves a path beginning with
// "/media/".
json mediaEntry(const World& world, const std::string& kind, const std::string& id) {
    auto it = world.media.find(kind + "/" + id);
    if (it == world.media.end()) return nullptr;
    const MediaInfo& m = it->second;
    const std::string prefix = m.base + "/media/" + kind + "/" + id;
    // This style gives a bare string with blanks around it in place of an object, so a reader of
    // "medias" meets both shapes.
    if (m.style == "text") return "  " + prefix + "/full.jpg  ";
    json entry = {{"id", "med_" + id}, {"updated_at", isoTime(m.updatedAt)}};
    // "full" is the style without a thumb. The remaining ones, "broken" included, get both links
    // here.
    if (m.style != "full") entry["thumb"] = prefix + "/thumb.png";
    entry["url"] = prefix + "/full.jpg";
    return entry;
}

namespace {

// The LL makes the product 64-bit. Ages need it: 60 days is 5,184,000,000 ms, beyond a 32-bit
// integer.
constexpr int64_t kDay = 24LL * 3600 * 1000;

// Takes the first character of up to two words, ASCII letters and digits only. "Jus de bissap 50
// cl" gives "JD", and "T-shirt Ndolo" gives "TS" because the hyphen starts a new word.
std::string initialsOf(const std::string& title) {
    std::string out;
    bool atWordStart = true;
    for (size_t i = 0; i < title.size() && out.size() < 2; ++i) {
        unsigned char c = static_cast<unsigned char>(title[i]);
        bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum && atWordStart) out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        // Bytes from 0x80 up belong to accented UTF-8 letters. They count as part of a word though
        // they are not added, so the "p" in "Épi" is not taken for a word start. A title with
        // nothing usable ends as "?".
        atWordStart = !(alnum || c >= 0x80);
    }
    return out.empty() ? "?" : out;
}

// What a catalogue entry says about one variant; Seeder::product adds the id, SKU, barcode and
// times. When followStock is false, stock and alert are ignored and stored as null. The options
// are indexes into the values of the product's own options, so {1} is the second value.
struct VariantPlan {
    std::string title;
    double price = 0;
    bool followStock = true;
    double stock = 0;
    double alert = 5;
    json options = json::array();
    json service = nullptr;
    bool barcode = true;
    bool image = false;
};

struct ProductPlan {
    // The defaults let the catalogue write a product as a brace list. Arguments go by position, so
    // an entry that only wants another image style still has to spell out the menus, options and
    // active flag before it. The barcode is not a parameter and is set afterwards.
    ProductPlan(std::string title_ = "", std::string description_ = "",
                std::string type_ = "simple", std::vector<std::string> shops_ = {},
                std::vector<std::string> collections_ = {}, std::vector<VariantPlan> variants_ = {},
                json menus_ = nullptr, json options_ = json::array(), bool active_ = true,
                std::string imageStyle_ = "both")
        : title(std::move(title_)),
          description(std::move(description_)),
          type(std::move(type_)),
          shops(std::move(shops_)),
          collections(std::move(collections_)),
          variants(std::move(variants_)),
          menus(std::move(menus_)),
          options(std::move(options_)),
          active(active_),
          imageStyle(std::move(imageStyle_)) {}

    std::string title;
    std::string description;
    std::string type;
    // The first shop also becomes the row's single shop_id, so the order counts.
    std::vector<std::string> shops;
    std::vector<std::string> collections;
    std::vector<VariantPlan> variants;
    json menus;
    json options;
    bool active;
    std::string imageStyle;  // "both", "full", "broken", "text", "none" or "absolute"
    // The product's own barcode; a product with variants keeps it too, unsellable by scan.
    std::string barcode;
};

// Turns short calls into complete rows and stores them in the World, which it holds by reference
// and which must outlive it. Most creating methods return the new id for later calls to refer to.
class Seeder {
  public:
    Seeder(World& w, std::string publicBase) : w_(w), base_(std::move(publicBase)) {
        // Read once, so that the ages in the data are counted from the same instant even if
        // seeding takes a while.
        now_ = w_.nowMs();
    }

    // The company is added before its row is put, because the row is stored under the company it
    // describes.
    void company(const std::string& id, json fields) {
        w_.addCompany(id);
        fields["id"] = id;
        stamp(fields, 120);
        w_.put(id, "companies", fields);
    }

    std::string user(const std::string& company, const std::string& first, const std::string& last,
                     const std::string& email, const std::string& role, json permissions) {
        std::string id = w_.newId("usr");
        json u = {{"id", id},
                  {"company_id", company},
                  {"first_name", first},
                  {"last_name", last},
                  {"name", first + " " + last},
                  {"email", email},
                  {"phone", nullptr},
                  {"role", role},
                  {"permissions", permissions}};
        stamp(u, 100);
        w_.put(company, "users", u);
        // A short form of the user is kept for services, which embed it, so staff must be created
        // before the products that name them.
        professionals_[id] = {
            {"id", id}, {"name", first + " " + last}, {"first_name", first}, {"last_name", last}};
        return id;
    }

    std::string shop(const std::string& company, const std::string& name, const std::string& slug,
                     const std::string& description, const std::string& code,
                     const std::string& currency) {
        std::string id = w_.newId("shp");
        json s = {{"id", id},
                  {"company_id", company},
                  {"name", name},
                  {"slug", slug},
                  {"description", description},
                  {"currency_code", code},
                  {"currency_name", currency}};
        stamp(s, 100);
        w_.put(company, "shops", s);
        return id;
    }

    // shopId is json so that null can stand for an account that is tied to no shop.
    std::string account(const std::string& company, const json& shopId, const std::string& label,
                        const std::string& type, const std::string& code,
                        const std::string& currency) {
        std::string id = w_.newId("tra");
        json a = {{"id", id},
                  {"company_id", company},
                  {"shop_id", shopId},
                  {"label", label},
                  {"type", type},
                  {"accounting_account_code", code},
                  {"currency_code", currency}};
        stamp(a, 100);
        w_.put(company, "treasury_accounts", a);
        return id;
    }

    // The rate and the fixed amount are json because a tax uses one of them and leaves the other
    // null: 19.25 with null for a percentage, null with 100 for a stamp duty.
    void tax(const std::string& company, const std::string& name, const std::string& code,
             json rate, json fixed, int order, bool active, bool withholding) {
        json t = {
            {"id", w_.newId("tax")}, {"company_id", company}, {"name", name},
            {"code", code},          {"rate", rate},          {"fixed_amount", fixed},
            {"tax_order", order},    {"is_active", active},   {"is_withholding", withholding}};
        stamp(t, 90);
        w_.put(company, "taxes", t);
    }

    // The row is active and started 60 days ago whatever the arguments. Drafts and ended discounts
    // differ only by public_status and end_date, so a reader has to look at these as well.
    void discount(const std::string& company, const std::string& code, const std::string& title,
                  const std::string& type, double value, json shops, const std::string& status,
                  json endDate = nullptr) {
        json d = {{"id", w_.newId("dsc")},
                  {"company_id", company},
                  {"code", code},
                  {"title", title},
                  {"description", title},
                  {"discount_type", type},
                  {"discount_value", value},
                  {"requirement_type", "none"},
                  {"requirement_value", nullptr},
                  {"active", true},
                  {"start_date", now_ - 60 * kDay},
                  {"end_date", endDate},
                  {"public_status", status},
                  {"application_strategy", "order"},
                  {"shop_ids", shops}};
        stamp(d, 80);
        w_.put(company, "discounts", d);
    }

    // The parent is null for a top-level collection, or the id returned by an earlier call.
    std::string collection(const std::string& company, const std::string& title,
                           const std::string& handle, json parent) {
        std::string id = w_.newId("col");
        json c = {{"id", id},         {"company_id", company},          {"title", title},
                  {"handle", handle}, {"parent_collection_id", parent}, {"image_url", nullptr}};
        stamp(c, 80);
        w_.put(company, "collections", c);
        return id;
    }

    std::string customer(const std::string& company, const std::string& first,
                         const std::string& last, const std::string& email,
                         const std::string& phone, const std::string& companyName = "",
                         int ageDays = 30) {
        std::string id = w_.newId("cus");
        // A company name wins over the person's names. Otherwise first and last are joined, with a
        // space only when both are present, so a lone first name gets no trailing blank.
        std::string name = companyName.empty()
                               ? (first + (first.empty() || last.empty() ? "" : " ") + last)
                               : companyName;
        // Empty strings are stored as null, which gives a reader one form of "not known" to test
        // for.
        auto textOrNull = [](const std::string& s) -> json { return s.empty() ? json() : json(s); };
        json c = {{"id", id},
                  {"company_id", company},
                  {"first_name", textOrNull(first)},
                  {"last_name", textOrNull(last)},
                  {"name", textOrNull(name)},
                  {"email", textOrNull(email)},
                  {"phone", textOrNull(phone)},
                  {"company_name", textOrNull(companyName)},
                  {"type", companyName.empty() ? "individual" : "company"}};
        stamp(c, ageDays);
        w_.put(company, "customers", c);
        return id;
    }

    // Returns the product id; variant ids are remembered for orders.
    std::string product(const std::string& company, const std::string& currency,
                        const ProductPlan& plan, uint32_t rgb) {
        // The product id is drawn before the variants, since they carry it as product_id.
        std::string id = w_.newId("prd");
        json variants = json::array();
        int position = 0;
        for (const VariantPlan& v : plan.variants) {
            std::string vid = w_.newId("var");
            // Only a variant that wants a barcode advances the barcode serial. Null stock means
            // "not tracked" and stays distinct from a stock of 0, which means sold out.
            json vj = {{"id", vid},
                       {"product_id", id},
                       {"company_id", company},
                       {"title", v.title},
                       {"price", v.price},
                       {"sku", skuFor(plan.title, position)},
                       {"barcode", v.barcode ? json(nextBarcode()) : json()},
                       {"options", v.options},
                       {"follow_stock", v.followStock},
                       {"stock_quantity", v.followStock ? json(v.stock) : json()},
                       {"quantity_alert", v.followStock ? json(v.alert) : json()},
                       {"position", position},
                       {"service", v.service}};
            if (v.image) {
                // The image must be registered before mediaEntry reads it back, or the entry would
                // be null. The XOR changes the product's colour, so the variant's tile can be told
                // from the product's.
                registerMedia("variants", vid, plan.title + " " + v.title, rgb ^ 0x203040, "both");
                vj["medias"] = json::array({mediaEntry(w_, "variants", vid)});
            }
            // Stamped before it is copied twice, into the product row and into variantsByProduct_,
            // so both copies carry the times.
            stamp(vj, 60);
            variants.push_back(vj);
            variantsByProduct_[id].push_back(vj);
            ++position;
        }
        // The product shows its first variant's price, and 0 when it has no variants. The variants
        // are stored inside the row and are not put as rows of their own.
        json p = {{"id", id},
                  {"company_id", company},
                  {"shop_id", plan.shops.empty() ? json() : json(plan.shops.front())},
                  {"shop_ids", plan.shops},
                  {"collection_ids", plan.collections},
                  {"title", plan.title},
                  {"description", plan.description},
                  {"type", plan.type},
                  {"currency", currency},
                  {"price", plan.variants.empty() ? 0.0 : plan.variants.front().price},
                  {"sku", skuFor(plan.title, -1)},
                  {"barcode", plan.barcode.empty() ? json() : json(plan.barcode)},
                  {"is_active", plan.active},
                  {"options", plan.options},
                  {"menus", plan.menus},
                  {"variants", variants}};
        // With "none" the row has no "medias" key at all, which is different from an empty list.
        if (plan.imageStyle != "none") {
            // "absolute" is not a style of its own in the media table: it is stored as "both" with
            // base_ in front of the links.
            std::string style = plan.imageStyle == "absolute" ? "both" : plan.imageStyle;
            registerMedia("products", id, plan.title, rgb, style,
                          plan.imageStyle == "absolute" ? base_ : "");
            p["medias"] = json::array({mediaEntry(w_, "products", id)});
        }
        stamp(p, 60);
        w_.put(company, "products", p);
        // Kept for order(), which builds line titles from it.
        productTitles_[id] = plan.title;
        return id;
    }

    // A web-shop order with lines drawn from (product, variant index, quantity).
    void order(const std::string& company, const std::string& shop, const std::string& currency,
               const json& customer, const std::vector<std::tuple<std::string, int, int>>& lines,
               const std::string& status, const std::string& billing, int64_t createdAt,
               const std::string& source = "Online") {
        // The products must have been made by product() before, because prices, variant ids and
        // titles are read from what it remembered.
        std::string id = w_.newId("ord");
        json products = json::array();
        double total = 0;
        for (const auto& [pid, vindex, qty] : lines) {
            // An unknown product yields an empty list here, so at() throws for it just as for an
            // index past the last variant.
            const json& v = variantsByProduct_[pid].at(static_cast<size_t>(vindex));
            double price = v["price"].get<double>();
            // The first demo order has 2 juices at 500 and 1 T-shirt at 7500, so its total is
            // 8500.
            total += price * qty;
            // The placeholder title of a single variant is dropped, while a real one is appended,
            // as in "T-shirt Ndolo — Blanc / S".
            products.push_back(
                {{"id", w_.newId("lin")},
                 {"product_id", pid},
                 {"variant_id", v["id"]},
                 {"title", productTitles_[pid] + (v["title"] == "Default Title"
                                                      ? std::string()
                                                      : " — " + v["title"].get<std::string>())},
                 {"price", price},
                 {"quantity", qty}});
        }
        // The counter is raised first, so references begin at #W1001, and it goes on across
        // companies. A customer that is not an object, such as null, leaves both customer fields
        // null. Discount and tax are 0, so the subtotal and the amount are equal. The times come
        // from createdAt, not from stamp().
        json o = {{"id", id},
                  {"company_id", company},
                  {"shop_id", shop},
                  {"customer_id", customer.is_object() ? customer["id"] : json()},
                  {"customer_name", customer.is_object() ? customer["name"] : json()},
                  {"reference", "#W" + std::to_string(1000 + ++orderNumber_)},
                  {"status", status},
                  {"state", "invoice"},
                  {"currency", currency},
                  {"subtotal", total},
                  {"discount_total", 0},
                  {"tax_total", 0},
                  {"amount", total},
                  {"source", source},
                  {"billing_status", billing},
                  {"metadata", {{"channel", source == "Online" ? "web" : "pos"}}},
                  {"products", products},
                  {"created_at", createdAt},
                  {"updated_at", createdAt}};
        w_.put(company, "orders", o);
    }

    // Throws for a user that this Seeder did not create.
    json professional(const std::string& userId) const { return professionals_.at(userId); }
    int64_t now() const { return now_; }
    // The prefix and nine padded digits make the twelve that ean13 needs: the first call gives
    // 2000000000015.
    std::string nextBarcode() { return ean13("200" + pad(++barcodeSerial_, 9)); }
    // The reference points into the map. A product without variants gets an empty list, which
    // seedDemoOrders tests for.
    const std::vector<json>& variantsOf(const std::string& productId) {
        return variantsByProduct_[productId];
    }

  private:
    // Pads with zeros on the left, so 7 at width 5 is "00007". A number longer than the width is
    // kept whole, not cut.
    static std::string pad(long long n, int width) {
        std::string s = std::to_string(n);
        return std::string(width > static_cast<int>(s.size()) ? width - s.size() : 0, '0') + s;
    }
    // The serial advances at each call, for variants and for the product itself, and variants are
    // numbered first. The first product's variant is "JD-00001-1" and the product "JD-00002";
    // position -1 means no suffix.
    std::string skuFor(const std::string& title, int position) {
        std::string sku;
        for (char c : initialsOf(title)) sku += c;
        sku += "-" + pad(++skuSerial_, 5);
        if (position >= 0) sku += "-" + std::to_string(position + 1);
        return sku;
    }
    // Stores what is needed to draw and link the image under "kind/id", the same key that
    // mediaEntry looks up. Both must change together.
    void registerMedia(const std::string& kind, const std::string& id, const std::string& title,
                       uint32_t rgb, const std::string& style, const std::string& base = "") {
        MediaInfo m;
        m.initials = initialsOf(title);
        m.rgb = rgb;
        m.style = style;
        m.base = base;
        m.updatedAt = now_ - 30 * kDay;
        w_.media[kind + "/" + id] = m;
    }
    // The update time is one hour after creation. Ages of a day or more keep both in the past.
    void stamp(json& row, int ageDays) {
        row["created_at"] = now_ - ageDays * kDay;
        row["updated_at"] = now_ - ageDays * kDay + 3600 * 1000;
    }

    World& w_;
    std::string base_;
    int64_t now_ = 0;
    long long barcodeSerial_ = 0;
    long long skuSerial_ = 0;
    int orderNumber_ = 0;
    std::map<std::string, json> professionals_;
    // Whole variant rows by product id, in the order of the plan, so the variant index in an order
    // line is the position in the catalogue entry.
    std::map<std::string, std::vector<json>> variantsByProduct_;
    std::map<std::string, std::string> productTitles_;
};

// A variant with tracked stock and, by default, a barcode.
VariantPlan goods(const std::string& title, double price, double stock, double alert = 5,
                  json options = json::array()) {
    VariantPlan v;
    v.title = title;
    v.price = price;
    v.stock = stock;
    v.alert = alert;
    v.options = std::move(options);
    return v;
}

// A variant without stock figures, for things such as services or dishes. Pass false for what has
// no barcode to scan.
VariantPlan untracked(const std::string& title, double price, bool barcode = true) {
    VariantPlan v;
    v.title = title;
    v.price = price;
    v.followStock = false;
    v.barcode = barcode;
    return v;
}

// min and max bound the number of choices. In this catalogue a required group has a minimum of 1
// and an optional one a minimum of 0, and new groups should keep the two in step.
json menuGroup(const std::string& id, const std::string& name, bool required, int min, int max,
               const std::vector<std::tuple<std::string, std::string, double>>& options) {
    json opts = json::array();
    for (const auto& [oid, oname, adj] : options)
        opts.push_back({{"id", oid}, {"name", oname}, {"price_adjustment", adj}});
    return {{"id", id},           {"name", name},       {"required", required},
            {"min_choices", min}, {"max_choices", max}, {"options", opts}};
}

// The demo company's people, shops and collections, which its products and orders name.
struct DemoCompany {
    std::string c = kDemoCompanyId;
    // Empty until seedDemoStaffAndShops fills the people and shops and seedDemoCollections the
    // collections. Reading them earlier would put empty ids into rows without an error.
    std::string owner, hairdresser, barber;
    std::string akwa, bastos;
    std::string food, drinks, juices, grocery, beauty, fashion, services, kitchen;
};

// Runs first, because the discounts, products and orders need the shop and staff ids that it
// writes into d.
void seedDemoStaffAndShops(Seeder& s, World& w, DemoCompany& d) {
    const std::string& c = d.c;
    s.company(c, {{"name", "Maison Ndolo"},
                  {"currency_code", "XAF"},
                  {"currency_name", "FCFA"},
                  {"description", "Épicerie fine, mode et beauté à Douala et Yaoundé"},
                  {"type", "retail"},
                  {"handle", "maison-ndolo"},
                  {"company_code", "MND"},
                  {"logo_url", nullptr},
                  {"variables",
                   {{"order",
                     {{"allow_negative_stocks", false},
                      {"show_qrcode_on_invoice", true},
                      {"allow_automaticaly_assign_professional", false},
                      {"allow_service_hours_overflow", false}}}}},
                  {"settings",
                   {{"cash_control.enabled", true},
                    {"pos.receipt_footer", "Merci de votre visite et à bientôt !"}}}});

    d.owner = s.user(c, "Awa", "Nkolo", "awa.nkolo@maison-ndolo.cm", "owner", json::array({"*"}));
    const std::string cashier =
        s.user(c, "Jean-Paul", "Mbarga", "jp.mbarga@maison-ndolo.cm", "cashier",
               json::array(
                   {"pos.access", "cash_registers.view", "cash_registers.open", "customers.view"}));
    d.hairdresser = s.user(c, "Mireille", "Ngo Bassa", "mireille.ngo@maison-ndolo.cm", "staff",
                           json::array({"pos.access"}));
    d.barber = s.user(c, "Samuel", "Tchoua", "samuel.tchoua@maison-ndolo.cm", "staff",
                      json::array({"pos.access"}));
    // Only the owner and the cashier can be picked on the authorization page. The two staff
    // members exist as users and professionals but are no logins.
    w.logins.push_back({d.owner, c});
    w.logins.push_back({cashier, c});
    // The owner is preselected on the authorization page and is the user taken when approval is
    // automatic.
    w.defaultLoginUserId = d.owner;

    d.akwa = s.shop(c, "Boutique Akwa", "boutique-akwa", "Rue Joss, Akwa — Douala", "XAF", "FCFA");
    d.bastos = s.shop(c, "Boutique Bastos", "boutique-bastos",
                      "Avenue Rosa Parks, Bastos — Yaoundé", "XAF", "FCFA");

    // A cash account belongs to one shop, while the card, mobile money and bank accounts have
    // none.
    s.account(c, d.akwa, "Caisse Akwa", "cash", "571100", "XAF");
    s.account(c, d.bastos, "Caisse Bastos", "cash", "571200", "XAF");
    s.account(c, nullptr, "Carte bancaire", "card", "512100", "XAF");
    s.account(c, nullptr, "Orange Money", "mobile_money", "512300", "XAF");
    s.account(c, nullptr, "MTN Mobile Money", "mobile_money", "512400", "XAF");
    s.account(c, nullptr, "Banque Atlantique", "bank", "512000", "XAF");
}

void seedDemoTaxesAndDiscounts(Seeder& s, const DemoCompany& d) {
    const std::string& c = d.c;
    const std::string& akwa = d.akwa;
    // One tax for each case: a plain percentage, a withholding, a fixed amount without a rate, and
    // an inactive one.
    s.tax(c, "TVA 19,25 %", "TVA", 19.25, nullptr, 1, true, false);
    s.tax(c, "Précompte 2,2 %", "PRECOMPTE", 2.2, nullptr, 2, true, true);
    s.tax(c, "Timbre fiscal", "TIMBRE", nullptr, 100, 3, true, false);
    s.tax(c, "Taxe communale (ancienne)", "TC", 1.5, nullptr, 4, false, false);

    // The five discounts differ in one respect each: a percentage, a fixed amount, one limited to
    // a shop, a draft, and one that ended ten days ago.
    s.discount(c, "BIENVENUE10", "Bienvenue −10 %", "percentage", 10, json::array(), "published");
    s.discount(c, "REMISE500", "Remise 500 FCFA", "fixed_amount", 500, json::array(), "published");
    s.discount(c, "AKWA5", "Spécial Akwa −5 %", "percentage", 5, json::array({akwa}), "published");
    s.discount(c, "SOLDES20", "Soldes −20 % (brouillon)", "percentage", 20, json::array(), "draft");
    s.discount(c, "NOEL15", "Noël −15 % (terminée)", "percentage", 15, json::array(), "published",
               s.now() - 10 * kDay);
}

void seedDemoCollections(Seeder& s, DemoCompany& d) {
    const std::string& c = d.c;
    // Parents come before children, since a child needs the returned id. Food, drinks and juices
    // form a chain of three levels.
    d.food = s.collection(c, "Alimentation", "alimentation", nullptr);
    d.drinks = s.collection(c, "Boissons", "boissons", d.food);
    d.juices = s.collection(c, "Jus & sirops", "jus-sirops", d.drinks);
    d.grocery = s.collection(c, "Épicerie", "epicerie", d.food);
    d.beauty = s.collection(c, "Beauté & bien-être", "beaute", nullptr);
    d.fashion = s.collection(c, "Mode", "mode", nullptr);
    d.services = s.collection(c, "Services", "services", nullptr);
    d.kitchen = s.collection(c, "Restauration", "restauration", nullptr);
}

// The hand-made catalogue every test knows by name. Gives the product ids in order.
std::vector<std::string> seedDemoProducts(Seeder& s, const DemoCompany& d) {
    const std::string& c = d.c;
    const std::string &akwa = d.akwa, &bastos = d.bastos, &barber = d.barber,
                      &hairdresser = d.hairdresser, &owner = d.owner;
    const std::string &food = d.food, &drinks = d.drinks, &juices = d.juices, &grocery = d.grocery,
                      &beauty = d.beauty, &fashion = d.fashion, &services = d.services,
                      &kitchen = d.kitchen;
    const std::vector<std::string> both = {akwa, bastos};
    // Fixes the company and currency. Taking a ProductPlan by value is what lets the entries below
    // be plain brace lists.
    auto P = [&](ProductPlan plan, uint32_t rgb) { return s.product(c, "XAF", plan, rgb); };

    // Positions matter: seedDemoOrders picks products by index, for instance ids[6] for the
    // T-shirt and ids[9] for the shea butter. New products belong at the end.
    std::vector<std::string> ids;
    ids.push_back(P({"Jus de bissap 50 cl",
                     "Fleurs d'hibiscus, gingembre et menthe.",
                     "simple",
                     both,
                     {juices},
                     {goods("Default Title", 500, 48, 10)}},
                    0xB0243C));
    // The stock of 3 lies below the alert level of 12, and the "full" style gives a media entry
    // without a thumb.
    ids.push_back(P({"Eau minérale 1,5 L",
                     "Eau de source du Mont Cameroun.",
                     "simple",
                     both,
                     {drinks},
                     {goods("Default Title", 400, 3, 12)},
                     nullptr,
                     json::array(),
                     true,
                     "full"},
                    0x2F80ED));
    {
        // One variant has 20 in stock and the other none, so the product is sold out only in part.
        // {0} and {1} point at "Moulu" and "Grains" in the option list.
        ProductPlan coffee{"Café Arabica de l'Ouest 250 g",
                           "Torréfaction artisanale à Bafoussam.",
                           "variable",
                           both,
                           {grocery},
                           {goods("Moulu", 3500, 20, 5, {0}), goods("Grains", 3800, 0, 5, {1})},
                           nullptr,
                           json::array({{{"name", "Mouture"}, {"values", {"Moulu", "Grains"}}}}),
                           true,
                           "broken"};
        // The product has a code of its own besides the ones its two variants draw from the
        // serial.
        coffee.barcode = kCoffeeProductBarcode;
        ids.push_back(P(coffee, 0x6B4226));
    }
    ids.push_back(P({"Chocolat noir 70 % 100 g",
                     "Cacao du Sud-Ouest.",
                     "simple",
                     both,
                     {grocery},
                     {goods("Default Title", 1500, 0, 5)}},
                    0x3E2723));
    ids.push_back(P({"Riz parfumé 5 kg",
                     "",
                     "simple",
                     both,
                     {grocery},
                     {goods("Default Title", 6500, 30, 8)},
                     nullptr,
                     json::array(),
                     true,
                     "absolute"},
                    0xF2E3C6));
    // The "text" style makes this product's media entry a padded string, where the rice above has
    // an object with full links.
    ids.push_back(P({"Huile de palme rouge 1 L",
                     "",
                     "simple",
                     both,
                     {grocery},
                     {goods("Default Title", 1200, 7, 10)},
                     nullptr,
                     json::array(),
                     true,
                     "text"},
                    0xD35400));
    {
        ProductPlan tee{
            "T-shirt Ndolo", "Coton bio, sérigraphié à Douala.", "variable", both, {fashion}, {}};
        // Size is the first option and colour the second, so a variant's indexes must be written
        // as {size, colour}.
        tee.options = json::array({{{"name", "Taille"}, {"values", {"S", "M", "L"}}},
                                   {{"name", "Couleur"}, {"values", {"Noir", "Blanc"}}}});
        int si = 0;
        for (const char* size : {"S", "M", "L"}) {
            int ci = 0;
            for (const char* colour : {"Noir", "Blanc"}) {
                // The title puts the colour first, but the indexes keep the option order. The
                // stock is 2, under the alert of 3, when si + ci is a multiple of 3: S in black (0
                // + 0) and L in white (2 + 1). The other four have 12.
                VariantPlan v = goods(std::string(colour) + " / " + size, 7500,
                                      (si + ci) % 3 == 0 ? 2 : 12, 3, {si, ci});
                // Only the white variants have their own image; a black one has no "medias" key.
                v.image = ci == 1;
                tee.variants.push_back(v);
                ++ci;
            }
            ++si;
        }
        ids.push_back(P(tee, 0x222222));
    }
    ids.push_back(P({"Pagne wax 6 yards",
                     "Wax hollandais, motifs au choix.",
                     "variable",
                     both,
                     {fashion},
                     {goods("Motif Hirondelles", 18000, 4, 2, {0}),
                      goods("Motif Œil de ma rivale", 18000, 1, 2, {1}),
                      goods("Motif Fleurs de mariage", 21000, 9, 2, {2})}},
                    0x1ABC9C));
    ids.push_back(P({"Savon noir au karité",
                     "",
                     "simple",
                     both,
                     {beauty},
                     {goods("Default Title", 900, 60, 10)}},
                    0x4A3B2A));
    ids.push_back(P({"Beurre de karité 200 ml",
                     "",
                     "simple",
                     {bastos},
                     {beauty},
                     {goods("Default Title", 2500, 15, 5)}},
                    0xF5DEB3));
    // Has no tracked stock, no barcode and no image, and is sold in one shop, so a reader must
    // cope with all of these being absent at once.
    ids.push_back(P({"Régime de plantain",
                     "Vendu à la pièce, selon arrivage.",
                     "simple",
                     {akwa},
                     {food},
                     {untracked("Default Title", 3000, false)},
                     nullptr,
                     json::array(),
                     true,
                     "none"},
                    0x9ACD32));
    {
        ProductPlan menu{"Menu Poulet DG", "Poulet DG, accompagnement et boisson au choix.",
                         "configurable",   both,
                         {kitchen},        {untracked("Default Title", 4500)}};
        // The group and option ids are written by hand and go on in the sandwich below, at mnu_4
        // and opt_10, so they stay unique across products.
        menu.menus = json::array(
            {menuGroup("mnu_1", "Accompagnement", true, 1, 1,
                       {{"opt_1", "Plantain frit", 0},
                        {"opt_2", "Frites", 0},
                        {"opt_3", "Riz sauté", 500}}),
             menuGroup("mnu_2", "Boisson", false, 0, 1,
                       {{"opt_4", "Jus de bissap", 500}, {"opt_5", "Eau minérale", 300}}),
             menuGroup("mnu_3", "Suppléments", false, 0, 3,
                       {{"opt_6", "Piment", 0},
                        {"opt_7", "Miondo", 300},
                        {"opt_8", "Avocat", 400},
                        {"opt_9", "Œuf", 250}})});
        ids.push_back(P(menu, 0xE67E22));
    }
    {
        ProductPlan sandwich{"Sandwich omelette", "",
                             "configurable",      {akwa},
                             {kitchen},           {untracked("Default Title", 1000)}};
        sandwich.menus =
            json::array({menuGroup("mnu_4", "Pain", true, 1, 1,
                                   {{"opt_10", "Baguette", 0}, {"opt_11", "Pain complet", 200}})});
        ids.push_back(P(sandwich, 0xF1C40F));
    }
    {
        VariantPlan cut = untracked("Default Title", 2000, false);
        // The professional is copied into the service as it is now; a later change to the user
        // does not reach this copy.
        cut.service = {{"id", "svc_1"},
                       {"duration_minutes", 30},
                       {"buffer_minutes", 10},
                       {"professionals", json::array({s.professional(barber)})}};
        ids.push_back(P({"Coupe homme",
                         "Coupe et finitions à la tondeuse.",
                         "services",
                         {akwa},
                         {services},
                         {cut}},
                        0x34495E));
        VariantPlan shortBraids = untracked("Courtes", 8000, false);
        VariantPlan longBraids = untracked("Longues", 15000, false);
        shortBraids.options = {0};
        longBraids.options = {1};
        // Both lengths of braids share this staff list and differ in price and duration, 120
        // against 240 minutes.
        json pros = json::array({s.professional(hairdresser), s.professional(owner)});
        shortBraids.service = {{"id", "svc_2"},
                               {"duration_minutes", 120},
                               {"buffer_minutes", 15},
                               {"professionals", pros}};
        longBraids.service = {{"id", "svc_3"},
                              {"duration_minutes", 240},
                              {"buffer_minutes", 15},
                              {"professionals", pros}};
        ids.push_back(P({"Tresses africaines",
                         "Mèches fournies.",
                         "services",
                         both,
                         {services},
                         {shortBraids, longBraids}},
                        0x8E44AD));
        // A service with an empty list of professionals and no buffer.
        VariantPlan nails = untracked("Default Title", 5000, false);
        nails.service = {{"id", "svc_4"},
                         {"duration_minutes", 45},
                         {"buffer_minutes", 0},
                         {"professionals", json::array()}};
        ids.push_back(P({"Manucure", "", "services", {bastos}, {services}, {nails}}, 0xFF69B4));
    }
    ids.push_back(
        P({"Carte cadeau 10 000 FCFA", "", "simple", both, {}, {untracked("Default Title", 10000)}},
          0xC0392B));
    {
        // Without variants the product row has a price of 0 and only its own barcode. The
        // generated orders pass over it, as there is no variant to put on a line.
        ProductPlan bag{"Sac de course réutilisable",
                        "Produit sans variante.",
                        "simple",
                        both,
                        {},
                        {},
                        nullptr,
                        json::array(),
                        true,
                        "none"};
        bag.barcode = kBagBarcode;
        ids.push_back(P(bag, 0x27AE60));
    }
    // Not active though it still has stock. Its id stays in the list, so generated orders can
    // contain a product that is no longer sold.
    ids.push_back(P({"Ancien sirop de gingembre",
                     "Retiré de la vente.",
                     "simple",
                     both,
                     {juices},
                     {goods("Default Title", 800, 5, 2)},
                     nullptr,
                     json::array(),
                     false},
                    0x7F8C8D));
    ids.push_back(P({"Miel du Mont Oku 500 g",
                     "",
                     "simple",
                     {bastos},
                     {grocery},
                     {goods("Default Title", 4500, 2, 3)},
                     nullptr,
                     json::array(),
                     true,
                     "broken"},
                    0xE1A95F));
    return ids;
}

// Catalogue growth for benchmarks: up to the totals asked for.
void growDemoCatalogue(Seeder& s, const DemoCompany& d, const SeedSizes& sizes,
                       std::vector<std::string>& ids) {
    const std::string& c = d.c;
    const std::string &akwa = d.akwa, &bastos = d.bastos;
    const std::vector<std::string> both = {akwa, bastos};
    auto P = [&](ProductPlan plan, uint32_t rgb) { return s.product(c, "XAF", plan, rgb); };
    const std::string &food = d.food, &juices = d.juices, &grocery = d.grocery, &beauty = d.beauty,
                      &fashion = d.fashion;
    static const char* nouns[] = {"Savon", "Jus",    "Biscuits", "Thé",      "Farine",
                                  "Sauce", "Bougie", "Cahier",   "Sandales", "Panier"};
    static const char* adjectives[] = {"artisanal", "parfumé", "de saison", "bio",
                                       "familial",  "premium", "classique", "du terroir"};
    const std::vector<std::string> collectionCycle = {juices, grocery, beauty, fashion, food};
    // The hand-made products count towards the total: with 20 of them, asking for 50 adds 30, and
    // asking for 20 or fewer adds none.
    int existing = static_cast<int>(ids.size());
    for (int i = existing; i < sizes.products; ++i) {
        ProductPlan g;
        // The noun changes with each product and the adjective with each ten, so a pair comes back
        // after 80; the number keeps titles unique. i = 20 gives "Savon de saison n° 21".
        g.title = std::string(nouns[i % 10]) + " " + adjectives[(i / 10) % 8] + " n° " +
                  std::to_string(i + 1);
        g.type = sizes.variantsPerProduct > 1 ? "variable" : "simple";
        // A third of the products goes to each shop alone and a third to both.
        g.shops = i % 3 == 0   ? std::vector<std::string>{akwa}
                  : i % 3 == 1 ? std::vector<std::string>{bastos}
                               : both;
        g.collections = {collectionCycle[static_cast<size_t>(i) % collectionCycle.size()]};
        for (int v = 0; v < sizes.variantsPerProduct; ++v) {
            // A fixed formula in place of random numbers, so each run gives the same prices, from
            // 500 to 20,400 in steps of 100. For i = 20 and v = 0: 740 % 200 = 140, plus 5, times
            // 100 is 14,500.
            double price = 100.0 * ((i * 37 + v * 11) % 200 + 5);
            // When i + v is a multiple of 17 the variant is sold out; otherwise the stock lies
            // between 0 and 59. i = 20 and v = 0 gives 140 % 60 = 20.
            double stock = (i + v) % 17 == 0 ? 0 : ((i * 7 + v) % 60);
            g.variants.push_back(goods(
                sizes.variantsPerProduct > 1 ? "Format " + std::to_string(v + 1) : "Default Title",
                price, stock, 5, {v}));
        }
        // The test for 11 comes first, so product 143, a multiple of both 11 and 13, has no image.
        g.imageStyle = i % 11 == 0 ? "none" : i % 13 == 0 ? "full" : "both";
        // The unsigned product wraps by definition and scatters neighbouring numbers over the
        // colours. The remainder is below 0xBFBFBF, so the sum runs from 0x404040 to 0xFFFFFE and
        // stays within 24 bits.
        ids.push_back(P(g, 0x404040u + static_cast<uint32_t>(i * 2654435761u % 0xBFBFBF)));
    }
}

// The named customers, then generated ones up to the total asked for. Gives the first 50.
std::vector<json> seedDemoCustomers(Seeder& s, World& w, const DemoCompany& d,
                                    const SeedSizes& sizes) {
    const std::string& c = d.c;
    std::vector<json> customers;
    // Reads the stored row back, because order() needs the id together with the name that
    // customer() derived.
    auto C = [&](const std::string& f, const std::string& l, const std::string& e,
                 const std::string& p, const std::string& company = "") {
        std::string id = s.customer(c, f, l, e, p, company);
        customers.push_back(*w.get(c, "customers", id));
    };
    // The order is relied on: seedDemoOrders uses indexes up to 11, where 5 is the company and 11
    // the customer with only a phone number. The entries between them cover a missing email, a
    // missing phone and both missing.
    C("Aïcha", "Bello", "aicha.bello@example.cm", "+237 6 77 12 34 56");
    C("Paul", "Essomba", "paul.essomba@example.cm", "+237 6 99 45 67 01");
    C("Chantal", "Mvondo", "", "+237 6 55 02 11 89");
    C("Hervé", "Kamga", "herve.kamga@example.cm", "+237 6 70 88 23 14");
    C("Estelle", "Fotso", "estelle.fotso@example.cm", "");
    // Has no person's name, so the company name becomes the customer's name and the type is
    // "company".
    C("", "", "direction@hotel-falaise.cm", "+237 2 33 42 10 10", "Hôtel La Falaise");
    C("Ibrahim", "Moussa", "", "+237 6 91 30 30 30");
    C("Nadège", "Atangana", "nadege.atangana@example.cm", "+237 6 78 61 24 00");
    C("Rodrigue", "Ndjock", "rodrigue.n@example.cm", "+237 6 96 11 72 43");
    C("Sandrine", "Eyenga", "sandrine.eyenga@example.cm", "+237 6 50 19 88 27");
    C("Thierry", "Owona", "", "");
    C("", "", "", "+237 6 80 00 00 01");  // known only by a phone number
    static const char* firstNames[] = {"Marie",  "Joseph", "Fatou",  "Emmanuel", "Brigitte",
                                       "Samuel", "Grâce",  "Didier", "Yvette",   "Armand"};
    static const char* lastNames[] = {"Abena", "Biya",  "Ngono", "Tchamba", "Ekotto",
                                      "Manga", "Zambo", "Njoya", "Etoundi", "Kouam"};
    // Starts after the twelve named customers, which count towards the total. First and last names
    // make 100 pairs and then repeat; the number in the email tells them apart.
    for (int i = static_cast<int>(customers.size()); i < sizes.customers; ++i) {
        std::string f = firstNames[i % 10];
        std::string l = lastNames[(i / 10) % 10];
        char phone[32];
        // The groups are taken from i, each with two digits: i = 12 gives "+237 6 62 00 00 12".
        // The first three groups alone come back only after 500,000 customers.
        std::snprintf(phone, sizeof phone, "+237 6 %02d %02d %02d %02d", 50 + i % 50,
                      (i / 50) % 100, (i / 5000) % 100, i % 97);
        // The ages run from 1 to 300 days, so the list has a spread of creation dates.
        std::string id = s.customer(c, f, l, "client" + std::to_string(i + 1) + "@example.cm",
                                    phone, "", 1 + i % 300);
        // The rest exist in the world only, which keeps this list short for large totals.
        // Generated orders therefore share at most 50 customers.
        if (customers.size() < 50) customers.push_back(*w.get(c, "customers", id));
    }
    return customers;
}

// The first eight orders are written whatever the sizes ask for. They rely on the hand-made
// products and named customers, which are also created at any size.
void seedDemoOrders(Seeder& s, const DemoCompany& d, const SeedSizes& sizes,
                    const std::vector<std::string>& ids, const std::vector<json>& customers) {
    const std::string& c = d.c;
    const std::string &akwa = d.akwa, &bastos = d.bastos;
    const int64_t now = s.now();
    s.order(c, akwa, "XAF", customers[0], {{ids[0], 0, 2}, {ids[6], 1, 1}}, "completed", "paid",
            now - 6 * kDay);
    s.order(c, bastos, "XAF", customers[1], {{ids[2], 0, 1}}, "completed", "paid", now - 5 * kDay);
    s.order(c, akwa, "XAF", customers[5], {{ids[4], 0, 3}, {ids[8], 0, 4}}, "processing",
            "partially_paid", now - 3 * kDay);
    // A null customer makes an order without a customer id or name.
    s.order(c, bastos, "XAF", nullptr, {{ids[7], 2, 1}}, "pending", "pending", now - 2 * kDay);
    s.order(c, akwa, "XAF", customers[3], {{ids[3], 0, 2}, {ids[0], 0, 1}}, "completed", "paid",
            now - kDay);
    s.order(c, bastos, "XAF", customers[7], {{ids[9], 0, 1}}, "cancelled", "pending",
            now - kDay / 2);
    s.order(c, akwa, "XAF", customers[2], {{ids[1], 0, 6}}, "completed", "paid",
            now - 3 * 3600 * 1000);
    s.order(c, bastos, "XAF", customers[11], {{ids[5], 0, 2}, {ids[8], 0, 1}}, "processing", "paid",
            now - 3600 * 1000);
    // Starts at 8 because eight orders stand above, so sizes.orders is a total and 8 or less adds
    // nothing.
    for (int i = 8; i < sizes.orders; ++i) {
        std::vector<std::tuple<std::string, int, int>> lines;
        int lineCount = 1 + i % 3;
        for (int k = 0; k < lineCount; ++k) {
            // The steps of 7 and 13 spread the lines over the catalogue in a repeatable way. With
            // 20 products, i = 8 has three lines, on products 16, 9 and 2, in quantities 1, 2 and
            // 3.
            size_t pi = static_cast<size_t>((i * 7 + k * 13) % static_cast<int>(ids.size()));
            int variants = static_cast<int>(s.variantsOf(ids[pi]).size());
            // Without this test a product with no variants would lead to a division by zero in the
            // next line.
            if (variants == 0) continue;
            lines.emplace_back(ids[pi], (i + k) % variants, 1 + (i + k) % 4);
        }
        // Keeps an order from being empty. With 20 products, i = 51 has a single line, which falls
        // on product 17, the bag without variants, so it gets one juice instead.
        if (lines.empty()) lines.emplace_back(ids[0], 0, 1);
        // The list has at least the twelve named customers, so the modulo has no zero divisor.
        const json& cust = customers[static_cast<size_t>(i) % customers.size()];
        // Shops alternate, each fifth order has no customer, and each ninth is pending and unpaid.
        // The age is up to 89 days and 23 hours and is not negative, so no order lies in the
        // future.
        s.order(c, i % 2 ? akwa : bastos, "XAF", i % 5 == 0 ? json() : cust, lines,
                i % 9 == 0 ? "pending" : "completed", i % 9 == 0 ? "pending" : "paid",
                now - (i % 90) * kDay - (i % 24) * 3600 * 1000);
    }
}

// The steps share d and ids, so their order is fixed: the collections need no shops, but the
// products need both, and the orders need the grown product list.
void seedDemoCompany(Seeder& s, World& w, const SeedSizes& sizes) {
    DemoCompany d;
    seedDemoStaffAndShops(s, w, d);
    seedDemoTaxesAndDiscounts(s, d);
    seedDemoCollections(s, d);
    std::vector<std::string> ids = seedDemoProducts(s, d);
    growDemoCatalogue(s, d, sizes, ids);
    // The customers are created while the arguments are evaluated, so they exist before the first
    // order is written.
    seedDemoOrders(s, d, sizes, ids, seedDemoCustomers(s, w, d, sizes));
}

// Differs from the demo company where a client could take things for granted: euros with decimal
// prices, negative stocks allowed and cash control off. It uses the same Seeder, so barcodes, SKUs
// and order references carry on from there.
void seedSecondCompany(Seeder& s, World& w) {
    const std::string c = kSecondCompanyId;
    s.company(c,
              {{"name", "Librairie du Vieux-Port"},
               {"currency_code", "EUR"},
               {"currency_name", "€"},
               {"description", "Librairie indépendante à Marseille"},
               {"type", "retail"},
               {"handle", "librairie-vieux-port"},
               {"company_code", "LVP"},
               {"logo_url", nullptr},
               {"variables",
                {{"order", {{"allow_negative_stocks", true}, {"show_qrcode_on_invoice", false}}}}},
               {"settings", {{"cash_control.enabled", false}}}});
    const std::string owner =
        s.user(c, "Claire", "Martin", "claire.martin@vieux-port.fr", "owner", json::array({"*"}));
    s.user(c, "Hugo", "Lefèvre", "hugo.lefevre@vieux-port.fr", "cashier",
           json::array({"pos.access", "customers.create"}));
    // Only the owner can log in. The default login is left alone and remains the demo company's
    // owner.
    w.logins.push_back({owner, c});

    const std::string shop =
        s.shop(c, "Librairie du Vieux-Port", "vieux-port", "Quai du Port — Marseille", "EUR", "€");
    s.account(c, shop, "Caisse librairie", "cash", "530000", "EUR");
    s.account(c, nullptr, "Carte bancaire", "card", "512000", "EUR");
    s.tax(c, "TVA 5,5 %", "TVA55", 5.5, nullptr, 1, true, false);
    s.tax(c, "TVA 20 %", "TVA20", 20, nullptr, 2, true, false);
    s.discount(c, "LECTEUR5", "Carte lecteur −5 %", "percentage", 5, json::array(), "published");
    const std::string books = s.collection(c, "Livres", "livres", nullptr);
    const std::string comics = s.collection(c, "Bandes dessinées", "bd", books);
    // The currency is bound here, so the entries below are in euros.
    auto P = [&](ProductPlan plan, uint32_t rgb) { return s.product(c, "EUR", plan, rgb); };
    std::vector<std::string> ids;
    ids.push_back(P({"Le Petit Prince",
                     "Poche",
                     "simple",
                     {shop},
                     {books},
                     {goods("Default Title", 8.9, 14, 3)}},
                    0x3498DB));
    ids.push_back(P({"Astérix chez les Belges",
                     "",
                     "simple",
                     {shop},
                     {comics},
                     {goods("Default Title", 10.95, 2, 3)}},
                    0xF39C12));
    ids.push_back(P({"Carnet de notes",
                     "",
                     "variable",
                     {shop},
                     {},
                     {goods("A5", 6.5, 20, 5, {0}), goods("A4", 9.9, 0, 5, {1})}},
                    0x16A085));
    ids.push_back(
        P({"Marque-page", "", "simple", {shop}, {}, {untracked("Default Title", 1.5)}}, 0xD35400));
    // A free item: its price is 0, and it has no stock, barcode or image.
    ids.push_back(P({"Emballage cadeau",
                     "",
                     "simple",
                     {shop},
                     {},
                     {untracked("Default Title", 0, false)},
                     nullptr,
                     json::array(),
                     true,
                     "none"},
                    0x95A5A6));
    std::vector<json> customers;
    for (auto [f, l, e] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"Lucie", "Bernard", "lucie.bernard@example.fr"},
             {"Karim", "Haddad", "karim.haddad@example.fr"},
             {"Élodie", "Roux", ""},
             {"Marc", "Fabre", "marc.fabre@example.fr"}}) {
        // The phone is empty for all four, so it is stored as null; one of them has no email
        // either.
        std::string id = s.customer(c, f, l, e, "");
        customers.push_back(*w.get(c, "customers", id));
    }
    // The indexes refer to the lists above: one copy of the first book and two bookmarks, 8.9 + 2
    // × 1.5 = 11.9.
    s.order(c, shop, "EUR", customers[0], {{ids[0], 0, 1}, {ids[3], 0, 2}}, "completed", "paid",
            s.now() - 2 * kDay);
    s.order(c, shop, "EUR", customers[1], {{ids[1], 0, 1}}, "pending", "pending", s.now() - kDay);
}

// A market stall: its shops were never created on the platform, so the till names them from the
// products, and its cash control sits under a nested object the till does not read.
void seedThirdCompany(Seeder& s, World& w) {
    const std::string c = kThirdCompanyId;
    // The other two companies write the setting as one flat key, "cash_control.enabled"; here
    // "enabled" sits in an object under "cash_control".
    s.company(c, {{"name", "Kiosque Mboppi"},
                  {"currency_code", "XAF"},
                  {"currency_name", "FCFA"},
                  {"description", "Stand de marché à Douala"},
                  {"type", "retail"},
                  {"handle", "kiosque-mboppi"},
                  {"company_code", "KMB"},
                  {"logo_url", nullptr},
                  {"variables", {{"order", {{"allow_negative_stocks", false}}}}},
                  {"settings", {{"cash_control", {{"enabled", true}}}}}});
    const std::string owner =
        s.user(c, "Ruth", "Ebogo", "ruth.ebogo@kiosque-mboppi.cm", "owner", json::array({"*"}));
    w.logins.push_back({owner, c});
    auto P = [&](ProductPlan plan, uint32_t rgb) { return s.product(c, "XAF", plan, rgb); };
    // The shop ids are the constants of the stalls, not ids returned by shop(), so no shop row
    // stands behind them. The returned product ids are dropped because this company gets no
    // orders.
    P({"Arachides grillées",
       "",
       "simple",
       {kThirdCompanyStalls[0]},
       {},
       {goods("Default Title", 300, 40, 5)},
       nullptr,
       json::array(),
       true,
       "none"},
      0xC49A6C);
    P({"Bâton de manioc",
       "",
       "simple",
       {kThirdCompanyStalls[1]},
       {},
       {untracked("Default Title", 200)},
       nullptr,
       json::array(),
       true,
       "none"},
      0xE8D8B0);
    // Tied to no shop, as this company has no shop row.
    s.account(c, nullptr, "Caisse Mboppi", "cash", "571000", "XAF");
}

}  // namespace

// The demo company goes first, so its barcodes and references start the counters and its owner
// becomes the default login. The Seeder only refers to the World and ends with this function; the
// World lives on the heap, so handing it over does not move it.
std::unique_ptr<World> buildWorld(const Clock& clock, const SeedSizes& sizes,
                                  const std::string& publicBase) {
    auto world = std::make_unique<World>(clock);
    Seeder seeder(*world, publicBase);
    seedDemoCompany(seeder, *world, sizes);
    seedSecondCompany(seeder, *world);
    seedThirdCompany(seeder, *world);
    return world;
}

}  // namespace sim
