// A store file that cannot be used is moved aside whole and replaced, with its unsent work.
#include "sql_test_support.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <regex>

namespace orbeka {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;
using testing::TempDir;
using testing::valueOf;

const std::string kDb = kLocalDatabaseUrl;

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void run(SqlFacility& facility, const std::string& query) {
    const auto outcome = facility.execute(kDb, query, Json::array());
    ASSERT_TRUE(outcome.isOk()) << query << ": " << outcome.error();
}

// A sale waiting to be sent (order, two lines, payment, new customer), an order the platform
// rejected, a synced product that nothing refers to, a ticket counter and a saved cart.
void writeLocalWork(SqlFacility& facility) {
    for (const char* query : {
             "INSERT INTO customers (id, company_id, name, _sync_status) "
             "VALUES ('c1', 'co', 'Awa', 'pending')",
             "INSERT INTO orders (id, company_id, shop_id, customer_id, reference, created_at, "
             "updated_at) VALUES ('o1', 'co', 's', 'c1', '#POS_A_41', 1, 1), "
             "('o2', 'co', 's', NULL, '#POS_A_42', 2, 2)",
             "UPDATE orders SET _sync_status = 'error' WHERE id = 'o2'",
             "INSERT INTO order_products (id, order_id, product_id, variant_id, price, quantity, "
             "created_at) VALUES ('l1', 'o1', 'p', 'p', 5, 1, 1), ('l2', 'o1', 'q', 'q', 2, 3, 1), "
             "('l3', 'o2', 'p', 'p', 5, 1, 2)",
             "INSERT INTO payments (id, order_id, company_id, shop_id, method, amount, created_at, "
             "updated_at) VALUES ('pay1', 'o1', 'co', 's', 'cash', 11, 2, 2)",
             "INSERT INTO products (id, shop_id, title) VALUES ('synced', 's', 'Café')",
             "INSERT INTO _outbox (op_id, entity, entity_id, op_type, payload, created_at, status) "
             "VALUES ('op-c1', 'customers', 'c1', 'create', '{}', 1, 'pending'), "
             "('op-o1', 'orders', 'o1', 'create', '{\"id\":\"o1\"}', 1, 'pending'), "
             "('op-pay1', 'payments', 'pay1', 'create', '{}', 2, 'pending'), "
             "('op-o2', 'orders', 'o2', 'create', '{}', 2, 'failed')",
             "INSERT INTO pos_counters (company_id, current_value) VALUES ('co', 42)",
             "INSERT INTO pos_drafts (id, company_id, shop_id, cart_json, saved_at) "
             "VALUES ('active:co:s', 'co', 's', '{\"lines\":[]}', 3)",
         })
        run(facility, query);
}

// Version 16 with the work above and a few pages of products, whose last page is overwritten.
void writeDamagedStore(const fs::path& dir) {
    {
        SqlFacility old(dir, testing::localStore(testing::firstMigrations(16)));
        ASSERT_TRUE(old.load(kDb).isOk());
        writeLocalWork(old);
        run(old,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO products (id, shop_id, title) "
            "SELECT 'p' || i, 's', printf('%.100c', 'x') FROM n");
    }
    const auto file = dir / "orbeka.db";
    std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(static_cast<std::streamoff>(fs::file_size(file)) - 4096);
    io << std::string(4096, '\x5a');
}

void writeTextFile(const fs::path& dir) {
    std::ofstream out(dir / "orbeka.db", std::ios::binary);
    for (int i = 0; i < 200; ++i) out << "These are the till's notes, not a database.\n";
}

// A store migrated by a newer build (which added an outbox column), caught with its work still
// in the write-ahead log, as a crash or a power cut leaves it.
void writeNewerStoreWithLog(const fs::path& dir) {
    auto newer = bundledMigrations();
    newer.push_back({newer.back().version + 1, "from a newer build",
                     "ALTER TABLE _outbox ADD COLUMN tenant TEXT;\nCREATE TABLE newer_only (x);"});
    TempDir live;
    SqlFacility running(live.path(), testing::localStore(newer));
    ASSERT_TRUE(running.load(kDb).isOk());
    run(running, "PRAGMA wal_autocheckpoint=0");
    writeLocalWork(running);
    run(running, "UPDATE _outbox SET tenant = 'co'");
    for (const char* name : {"orbeka.db", "orbeka.db-wal"})
        fs::copy_file(live.path() / name, dir / name);
}

TEST(StoreRecovery, AnUnusableStoreIsMovedAsideWholeAndItsUnsentWorkCarriedOver) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string reason;
        bool outboxRead;
        std::string messageStart;
        std::string messageEnd;
    };
    const std::string pendingCarried =
        " » et une nouvelle base a été créée ; les 3 opérations en attente d’envoi y ont été "
        "reprises.";
    const std::vector<Case> cases = {
        {"damaged pages", writeDamagedStore, "damaged", true,
         "La base locale était illisible ; elle a été mise de côté dans « ", pendingCarried},
        {"not a database", writeTextFile, "damaged", false,
         "La base locale était illisible ; elle a été mise de côté dans « ",
         " » et une nouvelle base a été créée ; ses opérations en attente d’envoi n’ont pas pu "
         "être relues."},
        {"newer build, work in the log", writeNewerStoreWithLog, "newer", true,
         "La base locale provient d’une version plus récente de l’application ; elle a été mise "
         "de côté dans « ",
         pendingCarried},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir.path());
        const auto before = readFile(dir.path() / "orbeka.db");
        const auto logBefore = readFile(dir.path() / "orbeka.db-wal");
        std::vector<std::string> warnings;
        SqlFacility facility(dir.path(), testing::localStore(bundledMigrations()),
                             [&warnings](const std::string& line) { warnings.push_back(line); });

        ASSERT_EQ(valueOf(facility.load(kDb)), kDb);

        const auto report = valueOf(facility.recovery(kDb));
        ASSERT_TRUE(report.is_object());
        EXPECT_EQ(report["reason"], c.reason);
        EXPECT_EQ(report["outboxRead"], c.outboxRead);
        const fs::path moved = report["movedTo"].get<std::string>();
        EXPECT_EQ(moved.parent_path(), dir.path());
        EXPECT_TRUE(std::regex_match(moved.filename().string(),
                                     std::regex("orbeka-" + c.reason + "-\\d{8}-\\d{6}\\.db")))
            << moved;
        EXPECT_EQ(report["message"], c.messageStart + moved.string() + c.messageEnd);
        EXPECT_FALSE(warnings.empty());

        // The old file is kept byte for byte, its log beside it under the matching name.
        EXPECT_EQ(readFile(moved), before);
        EXPECT_EQ(readFile(moved.string() + "-wal"), logBefore);

        // A new store at this build's version took its place and works.
        const auto select = [&facility](const std::string& query) {
            return valueOf(facility.select(kDb, query, Json::array()));
        };
        EXPECT_EQ(select("SELECT max(version) AS v FROM _migrations"),
                  (Json{{{"v", bundledMigrations().back().version}}}));
        EXPECT_TRUE(
            facility.execute(kDb, "INSERT INTO products (id, shop_id) VALUES ('new', 's')", {})
                .isOk());

        if (!c.outboxRead) {
            EXPECT_EQ(select("SELECT count(*) AS n FROM _outbox"), (Json{{{"n", 0}}}));
            continue;
        }
        EXPECT_EQ(select("SELECT op_id, status FROM _outbox ORDER BY op_id"),
                  (Json{{{"op_id", "op-c1"}, {"status", "pending"}},
                        {{"op_id", "op-o1"}, {"status", "pending"}},
                        {{"op_id", "op-o2"}, {"status", "failed"}},
                        {{"op_id", "op-pay1"}, {"status", "pending"}}}));
        EXPECT_EQ(select("SELECT payload FROM _outbox WHERE op_id = 'op-o1'"),
                  (Json{{{"payload", "{\"id\":\"o1\"}"}}}));
        EXPECT_EQ(select("SELECT id, reference, _sync_status FROM orders ORDER BY id"),
                  (Json{{{"id", "o1"}, {"reference", "#POS_A_41"}, {"_sync_status", "pending"}},
                        {{"id", "o2"}, {"reference", "#POS_A_42"}, {"_sync_status", "error"}}}));
        EXPECT_EQ(select("SELECT group_concat(id) AS ids FROM "
                         "(SELECT id FROM order_products ORDER BY id)"),
                  (Json{{{"ids", "l1,l2,l3"}}}));
        EXPECT_EQ(select("SELECT (SELECT count(*) FROM payments) AS payments, "
                         "(SELECT count(*) FROM customers) AS customers, "
                         "(SELECT group_concat(id) FROM products) AS products, "
                         "(SELECT current_value FROM pos_counters WHERE company_id = 'co') AS "
                         "counter, (SELECT count(*) FROM pos_drafts) AS drafts"),
                  (Json{{{"payments", 1},
                         {"customers", 1},
                         {"products", "new"},
                         {"counter", 42},
                         {"drafts", 1}}}));
    }
}

TEST(StoreRecovery, ASoundFileWhoseMigrationFailsStaysWhereItIs) {
    // A migration that fails on a sound file is this build's fault, not the file's.
    TempDir dir;
    ASSERT_TRUE(SqlFacility(dir.path(), testing::localStore(bundledMigrations())).load(kDb).isOk());
    auto broken = bundledMigrations();
    broken.push_back({broken.back().version + 1, "broken step", "INSERT INTO nowhere VALUES (1);"});
    SqlFacility facility(dir.path(), testing::localStore(broken));
    EXPECT_FALSE(facility.load(kDb).isOk());
    EXPECT_EQ(valueOf(facility.recovery(kDb)), nullptr);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path().filename().string().starts_with("orbeka.db")) << entry.path();
    EXPECT_TRUE(fs::exists(dir.path() / "orbeka.db"));
}

}  // namespace
}  // namespace orbeka
