// The SQL facility keeps the UI's statements on the local store's own file.
#include "sql_test_support.h"

#include <filesystem>

namespace orbeka {
namespace {

using testing::errorOf;
using testing::rowsOf;
using testing::TempDir;
using testing::valueOf;

const std::string kDb = kLocalDatabaseUrl;

// Each test gets a new directory and a store migrated from scratch, so the bundled tables such as
// products exist before any statement runs.
class Guarded : public ::testing::Test {
  protected:
    TempDir dir;
    // Declared after dir, because members are built in order and destroyed in reverse: the
    // directory is there before the facility takes its path, and outlives it.
    SqlFacility facility{dir.path(), testing::localStore(bundledMigrations())};
    void SetUp() override { ASSERT_TRUE(facility.load(kDb).isOk()); }
    std::string outside(const char* name) const { return (dir.path() / name).string(); }
};

TEST_F(Guarded, StatementsThatReachOtherFilesAreRefused) {
    const std::string refused =
        "Instruction refusée : la base locale ne peut pas atteindre "
        "d’autres fichiers (";
    struct Case {
        std::string query;
        std::string reason;  // SQLite's words inside the refusal; empty: any SQLite error
    };
    // Plain VACUUM is here although it names no file: SQLite runs it by attaching a temporary
    // database, so refusing ATTACH stops it too. That refusal comes while the statement runs,
    // hence "authorization denied" and not "not authorized".
    const std::vector<Case> cases = {
        {"ATTACH DATABASE '" + outside("other.db") + "' AS other", "not authorized"},
        {"ATTACH ':memory:' AS scratch", "not authorized"},
        {"DETACH DATABASE main", "not authorized"},
        {"VACUUM INTO '" + outside("copy.db") + "'", "authorization denied"},
        {"VACUUM", "authorization denied"},
        {"SELECT load_extension('" + outside("evil.so") + "')",
         "not authorized to use function: load_extension"},
        {"PRAGMA writable_schema = ON", "not authorized"},
        {"PRAGMA temp_store_directory = '" + outside("") + "'", "not authorized"},
        {"UPDATE sqlite_schema SET sql = 'CREATE TABLE x (y)' WHERE name = 'products'", ""},
    };
    const auto schema = [this] {
        return rowsOf(facility.select(kDb, "SELECT name, sql FROM sqlite_schema ORDER BY name",
                                      Json::array()));
    };
    const auto before = schema();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // The exact message is checked through execute; select and batch need only refuse, which
        // shows that no entry point lets the statement by.
        const auto viaExecute = errorOf(facility.execute(kDb, c.query, Json::array()));
        if (c.reason.empty())
            EXPECT_FALSE(viaExecute.empty());
        else
            EXPECT_EQ(viaExecute, refused + c.reason + ").");
        EXPECT_FALSE(facility.select(kDb, c.query, Json::array()).isOk());
        EXPECT_FALSE(facility.batch(kDb, Json::array({{{"query", c.query}}})).isOk());
    }
    // An error alone would not prove that nothing was written first, so the directory is checked
    // for the files the statements named.
    for (const char* name : {"other.db", "copy.db", "evil.so"})
        EXPECT_FALSE(std::filesystem::exists(dir.path() / name)) << name;
    // The schema is still the migrated one, and the connection still works.
    EXPECT_EQ(schema(), before);
}

TEST_F(Guarded, EverydaySqlStillRuns) {
    // The order matters: the INSERT supplies the row that the later json_extract and json_each
    // reads work on.
    const std::vector<std::string> statements = {
        "PRAGMA journal_mode=WAL;",
        "PRAGMA busy_timeout=5000;",
        "PRAGMA quick_check",
        "INSERT INTO products (id, shop_id, menus) VALUES ('p1', 's', '[{\"id\":\"m\"}]') "
        "ON CONFLICT(id) DO UPDATE SET title = excluded.title",
        "SELECT json_extract(menus, '$[0].id') AS m FROM products",
        "SELECT value FROM products, json_each(products.menus)",
        "SELECT json_group_array(json_object('id', id)) AS list FROM products",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3) "
        "SELECT sum(i) AS s FROM n",
        "CREATE TEMP TABLE scratch (x)",
        "ANALYZE",
    };
    for (const auto& query : statements) {
        SCOPED_TRACE(query);
        // The streamed part is evaluated only on failure, so a passing statement runs once and a
        // failing one runs again to give its message.
        EXPECT_TRUE(facility.select(kDb, query, Json::array()).isOk())
            << facility.select(kDb, query, Json::array()).error();
    }
    // The row left by the loop has menus [{"id":"m"}], so $[0].id yields "m".
    EXPECT_EQ(rowsOf(facility.select(
                  kDb, "SELECT json_extract(menus, '$[0].id') AS m FROM products", Json::array())),
              (Json{{{"m", "m"}}}));
}

}  // namespace
}  // namespace orbeka
