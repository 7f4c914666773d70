// The local store's schema after the last migration, and the road to it from every older version.
#include "sql_test_support.h"

#include <map>
#include <regex>

namespace orbeka {
namespace {

using testing::errorOf;
using testing::rowsOf;
using testing::TempDir;
using testing::valueOf;

// Both the expected table and the one read from SQLite are reduced to these strings and compared
// character by character, so spaces count. A column declared without a type keeps the space after
// its name, as in "doc ".
struct TableShape {
    // "name TYPE[ NOT NULL][ DEFAULT x][ PKn]", in physical order.
    std::vector<std::string> columns;
    // "name (col[ DESC], …)[ WHERE condition]", sorted by name; primary-key indexes left out.
    std::vector<std::string> indexes;
};

// Starts with a space because it is appended directly after the closing parenthesis of an index's
// key list. The rest must match the CREATE INDEX text exactly, once runs of whitespace are
// collapsed.
const std::string kSyncStatusDirty = " WHERE _sync_status != 'synced'";

// Appends the four synchronisation columns to a copy of the given ones. The default is passed with
// its SQL quotes, because SQLite reports a default as the text of its expression: orders and
// payments pass "'pending'", quotes included.
std::vector<std::string> withSyncMetadata(std::vector<std::string> columns,
                                          const std::string& statusDefault = "'synced'") {
    const std::vector<std::string> metadata = {
        "_server_updated_at INTEGER", "_local_updated_at INTEGER",
        "_sync_status TEXT NOT NULL DEFAULT " + statusDefault,
        "_deleted INTEGER NOT NULL DEFAULT 0"};
    columns.insert(columns.end(), metadata.begin(), metadata.end());
    return columns;
}

// Joins two column lists, keeping their order. It places columns after the synchronisation
// metadata, which is where ALTER TABLE ADD COLUMN leaves them: image_url in products follows
// _deleted. Moving such a column into the first list would change the expected physical order and
// fail the comparison.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The schema every fresh or upgraded store must end with; a migration that changes a table or an
// index has to change its entry here too. An empty name between commas, as in "(company_id, )", is
// an index key computed by an expression. PKn is the column's place in the primary key, and NOT
// NULL appears only where it was declared, so "id TEXT PK1" goes without it.
const std::map<std::string, TableShape>& expectedSchema() {
    // Built on the first call, inside a test, and then shared by reference. The map sorts by table
    // name, so entries may be written in any order, but the columns and indexes inside an entry
    // may not.
    static const std::map<std::string, TableShape> schema = {
        {"products",
         {withSyncMetadata({"id TEXT PK1", "shop_id TEXT NOT NULL", "title TEXT",
                            "description TEXT", "price INTEGER", "currency TEXT", "sku TEXT",
                            "barcode TEXT", "is_active INTEGER NOT NULL DEFAULT 1",
                            "created_at INTEGER", "updated_at INTEGER"}) +
              std::vector<std::string>{"image_url TEXT", "image_version TEXT",
                                       "image_fallback_url TEXT", "type TEXT", "menus TEXT"},
          {"idx_products_barcode (barcode)",
           "idx_products_catalogue_walk (title, id, shop_id) WHERE _deleted = 0 AND is_active = 1",
           "idx_products_dirty (_sync_status)" + kSyncStatusDirty, "idx_products_shop (shop_id)",
           "idx_products_title (title)"}}},
        {"product_variants",
         {withSyncMetadata({"id TEXT PK1", "product_id TEXT NOT NULL", "company_id TEXT",
                            "title TEXT", "price REAL", "sku TEXT", "barcode TEXT", "options TEXT",
                            "follow_stock INTEGER NOT NULL DEFAULT 0", "stock_quantity REAL",
                            "quantity_alert REAL", "position INTEGER", "created_at INTEGER",
                            "updated_at INTEGER"}) +
              std::vector<std::string>{"image_url TEXT", "image_version TEXT",
                                       "image_fallback_url TEXT", "service TEXT"},
          {"idx_variants_barcode (barcode)",
           "idx_variants_live (product_id, position) WHERE _deleted = 0",
           "idx_variants_product (product_id)", "idx_variants_sku (sku)"}}},
        {"product_shops",
         {{"product_id TEXT NOT NULL PK1", "shop_id TEXT NOT NULL PK2"},
          {"idx_product_shops_shop (shop_id, product_id)"}}},
        {"collections",
         {withSyncMetadata({"id TEXT PK1", "company_id TEXT NOT NULL", "title TEXT", "handle TEXT",
                            "parent_collection_id TEXT", "image_url TEXT", "created_at INTEGER",
                            "updated_at INTEGER"}),
          {"idx_collections_company (company_id)",
           "idx_collections_parent (parent_collection_id)"}}},
        {"product_collections",
         {{"product_id TEXT NOT NULL PK1", "collection_id TEXT NOT NULL PK2"},
          {"idx_product_collections_collection (collection_id)"}}},
        {"catalogue_search_pending", {{"kind TEXT NOT NULL PK1", "id TEXT NOT NULL PK2"}, {}}},
        {"catalogue_search_state", {{"id INTEGER PK1", "built INTEGER NOT NULL"}, {}}},
        {"collection_counts_version", {{"id INTEGER PK1", "version INTEGER NOT NULL"}, {}}},
        // The trigram index of the catalogue and the tables SQLite keeps for it.
        {"catalogue_search", {{"doc ", "catalogue_search ", "rank "}, {}}},
        {"catalogue_search_config", {{"k  NOT NULL PK1", "v "}, {}}},
        {"catalogue_search_content", {{"id INTEGER PK1", "c0 "}, {}}},
        {"catalogue_search_data", {{"id INTEGER PK1", "block BLOB"}, {}}},
        {"catalogue_search_docsize", {{"id INTEGER PK1", "sz BLOB"}, {}}},
        {"catalogue_search_idx", {{"segid  NOT NULL PK1", "term  NOT NULL PK2", "pgno "}, {}}},
        {"catalogue_search_keys",
         {{"id TEXT NOT NULL PK1", "doc_rowid INTEGER NOT NULL"},
          {"UNIQUE idx_catalogue_search_keys_doc (doc_rowid)"}}},
        {"customers",
         {withSyncMetadata({"id TEXT PK1", "company_id TEXT NOT NULL", "first_name TEXT",
                            "last_name TEXT", "name TEXT", "email TEXT", "phone TEXT",
                            "company_name TEXT", "type TEXT", "created_at INTEGER",
                            "updated_at INTEGER"}),
          {"idx_customers_company (company_id)",
           "idx_customers_dirty (_sync_status)" + kSyncStatusDirty,
           "idx_customers_live_name (name, id) WHERE _deleted = 0", "idx_customers_name (name)",
           "idx_customers_phone (phone)",
           "idx_customers_picker (company_id, _deleted, , id, )"}}},
        {"shops",
         {withSyncMetadata({"id TEXT PK1", "company_id TEXT NOT NULL", "name TEXT", "slug TEXT",
                            "description TEXT", "currency_code TEXT", "currency_name TEXT",
                            "created_at INTEGER", "updated_at INTEGER"}),
          {"idx_shops_company (company_id)", "idx_shops_name (name)"}}},
        {"discounts",
         {withSyncMetadata({"id TEXT PK1", "company_id TEXT NOT NULL", "code TEXT", "title TEXT",
                            "description TEXT", "discount_type TEXT", "discount_value REAL",
                            "requirement_type TEXT", "requirement_value REAL",
                            "active INTEGER NOT NULL DEFAULT 1", "start_date INTEGER",
                            "end_date INTEGER", "created_at INTEGER", "updated_at INTEGER"}) +
              std::vector<std::string>{"public_status TEXT NOT NULL DEFAULT 'published'",
                                       "application_strategy TEXT"},
          {"idx_discounts_active (active)", "idx_discounts_code (code)",
           "idx_discounts_company (company_id)"}}},
        {"discount_shops",
         {{"discount_id TEXT NOT NULL PK1", "shop_id TEXT NOT NULL PK2"},
          {"idx_discount_shops_shop (shop_id, discount_id)"}}},
        {"taxes",
         {withSyncMetadata({"id TEXT PK1", "company_id TEXT NOT NULL", "name TEXT", "code TEXT",
                            "rate REAL", "fixed_amount REAL",
                            "is_active INTEGER NOT NULL DEFAULT 1", "tax_order INTEGER",
                            "is_withholding INTEGER NOT NULL DEFAULT 0", "created_at INTEGER",
                            "updated_at INTEGER"}),
          {"idx_taxes_company (company_id)", "idx_taxes_name (name)"}}},
        {"treasury_accounts",
         {withSyncMetadata({"id TEXT PK1", "company_id TEXT NOT NULL", "shop_id TEXT",
                            "label TEXT NOT NULL", "type TEXT", "accounting_account_code TEXT",
                            "currency_code TEXT", "created_at INTEGER", "updated_at INTEGER"}),
          {"idx_treasury_accounts_company (company_id)", "idx_treasury_accounts_label (label)",
           "idx_treasury_accounts_shop (shop_id)"}}},
        {"users",
         {withSyncMetadata({"id TEXT PK1", "company_id TEXT NOT NULL", "first_name TEXT",
                            "last_name TEXT", "name TEXT", "email TEXT", "phone TEXT", "role TEXT",
                            "created_at INTEGER", "updated_at INTEGER"}) +
              std::vector<std::string>{"permissions TEXT"},
          {"idx_users_company (company_id)", "idx_users_name (name)"}}},
        {"companies",
         {withSyncMetadata({"id TEXT PK1", "name TEXT", "currency_code TEXT", "currency_name TEXT",
                            "description TEXT", "type TEXT", "handle TEXT", "company_code TEXT",
                            "logo_url TEXT", "created_at INTEGER", "updated_at INTEGER"}) +
              std::vector<std::string>{"variables TEXT", "settings TEXT"},
          {"idx_companies_name (name)"}}},
        {"orders",
         {withSyncMetadata(
              {"id TEXT PK1", "company_id TEXT NOT NULL", "shop_id TEXT NOT NULL",
               "customer_id TEXT", "reference TEXT NOT NULL",
               "status TEXT NOT NULL DEFAULT 'pending'", "currency TEXT",
               "subtotal REAL NOT NULL DEFAULT 0", "discount_total REAL NOT NULL DEFAULT 0",
               "tax_total REAL NOT NULL DEFAULT 0", "amount REAL NOT NULL DEFAULT 0",
               "source TEXT NOT NULL DEFAULT 'POS'", "metadata TEXT", "created_at INTEGER NOT NULL",
               "updated_at INTEGER NOT NULL"},
              "'pending'") +
              std::vector<std::string>{"customer_name TEXT", "billing_status TEXT",
                                       "_local_error TEXT"},
          {"idx_orders_company_shop (company_id, shop_id, created_at DESC)",
           "idx_orders_dirty (_sync_status)" + kSyncStatusDirty,
           "idx_orders_history (company_id, created_at DESC, , customer_id, shop_id) WHERE "
           "_deleted = 0",
           "idx_orders_offline_reference (company_id, ) WHERE json_valid(metadata)",
           "idx_orders_reference (reference)"}}},
        {"order_products",
         {{"id TEXT PK1", "order_id TEXT NOT NULL", "product_id TEXT NOT NULL",
           "variant_id TEXT NOT NULL", "title TEXT", "price REAL NOT NULL",
           "quantity REAL NOT NULL", "metadata TEXT", "created_at INTEGER NOT NULL"},
          {"idx_order_products_order (order_id)", "idx_order_products_variant (variant_id)"}}},
        {"payments",
         {withSyncMetadata(
              {"id TEXT PK1", "order_id TEXT NOT NULL", "company_id TEXT NOT NULL",
               "shop_id TEXT NOT NULL", "treasury_account_id TEXT", "treasury_account_label TEXT",
               "method TEXT NOT NULL", "amount REAL NOT NULL", "metadata TEXT",
               "created_at INTEGER NOT NULL", "updated_at INTEGER NOT NULL"},
              "'pending'"),
          {"idx_payments_dirty (_sync_status)" + kSyncStatusDirty,
           "idx_payments_order (order_id, created_at)"}}},
        {"pos_drafts",
         {{"id TEXT PK1", "company_id TEXT NOT NULL", "shop_id TEXT NOT NULL",
           "cart_json TEXT NOT NULL", "saved_at INTEGER NOT NULL"},
          {"idx_pos_drafts_company_shop (company_id, shop_id, saved_at DESC)"}}},
        {"pos_counters", {{"company_id TEXT PK1", "current_value INTEGER NOT NULL DEFAULT 0"}, {}}},
        {"sale_ledger",
         {{"company_id TEXT NOT NULL PK1", "offline_reference TEXT NOT NULL PK2",
           "shop_id TEXT NOT NULL", "device_code TEXT NOT NULL", "sold_at INTEGER NOT NULL",
           "cashier_id TEXT", "cashier_name TEXT"},
          {"idx_sale_ledger_period (company_id, shop_id, device_code, sold_at)"}}},
        {"sale_ledger_taxes",
         {{"company_id TEXT NOT NULL PK1", "offline_reference TEXT NOT NULL PK2",
           "position INTEGER NOT NULL PK3", "tax_id TEXT", "name TEXT NOT NULL", "rate REAL",
           "fixed_amount REAL", "is_withholding INTEGER NOT NULL DEFAULT 0",
           "amount REAL NOT NULL"},
          {}}},
        {"media_cache",
         {{"source_url TEXT PK1", "remote_version TEXT", "local_path TEXT", "mime_type TEXT",
           "byte_size INTEGER", "status TEXT NOT NULL DEFAULT 'pending'", "error TEXT",
           "updated_at INTEGER NOT NULL", "last_accessed_at INTEGER"},
          {"idx_media_cache_status (status)"}}},
        {"_sync_state",
         {{"company_id TEXT NOT NULL DEFAULT '' PK1", "entity TEXT NOT NULL PK2", "cursor TEXT"},
          {}}},
        {"_outbox",
         {{"op_id TEXT PK1", "entity TEXT NOT NULL", "entity_id TEXT NOT NULL",
           "op_type TEXT NOT NULL", "base_version INTEGER", "payload TEXT",
           "created_at INTEGER NOT NULL", "status TEXT NOT NULL DEFAULT 'pending'",
           "last_error TEXT", "company_id TEXT"},
          {"idx_outbox_company (company_id, status, created_at)",
           "idx_outbox_failed (status, entity, entity_id)",
           "idx_outbox_pending (status, created_at)"}}},
        {"_local_identity", {{"id INTEGER PK1", "company_id TEXT"}, {}}},
        {"_device", {{"id INTEGER PK1", "code TEXT NOT NULL"}, {}}},
    };
    return schema;
}

// Turns null into an empty string, which happens for the name of an expression key in an index.
// Numbers become empty too, so use it only on columns that SQLite reports as text.
std::string text(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// The schema as SQLite itself reports it, in the same notation as the expected table.
std::map<std::string, TableShape> actualSchema(SqlFacility& facility) {
    const std::string db = kLocalDatabaseUrl;
    std::map<std::string, TableShape> schema;
    // SQLite's own tables are left out, and so is _migrations, whose rows have their own test. The
    // search index's virtual table and its companion tables stay in, so their layout is compared
    // as well.
    const auto tables = rowsOf(facility.select(
        db,
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
        "AND name != '_migrations' ORDER BY name",
        Json::array()));
    for (const auto& t : tables) {
        const auto table = text(t["name"]);
        // Creates the entry even before any column is found, so each listed table appears in the
        // result.
        auto& shape = schema[table];
        const auto columns = rowsOf(facility.select(
            db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_xinfo(?)",
            {table}));
        for (const auto& c : columns) {
            // The parts are added in the order TableShape describes. For _sync_state's first
            // column this gives "company_id TEXT NOT NULL DEFAULT '' PK1".
            std::string d = text(c["name"]) + " " + text(c["type"]);
            if (c["notnull"] == 1) d += " NOT NULL";
            // A missing default is null, whereas an empty-string default arrives as the
            // two-character text '', so the two stay distinct.
            if (!c["dflt_value"].is_null()) d += " DEFAULT " + text(c["dflt_value"]);
            // pk is 0 outside the primary key and otherwise the column's position in it, counted
            // from 1, so a composite key's order is compared too.
            if (c["pk"] != 0) d += " PK" + std::to_string(c["pk"].get<int>());
            shape.columns.push_back(d);
        }
        // Origin 'c' keeps the indexes made by CREATE INDEX and drops those SQLite creates for
        // PRIMARY KEY and UNIQUE constraints. The join brings in the CREATE text, needed below for
        // the condition.
        const auto indexes = rowsOf(facility.select(
            db,
            "SELECT l.name, l.\"unique\", s.sql FROM pragma_index_list(?) l "
            "JOIN sqlite_schema s ON s.name = l.name WHERE l.origin = 'c' ORDER BY l.name",
            {table}));
        for (const auto& i : indexes) {
            const auto name = text(i["name"]);
            std::string keys;
            // index_xinfo also reports the columns an index carries just to find its row, such as
            // the rowid; key = 1 leaves them out. seqno gives the order of the keys, which decides
            // which searches an index can serve.
            for (const auto& k :
                 rowsOf(facility.select(db,
                                        "SELECT name, \"desc\" FROM pragma_index_xinfo(?) WHERE "
                                        "key = 1 ORDER BY seqno",
                                        {name}))) {
                // An expression key has no column name and adds an empty string, so a key on
                // company_id followed by an expression reads "company_id, ". The expression itself
                // is thus not compared, only its place and direction.
                keys +=
                    (keys.empty() ? "" : ", ") + text(k["name"]) + (k["desc"] == 1 ? " DESC" : "");
            }
            std::string d = (i["unique"] == 1 ? "UNIQUE " : "") + name + " (" + keys + ")";
            // SQLite keeps a partial index's condition only in its CREATE text.
            const auto sql = std::regex_replace(text(i["sql"]), std::regex("\\s+"), " ");
            // The search is for an uppercase WHERE between single spaces, which is why whitespace
            // is collapsed first. The cut keeps the leading space, giving for example
            // "idx_variants_live (product_id, position) WHERE _deleted = 0".
            if (const auto where = sql.find(" WHERE "); where != std::string::npos)
                d += sql.substr(where);
            shape.indexes.push_back(d);
        }
    }
    return schema;
}

// Compares names first, then each table's contents, all with EXPECT so that one run reports every
// difference.
void expectSameSchema(const std::map<std::string, TableShape>& actual,
                      const std::map<std::string, TableShape>& expected) {
    // The two name lists expose both missing and unexpected tables; the loop below walks the
    // expected side and would not notice an extra one.
    std::vector<std::string> actualNames, expectedNames;
    for (const auto& [name, shape] : actual) actualNames.push_back(name);
    for (const auto& [name, shape] : expected) expectedNames.push_back(name);
    EXPECT_EQ(actualNames, expectedNames);
    for (const auto& [name, shape] : expected) {
        SCOPED_TRACE("table " + name);
        const auto it = actual.find(name);
        // A missing table has already been reported through the names, and its iterator must not
        // be dereferenced.
        if (it == actual.end()) continue;
        EXPECT_EQ(it->second.columns, shape.columns);
        EXPECT_EQ(it->second.indexes, shape.indexes);
    }
}

// Flattens a schema to one item per line, so that comparing two of them as strings gives a
// readable line-by-line difference when they disagree.
std::string dump(const std::map<std::string, TableShape>& schema) {
    std::string out;
    for (const auto& [name, shape] : schema) {
        out += name + "\n";
        for (const auto& c : shape.columns) out += "  " + c + "\n";
        for (const auto& i : shape.indexes) out += "  index " + i + "\n";
    }
    return out;
}

TEST(LocalStoreSchema, FreshDatabaseHasTheFinalSchema) {
    TempDir dir;
    SqlFacility facility(dir.path(), testing::localStore(bundledMigrations()));
    // load answers with the URL it was given. This is an ASSERT because reading the schema makes
    // no sense if the migrations did not run.
    ASSERT_EQ(valueOf(facility.load(kLocalDatabaseUrl)), kLocalDatabaseUrl);
    expectSameSchema(actualSchema(facility), expectedSchema());
}

TEST(LocalStoreSchema, RecordsEveryVersionWithItsDescriptionAndChecksum) {
    // Position i describes version i + 1, so a new migration is added at the end. Inserting one in
    // the middle would shift every later version against the recorded rows.
    const std::vector<std::string> descriptions = {
        "create products table",
        "create sync state and outbox tables",
        "create customers table",
        "create POS reference tables (shops, discounts, taxes)",
        "create identity tables (users, companies)",
        "create product_variants table",
        "create offline POS transaction tables",
        "create offline product media cache",
        "create treasury accounts reference table",
        "add original product media fallback",
        "persist sync outbox rejection errors",
        "scope POS products and discounts by shop",
        "local per-company POS order counter",
        "pulled orders: customer name and billing status",
        "company feature flags and user permissions",
        "collections, product type, menus and variant services",
        "scope pull cursors by company and track local identity",
        "scope outbox operations by company",
        "catalogue search and order indexes",
        "hold incomplete local sales",
        "till read indexes",
        "keep the device code in the store",
        "search triggers safe under upsert",
        "keep a ledger of the till's own sales",
        "catalogue search built in bulk and collection counts kept",
        "index the customer picker and the order history",
    };
    TempDir dir;
    const auto migrations = bundledMigrations();
    SqlFacility facility(dir.path(), testing::localStore(migrations));
    ASSERT_TRUE(facility.load(kLocalDatabaseUrl).isOk());
    const auto rows = rowsOf(facility.select(
        kLocalDatabaseUrl,
        "SELECT version, description, checksum FROM _migrations ORDER BY version", Json::array()));
    // ASSERT, because the loop indexes descriptions by row number and would run past its end if
    // more versions were recorded.
    ASSERT_EQ(rows.size(), descriptions.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("version " + std::to_string(i + 1));
        // Also proves that versions start at 1 and have no gaps, since the rows are sorted by
        // version.
        EXPECT_EQ(rows[i]["version"], i + 1);
        EXPECT_EQ(rows[i]["description"], descriptions[i]);
        // Recomputed from the bundled script, so this shows which text was recorded but not that
        // the checksum function is right.
        EXPECT_EQ(rows[i]["checksum"], scriptChecksum(migrations[i].sql));
    }
    // Pins the function itself to the well-known SHA-256 digest of "abc", in lowercase hex.
    // Without it, a changed algorithm would alter both sides of the comparison above and go
    // unnoticed.
    EXPECT_EQ(scriptChecksum("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The parameter is the number of migrations the old store has already applied before it is opened
// with the full set.
class UpgradeFromVersion : public ::testing::TestWithParam<int> {};

// Builds a store at the old version, puts data in it, reopens it with all migrations and compares
// it with one that ran them all at once. Starting at version 5, for example, the second opening
// has versions 6 to 26 left to apply.
TEST_P(UpgradeFromVersion, EndsIdenticalToAFreshDatabaseWithCursorsCleared) {
    const int version = GetParam();
    TempDir fresh, upgraded;
    {
        // The block ends this facility before the same directory is opened again below, so both
        // stores are compared after a reopening. For the fresh one, that second load finds every
        // migration already recorded.
        SqlFacility facility(fresh.path(), testing::localStore(bundledMigrations()));
        ASSERT_TRUE(facility.load(kLocalDatabaseUrl).isOk());
    }
    {
        // Scoped so that the old facility is gone before the full one opens the same file.
        SqlFacility old(upgraded.path(), testing::localStore(testing::firstMigrations(version)));
        ASSERT_TRUE(old.load(kLocalDatabaseUrl).isOk());
        // The columns used here must exist from version 1 on, since this runs for every parameter.
        // The row has an accented title and a fractional price, so damage to either during the
        // upgrade would show.
        ASSERT_TRUE(old.execute(kLocalDatabaseUrl,
                                "INSERT INTO products (id, shop_id, title, price) "
                                "VALUES ('p1', 's1', 'Café', 2.5)",
                                Json::array())
                        .isOk());
        // _sync_state comes with the second migration, so a store at version 1 has nowhere to put
        // cursors. The INSERT leaves out company_id, which these older versions of the table do
        // not have yet.
        if (version >= 2) {
            ASSERT_TRUE(old.execute(kLocalDatabaseUrl,
                                    "INSERT INTO _sync_state (entity, cursor) "
                                    "VALUES ('products', '41'), ('customers', '7')",
                                    Json::array())
                            .isOk());
        }
    }
    SqlFacility freshFacility(fresh.path(), testing::localStore(bundledMigrations()));
    SqlFacility facility(upgraded.path(), testing::localStore(bundledMigrations()));
    ASSERT_TRUE(freshFacility.load(kLocalDatabaseUrl).isOk());
    ASSERT_TRUE(facility.load(kLocalDatabaseUrl).isOk());

    // Compared with a fresh store and not with expectedSchema(); FreshDatabaseHasTheFinalSchema
    // ties that fresh store to the written table, so the two tests together cover every starting
    // version.
    EXPECT_EQ(dump(actualSchema(facility)), dump(actualSchema(freshFacility)));
    // The two cursors written above belong to no company and must be gone after the upgrade. From
    // version 1 none were written, and the table must simply be empty.
    EXPECT_EQ(
        rowsOf(facility.select(kLocalDatabaseUrl, "SELECT * FROM _sync_state", Json::array())),
        Json::array());
    // A row count equal to the highest version means that the upgrade added the missing versions
    // without recording an earlier one twice.
    EXPECT_EQ(rowsOf(facility.select(kLocalDatabaseUrl,
                                     "SELECT count(*) AS n, max(version) AS last FROM _migrations",
                                     Json::array())),
              (Json{{{"n", bundledMigrations().size()}, {"last", bundledMigrations().size()}}}));
    // Local data has to survive the migrations, even those that touch products: exactly this one
    // row, unchanged.
    EXPECT_EQ(rowsOf(facility.select(kLocalDatabaseUrl, "SELECT id, title, price FROM products",
                                     Json::array())),
              (Json{{{"id", "p1"}, {"title", "Café"}, {"price", 2.5}}}));
}

// Range leaves out its end, so this gives 1 to 16. The seventeenth migration is the one described
// as scoping cursors by company, so each starting point lies before it.
INSTANTIATE_TEST_SUITE_P(Versions1To16, UpgradeFromVersion, ::testing::Range(1, 17));

// A fully migrated store for testing the rules its tables enforce. The two helpers fix the
// database URL and default to no bound values.
class MigratedStore : public ::testing::Test {
  protected:
    TempDir dir;
    SqlFacility facility{dir.path(), testing::localStore(bundledMigrations())};
    // A fatal failure here makes gtest skip the test body, so no test runs against a store that
    // did not load.
    void SetUp() override { ASSERT_TRUE(facility.load(kLocalDatabaseUrl).isOk()); }
    Outcome execute(const std::string& query, const Json& values = Json::array()) {
        return facility.execute(kLocalDatabaseUrl, query, values);
    }
    Outcome select(const std::string& query, const Json& values = Json::array()) {
        return facility.select(kLocalDatabaseUrl, query, values);
    }
};

TEST_F(MigratedStore, LocalIdentityHoldsOnlyRowOne) {
    const std::string insert = "INSERT INTO _local_identity (id, company_id) VALUES (?, ?)";
    EXPECT_TRUE(execute(insert, {1, "company-a"}).isOk());
    // The second insert uses a new id, so no duplicate key is involved: the table's own CHECK
    // refuses it. This is what keeps the store to a single identity.
    EXPECT_EQ(errorOf(execute(insert, {2, "company-b"})), "CHECK constraint failed: id = 1");
    // The refused insert must leave the first identity as it was.
    EXPECT_EQ(rowsOf(select("SELECT id, company_id FROM _local_identity")),
              (Json{{{"id", 1}, {"company_id", "company-a"}}}));
}

// The price column is declared INTEGER, but in SQLite that is an affinity and not a strict type: a
// value is converted only if nothing is lost. 1234.56 and 0.1 therefore stay reals, while 1500 is
// kept as an integer.
TEST_F(MigratedStore, ProductPricesKeepTheirFraction) {
    const std::string insert = "INSERT INTO products (id, shop_id, price) VALUES (?, 's', ?)";
    ASSERT_TRUE(execute(insert, {"fraction", 1234.56}).isOk());
    ASSERT_TRUE(execute(insert, {"whole", 1500}).isOk());
    ASSERT_TRUE(execute(insert, {"tiny", 0.1}).isOk());
    // Sorted by id, so the order is fraction, tiny, whole and not the order of insertion.
    EXPECT_EQ(rowsOf(select("SELECT id, price FROM products ORDER BY id")),
              (Json{{{"id", "fraction"}, {"price", 1234.56}},
                    {{"id", "tiny"}, {"price", 0.1}},
                    {{"id", "whole"}, {"price", 1500}}}));
}

}  // namespace
}  // namespace orbeka
