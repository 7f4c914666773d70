// A store file that cannot be used is moved aside whole and replaced, with its unsent work.
#include "sql_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifndef ORBEKA_TEST_HOOKS
// Falls back to 0 when the build sets nothing, so the tests that depend on injected faults are
// left out while the rest of the suite still compiles and runs.
#define ORBEKA_TEST_HOOKS 0
#endif

namespace orbeka {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;
using testing::rowsOf;
using testing::TempDir;
using testing::valueOf;

// localStore registers the migrations under this same URL, so each load, select and recovery call
// has to name it to reach the store.
const std::string kDb = kLocalDatabaseUrl;

// Binary mode keeps the bytes exact, which the byte-for-byte comparisons depend on. A file that
// does not exist reads as an empty string, so for a store without a log the log comparison is
// empty against empty.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ASSERT_TRUE returns from the function it stands in, so this helper has to return void. A failed
// statement is recorded with its query, but the caller carries on with its next line.
void run(SqlFacility& facility, const std::string& query) {
    const auto outcome = facility.execute(kDb, query, Json::array());
    ASSERT_TRUE(outcome.isOk()) << query << ": " << outcome.error();
}

// A sale waiting to be sent (order, two lines, payment, new customer), an order the platform
// rejected, a synced product that nothing refers to, a ticket counter and a saved cart.
void writeLocalWork(SqlFacility& facility) {
    // Later checks rely on these rows. Three operations are pending and op-o2 is failed, hence the
    // count of 3 in the reports. The payment of 11 matches the lines of o1: 5 x 1 + 2 x 3. Product
    // 'synced' has no outbox row and no order line naming it, so it is expected to stay behind.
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

// Version 16 with the work above (and `more`) and a few pages of products, whose last page is
// overwritten.
void writeDamagedStore(const fs::path& dir, const std::vector<std::string>& more = {}) {
    {
        // The inner scope destroys this facility before the file is patched directly below, so the
        // store is not being written from two sides.
        SqlFacility old(dir, testing::localStore(testing::firstMigrations(16)));
        ASSERT_TRUE(old.load(kDb).isOk());
        writeLocalWork(old);
        // Runs after writeLocalWork because the extra statements change or delete rows it
        // inserted, and before the filler so that the filler is written last.
        for (const auto& query : more) run(old, query);
        // SQLite's printf repeats the character 100 times for '%.100c', so 2000 rows carry about
        // 200,000 bytes of titles, close to 49 blocks of 4096 bytes. That leaves plenty of filler
        // to damage without touching the sale.
        run(old,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO products (id, shop_id, title) "
            "SELECT 'p' || i, 's', printf('%.100c', 'x') FROM n");
    }
    const auto file = dir / "orbeka.db";
    // Opening for both reading and writing keeps the existing contents; output mode alone would
    // truncate the store to nothing.
    std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
    // Seeks to 4096 bytes before the end and writes exactly that many, so the file keeps its size
    // and its start stays readable. A file of 262144 bytes would be overwritten from offset
    // 258048. The file must be at least 4096 bytes long.
    io.seekp(static_cast<std::streamoff>(fs::file_size(file)) - 4096);
    io << std::string(4096, '\x5a');
}

// Writes 200 lines of 44 bytes, 8800 in total. The file is longer than SQLite's 100-byte header
// but does not begin with the SQLite signature, so it is refused as a database instead of being
// taken for a new, empty one.
void writeTextFile(const fs::path& dir) {
    std::ofstream out(dir / "orbeka.db", std::ios::binary);
    for (int i = 0; i < 200; ++i) out << "These are the till's notes, not a database.\n";
}

// A store migrated by a newer build (which added an outbox column), caught with its work still
// in the write-ahead log, as a crash or a power cut leaves it.
void writeNewerStoreWithLog(const fs::path& dir) {
    auto newer = bundledMigrations();
    // The version is one above the last bundled migration, so the store records a step this build
    // does not have. The added column means the outbox can't be copied by assuming that both
    // tables have the same columns.
    newer.push_back({newer.back().version + 1, "from a newer build",
                     "ALTER TABLE _outbox ADD COLUMN tenant TEXT;\nCREATE TABLE newer_only (x);"});
    // The store is made in a folder of its own and its files are copied out while it is open.
    // Declaring the folder before the facility makes the facility go first when the function ends.
    TempDir live;
    SqlFacility running(live.path(), testing::localStore(newer));
    ASSERT_TRUE(running.load(kDb).isOk());
    // Without automatic checkpoints SQLite leaves the following writes in the -wal file; a
    // checkpoint would move them into the main file and the log would no longer matter to the
    // test.
    run(running, "PRAGMA wal_autocheckpoint=0");
    writeLocalWork(running);
    run(running, "UPDATE _outbox SET tenant = 'co'");
    // Gives the old store a device code, which later checks look for in the new one.
    run(running, "INSERT INTO _device (id, code) VALUES (1, 'K7QX')");
    // Must happen while the facility is still open: when the last connection closes, SQLite
    // normally checkpoints the log and deletes it. The -shm file is not needed, as SQLite rebuilds
    // it from the log.
    for (const char* name : {"orbeka.db", "orbeka.db-wal"})
        fs::copy_file(live.path() / name, dir / name);
}

// Each case builds an old store in a fresh folder and loads it with this build's migrations. The
// test then checks the report, the file set aside, and what the new store holds.
TEST(StoreRecovery, AnUnusableStoreIsMovedAsideWholeAndItsUnsentWorkCarriedOver) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string reason;
        bool outboxRead;
        std::string messageStart;
        std::string messageEnd;
        // The device code of the new store: the old one goes with its counters; without them,
        // a blank one makes the till draw a new code rather than start its numbers over.
        Json device;
    };
    // Starts with the closing quotation mark because the path of the moved file is placed between
    // messageStart and this text. The 3 counts pending operations; the failed op-o2 is carried
    // over but not counted.
    const std::string pendingCarried =
        " » et une nouvelle base a été créée ; les 3 opérations en attente d’envoi y ont été "
        "reprises.";
    // Two cases share the reason "damaged" and differ in outboxRead: a store with a broken last
    // page still gives up its operations, plain text does not. For the device, an empty array
    // means no row at all, whereas a blank code means a row is there.
    const std::vector<Case> cases = {
        {"damaged pages (a build without a stored device code)",
         [](const fs::path& dir) { writeDamagedStore(dir); }, "damaged", true,
         "La base locale était illisible ; elle a été mise de côté dans « ", pendingCarried,
         Json::array()},
        {"not a database", writeTextFile, "damaged", false,
         "La base locale était illisible ; elle a été mise de côté dans « ",
         " » et une nouvelle base a été créée ; ses opérations en attente d’envoi n’ont pas pu "
         "être relues.",
         Json{{{"code", ""}}}},
        {"newer build, work in the log", writeNewerStoreWithLog, "newer", true,
         "La base locale provient d’une version plus récente de l’application ; elle a été mise "
         "de côté dans « ",
         pendingCarried, Json{{{"code", "K7QX"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir.path());
        // Both files are read before the facility exists, since loading moves them away and puts a
        // new store under the same name.
        const auto before = readFile(dir.path() / "orbeka.db");
        const auto logBefore = readFile(dir.path() / "orbeka.db-wal");
        // Declared ahead of the facility, whose callback holds a reference to it, so it is still
        // alive when the facility is destroyed.
        std::vector<std::string> warnings;
        SqlFacility facility(dir.path(), testing::localStore(bundledMigrations()),
                             [&warnings](const std::string& line) { warnings.push_back(line); });

        // A recovered store loads like any other and answers with its URL; the recovery is told
        // separately, through recovery().
        ASSERT_EQ(valueOf(facility.load(kDb)), kDb);

        const auto report = valueOf(facility.recovery(kDb));
        ASSERT_TRUE(report.is_object());
        EXPECT_EQ(report["reason"], c.reason);
        EXPECT_EQ(report["outboxRead"], c.outboxRead);
        const fs::path moved = report["movedTo"].get<std::string>();
        EXPECT_EQ(moved.parent_path(), dir.path());
        // The name carries the reason, then eight digits, a hyphen and six digits. No numeric
        // suffix is accepted here, because a fresh folder has no earlier file to clash with.
        EXPECT_TRUE(std::regex_match(moved.filename().string(),
                                     std::regex("orbeka-" + c.reason + "-\\d{8}-\\d{6}\\.db")))
            << moved;
        EXPECT_EQ(report["message"], c.messageStart + moved.string() + c.messageEnd);
        EXPECT_FALSE(warnings.empty());

        // The old file is kept byte for byte, its log beside it under the matching name.
        EXPECT_EQ(readFile(moved), before);
        // SQLite finds a log by adding "-wal" to the database's name. Under another name the log
        // would be ignored, and the work held in it would be lost to anyone opening the old file.
        EXPECT_EQ(readFile(moved.string() + "-wal"), logBefore);

        // A new store at this build's version took its place and works.
        const auto select = [&facility](const std::string& query) {
            return rowsOf(facility.select(kDb, query, Json::array()));
        };
        // In the newer-build case the old file recorded one version more than this, so a match
        // shows that a new store is being read.
        EXPECT_EQ(select("SELECT max(version) AS v FROM _migrations"),
                  (Json{{{"v", bundledMigrations().back().version}}}));
        // Proves that the new store takes writes, and leaves 'new' as the one product the check
        // further down expects to find.
        EXPECT_TRUE(
            facility.execute(kDb, "INSERT INTO products (id, shop_id) VALUES ('new', 's')", {})
                .isOk());
        EXPECT_EQ(select("SELECT code FROM _device"), c.device);

        // With an unreadable outbox there is nothing to carry over, so the new one must be empty
        // and the row checks below do not apply.
        if (!c.outboxRead) {
            EXPECT_EQ(select("SELECT count(*) AS n FROM _outbox"), (Json{{{"n", 0}}}));
            continue;
        }
        // The rejected operation comes along with its 'failed' status. Were it reset to pending,
        // it would be waiting to be sent again.
        EXPECT_EQ(select("SELECT op_id, status FROM _outbox ORDER BY op_id"),
                  (Json{{{"op_id", "op-c1"}, {"status", "pending"}},
                        {{"op_id", "op-o1"}, {"status", "pending"}},
                        {{"op_id", "op-o2"}, {"status", "failed"}},
                        {{"op_id", "op-pay1"}, {"status", "pending"}}}));
        EXPECT_EQ(select("SELECT payload FROM _outbox WHERE op_id = 'op-o1'"),
                  (Json{{{"payload", "{\"id\":\"o1\"}"}}}));
        // The order rows keep their references and sync states, so the rejected sale stays
        // distinguishable from the one still waiting.
        EXPECT_EQ(select("SELECT id, reference, _sync_status FROM orders ORDER BY id"),
                  (Json{{{"id", "o1"}, {"reference", "#POS_A_41"}, {"_sync_status", "pending"}},
                        {{"id", "o2"}, {"reference", "#POS_A_42"}, {"_sync_status", "error"}}}));
        // The inner query sorts first because group_concat joins ids in the order it receives
        // them; l3 belongs to the rejected order and is expected too.
        EXPECT_EQ(select("SELECT group_concat(id) AS ids FROM "
                         "(SELECT id FROM order_products ORDER BY id)"),
                  (Json{{{"ids", "l1,l2,l3"}}}));
        // The product list holds just 'new': neither 'synced' nor the filler rows were copied. The
        // counter stays at 42, so numbering goes on from where the old store left it.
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

TEST(StoreRecovery, TheTillsOwnLedgerOfSalesGoesWithTheWork) {
    TempDir dir;
    {
        auto newer = bundledMigrations();
        // One extra version with an unrelated table is enough to make this a newer store while
        // leaving the ledger tables as this build knows them.
        newer.push_back({newer.back().version + 1, "from a newer build", "CREATE TABLE x (y);"});
        SqlFacility old(dir.path(), testing::localStore(newer));
        ASSERT_TRUE(old.load(kDb).isOk());
        run(old,
            "INSERT INTO sale_ledger (company_id, offline_reference, shop_id, device_code, "
            "sold_at, cashier_name) VALUES ('co', '#POS_K7QX_41', 's', 'K7QX', 1, 'Awa')");
        run(old,
            "INSERT INTO sale_ledger_taxes (company_id, offline_reference, position, name, amount) "
            "VALUES ('co', '#POS_K7QX_41', 0, 'TVA', 1.93)");
    }
    SqlFacility facility(dir.path(), testing::localStore(bundledMigrations()));
    ASSERT_TRUE(facility.load(kDb).isOk());
    // A non-null report proves that a recovery took place. Without this check the query below
    // would also pass if the old file had simply been opened where it was.
    ASSERT_FALSE(valueOf(facility.recovery(kDb)).is_null());
    // The join gives a row only if the sale and its tax line both arrived with matching company
    // and reference, so losing either table's row leaves the result empty.
    EXPECT_EQ(rowsOf(facility.select(kDb,
                                     "SELECT l.cashier_name, t.amount FROM sale_ledger l "
                                     "JOIN sale_ledger_taxes t USING (company_id, "
                                     "offline_reference)",
                                     Json::array())),
              (Json{{{"cashier_name", "Awa"}, {"amount", 1.93}}}));
}

TEST(StoreRecovery, ASoundFileWhoseMigrationFailsStaysWhereItIs) {
    // A migration that fails on a sound file is this build's fault, not the file's.
    TempDir dir;
    // The facility is a temporary, destroyed at the end of this statement, so the sound store is
    // released before the next facility opens it.
    ASSERT_TRUE(SqlFacility(dir.path(), testing::localStore(bundledMigrations())).load(kDb).isOk());
    auto broken = bundledMigrations();
    // The table does not exist, so this step fails on a healthy file, and its version is new to
    // the store, so the load has to try it.
    broken.push_back({broken.back().version + 1, "broken step", "INSERT INTO nowhere VALUES (1);"});
    SqlFacility facility(dir.path(), testing::localStore(broken));
    EXPECT_FALSE(facility.load(kDb).isOk());
    // A null report means no recovery was made or left pending, although the load itself failed.
    EXPECT_EQ(valueOf(facility.recovery(kDb)), nullptr);
    // SQLite's side files such as orbeka.db-wal pass this test, while a file set aside has a
    // hyphen straight after "orbeka" and fails it.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path().filename().string().starts_with("orbeka.db")) << entry.path();
    // The loop above would also pass on an empty folder, so the store's presence needs its own
    // check.
    EXPECT_TRUE(fs::exists(dir.path() / "orbeka.db"));
}

TEST(StoreRecovery, LinesAndPaymentsTheOldFileLostAreRebuiltFromTheSalesPayloads) {
    // The sale's rows are gone from the old file, its outbox payloads are whole: the store the
    // till goes on with must hold the sale whole, not an order the sync would hold back.
    TempDir dir;
    // Removes lines l1 and l2 and the payment but leaves their operations in the outbox, with
    // payloads that describe them in full. Order o2 keeps its line, so one store exercises both
    // rebuilding and plain copying.
    writeDamagedStore(
        dir.path(),
        {"DELETE FROM order_products WHERE order_id = 'o1'", "DELETE FROM payments",
         "UPDATE _outbox SET payload = '{\"id\":\"o1\",\"products\":["
         "{\"product_id\":\"p\",\"variant_id\":null,\"title\":\"Café\",\"price\":5,\"quantity\":1},"
         "{\"product_id\":\"q\",\"variant_id\":\"q2\",\"title\":\"Thé\",\"price\":2,\"quantity\":3}"
         "]}' WHERE op_id = 'op-o1'",
         "UPDATE _outbox SET payload = '{\"id\":\"pay1\",\"order_id\":\"o1\",\"company_id\":\"co\","
         "\"shop_id\":\"s\",\"amount\":11,\"method\":\"cash\",\"treasury_account_id\":\"ta\","
         "\"treasury_account_label\":\"Caisse\",\"metadata\":{\"change_amount\":9}}' "
         "WHERE op_id = 'op-pay1'"});
    SqlFacility facility(dir.path(), testing::localStore(bundledMigrations()));
    ASSERT_TRUE(facility.load(kDb).isOk());
    const auto select = [&facility](const std::string& query) {
        return rowsOf(facility.select(kDb, query, Json::array()));
    };
    // The first product has a null variant in the payload and comes back with its product id, 'p',
    // as the variant; the second keeps 'q2'. Both lines have created_at 1, so the sort falls to
    // the ids, and the rebuilt ids must follow the payload's order.
    EXPECT_EQ(select("SELECT product_id, variant_id, title, price, quantity, created_at "
                     "FROM order_products WHERE order_id = 'o1' ORDER BY created_at, id"),
              (Json{{{"product_id", "p"},
                     {"variant_id", "p"},
                     {"title", "Café"},
                     {"price", 5},
                     {"quantity", 1},
                     {"created_at", 1}},
                    {{"product_id", "q"},
                     {"variant_id", "q2"},
                     {"title", "Thé"},
                     {"price", 2},
                     {"quantity", 3},
                     {"created_at", 1}}}));
    // The payload has no created_at, and the 2 expected here is the value op-pay1 has in the
    // outbox. The nested metadata object is stored as JSON text, and the row is pending again like
    // its operation.
    EXPECT_EQ(select("SELECT id, order_id, company_id, shop_id, treasury_account_id, method, "
                     "amount, metadata, created_at, _sync_status FROM payments"),
              (Json{{{"id", "pay1"},
                     {"order_id", "o1"},
                     {"company_id", "co"},
                     {"shop_id", "s"},
                     {"treasury_account_id", "ta"},
                     {"method", "cash"},
                     {"amount", 11},
                     {"metadata", "{\"change_amount\":9}"},
                     {"created_at", 2},
                     {"_sync_status", "pending"}}}));
    // The other order's lines came over as they were, under their own ids.
    EXPECT_EQ(select("SELECT id FROM order_products WHERE order_id = 'o2'"),
              (Json{{{"id", "l3"}}}));
}

#if ORBEKA_TEST_HOOKS && !defined(_WIN32)

// Loads the folder in a child process with ORBEKA_TEST_FAULT set; gives its exit status: 86
// when it stopped at the fault as if killed, else 0 or 1 as the load succeeded or failed.
int loadInChild(const fs::path& dir, const std::string& fault) {
    // The fault variable is set after the fork, in the child alone, so the parent can load the
    // same folder afterwards without meeting the fault.
    const pid_t pid = fork();
    if (pid == 0) {
        ::setenv("ORBEKA_TEST_FAULT", fault.c_str(), 1);
        SqlFacility facility(dir, testing::localStore(bundledMigrations()));
        // No clean-up either way: the next load meets the files as a stopped process left them.
        std::_Exit(facility.load(kDb).isOk() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1, which matches no expected value,
    // so a real crash is not mistaken for the planned stop.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Accepts an optional numeric suffix after the digits. The whole name must match and end in .db,
// so the log lying beside a moved store is not counted as a second one.
std::vector<fs::path> movedAside(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (std::regex_match(entry.path().filename().string(),
                             std::regex("orbeka-newer-\\d{8}-\\d{6}(-\\d+)?\\.db")))
            found.push_back(entry.path());
    return found;
}

// Sets the fault for loads made in this process until the end of the scope. The destructor clears
// the variable instead of restoring an earlier value, and copying is barred because the first copy
// destroyed would end the fault early.
class ScopedFault {
  public:
    explicit ScopedFault(const char* value) { ::setenv("ORBEKA_TEST_FAULT", value, 1); }
    ~ScopedFault() { ::unsetenv("ORBEKA_TEST_FAULT"); }
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;
};

TEST(StoreRecoveryFaults, AKillOrAFullDiskAtAnyStepIsFinishedByTheNextStart) {
    struct Case {
        const char* fault;
        int status;  // of the interrupted load
    };
    // Faults that stop the process give 86. A full disk fails the load when it hits the marker or
    // the new store, but not when it hits the carry-over: the till can work in the new store and
    // finish the copy later, hence 0.
    const std::vector<Case> cases = {
        {"recovery:after-marker", 86}, {"recovery:mid-move", 86},   {"recovery:after-move", 86},
        {"recovery:after-create", 86}, {"recovery:mid-carry", 86},  {"recovery:after-carry", 86},
        {"recovery:full-marker", 1},   {"recovery:full-create", 1}, {"recovery:full-carry", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        TempDir dir;
        writeNewerStoreWithLog(dir.path());
        const auto before = readFile(dir.path() / "orbeka.db");
        const auto logBefore = readFile(dir.path() / "orbeka.db-wal");

        // Checked first so that a stop that did not happen is noticed: an undisturbed load would
        // exit with 0, and the restart below would then have nothing to finish in the cases
        // expecting 86 or 1.
        ASSERT_EQ(loadInChild(dir.path(), c.fault), c.status);

        SqlFacility restarted(dir.path(), testing::localStore(bundledMigrations()));
        ASSERT_EQ(valueOf(restarted.load(kDb)), kDb);
        const auto select = [&restarted](const std::string& query) {
            return rowsOf(restarted.select(kDb, query, Json::array()));
        };
        // Every operation of the old file, once, as it was; the sales they name, whole.
        EXPECT_EQ(select("SELECT op_id, status FROM _outbox ORDER BY op_id"),
                  (Json{{{"op_id", "op-c1"}, {"status", "pending"}},
                        {{"op_id", "op-o1"}, {"status", "pending"}},
                        {{"op_id", "op-o2"}, {"status", "failed"}},
                        {{"op_id", "op-pay1"}, {"status", "pending"}}}));
        // Counts show duplicates as well as losses: a carry-over cut short and then repeated must
        // still give three lines and one payment.
        EXPECT_EQ(
            select("SELECT (SELECT group_concat(id) FROM (SELECT id FROM orders ORDER BY id)) "
                   "AS orders, (SELECT count(*) FROM order_products) AS lines, "
                   "(SELECT count(*) FROM payments) AS payments, "
                   "(SELECT current_value FROM pos_counters) AS counter, "
                   "(SELECT code FROM _device) AS device"),
            (Json{{{"orders", "o1,o2"},
                   {"lines", 3},
                   {"payments", 1},
                   {"counter", 42},
                   {"device", "K7QX"}}}));

        // One old file, kept whole with its log; the marker gone.
        const auto moved = movedAside(dir.path());
        // A restart that began the recovery afresh, instead of resuming it, could set aside a
        // second file. The assertion also guards the index used below.
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_EQ(readFile(moved[0]), before);
        EXPECT_EQ(readFile(moved[0].string() + "-wal"), logBefore);
        // While the marker exists a start may take the recovery as unfinished, so a completed one
        // has to remove it.
        EXPECT_FALSE(fs::exists(sql::markerFor(dir.path() / "orbeka.db")));
        const auto report = valueOf(restarted.recovery(kDb));
        EXPECT_EQ(report["finished"], true);
        EXPECT_EQ(report["movedTo"], moved[0].string());
        // As in the messages, op-o2 is left out of the count because it has failed and is not
        // pending.
        EXPECT_EQ(report["pendingOperations"], 3);

        // Done: the next start has nothing to tell and moves nothing.
        restarted.close(std::nullopt);
        // Opened after the previous facility has closed the store, as a true second start would
        // be; it must find an ordinary store and report null.
        SqlFacility again(dir.path(), testing::localStore(bundledMigrations()));
        ASSERT_TRUE(again.load(kDb).isOk());
        EXPECT_EQ(valueOf(again.recovery(kDb)), nullptr);
        EXPECT_EQ(movedAside(dir.path()).size(), 1u);
    }
}

TEST(StoreRecoveryFaults, AMarkerOutlivingItsOldFileNeverMovesTheStoreInUse) {
    // Stopped once the new store exists; the old file is then taken away by hand.
    TempDir dir;
    writeTextFile(dir.path());
    ASSERT_EQ(loadInChild(dir.path(), "recovery:after-create"), 86);
    // The hyphen in the prefix leaves out orbeka.db and its side files, so only files set aside
    // are listed.
    const auto aside = [&dir] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with("orbeka-"))
                found.push_back(entry.path());
        return found;
    };
    // The text store has no log, so one entry is expected, and the removal below can index it.
    ASSERT_EQ(aside().size(), 1u);
    fs::remove(aside()[0]);

    SqlFacility restarted(dir.path(), testing::localStore(bundledMigrations()));
    ASSERT_TRUE(restarted.load(kDb).isOk());
    // If the leftover marker were followed blindly, the new store would be taken for the old one
    // and show up here under a moved name.
    EXPECT_TRUE(aside().empty());
    // With the old file gone there is nothing left to carry over, so the marker is dropped and no
    // report is given.
    EXPECT_FALSE(fs::exists(sql::markerFor(dir.path() / "orbeka.db")));
    EXPECT_EQ(valueOf(restarted.recovery(kDb)), nullptr);
}

TEST(StoreRecoveryFaults, ACarryOverThatCannotFinishIsToldAtEveryStartUntilItDoes) {
    TempDir dir;
    writeNewerStoreWithLog(dir.path());
    // Returns the facility by pointer so that each start can be ended at a chosen moment, before
    // the next one opens the same files.
    const auto load = [&dir]() {
        auto facility =
            std::make_unique<SqlFacility>(dir.path(), testing::localStore(bundledMigrations()));
        EXPECT_EQ(valueOf(facility->load(kDb)), kDb);
        return facility;
    };
    {
        // The disk is full: the till goes on in a new store and must not go on with its old
        // device code, whose counters are not there.
        ScopedFault full("recovery:full-carry");
        // Declared after the fault, so this facility is destroyed while the fault is still set and
        // cannot finish the carry-over on its way out.
        auto first = load();
        const auto report = valueOf(first->recovery(kDb));
        // The load succeeds even so; the unfinished state shows only in the report, whose message
        // promises another try at the next start.
        EXPECT_EQ(report["finished"], false);
        EXPECT_EQ(report["message"],
                  "La base locale provient d’une version plus récente de l’application ; elle a "
                  "été mise de côté dans « " +
                      report["movedTo"].get<std::string>() +
                      " » et une nouvelle base a été créée ; ses opérations en attente d’envoi "
                      "n’ont pas encore pu y être reprises, un nouvel essai aura lieu au "
                      "prochain démarrage.");
        EXPECT_EQ(rowsOf(first->select(kDb, "SELECT code FROM _device", {})),
                  (Json{{{"code", ""}}}));
        // A sale of the new store, under the code the till then draws.
        run(*first, "UPDATE _device SET code = 'N3WC'");
        // Puts work of its own into the new store before the old work arrives, so the later
        // carry-over has to merge with it and not replace it.
        run(*first,
            "INSERT INTO _outbox (op_id, entity, entity_id, op_type, payload, created_at, status) "
            "VALUES ('op-new', 'orders', 'o9', 'create', '{}', 9, 'pending')");
    }
    // The block above has ended, so the fault is cleared and the first facility is gone; this
    // start can complete the copy.
    auto second = load();
    const auto report = valueOf(second->recovery(kDb));
    EXPECT_EQ(report["finished"], true);
    // Counts what came from the old file, so op-new is not included, although the outbox now holds
    // four pending operations.
    EXPECT_EQ(report["pendingOperations"], 3);
    // Sorted as text, op-new falls between op-c1 and op-o1. The failed op-o2 is filtered out by
    // the query.
    EXPECT_EQ(rowsOf(second->select(kDb,
                                    "SELECT group_concat(op_id) AS ops FROM (SELECT op_id FROM "
                                    "_outbox WHERE status = 'pending' ORDER BY op_id)",
                                    {})),
              (Json{{{"ops", "op-c1,op-new,op-o1,op-pay1"}}}));
    // The code the new sales carry stays: the old one's counters now follow it.
    EXPECT_EQ(rowsOf(second->select(kDb, "SELECT code FROM _device", {})),
              (Json{{{"code", "N3WC"}}}));
    // Ends the second start before the third opens the store. The third has nothing left to tell
    // and gives null.
    second.reset();
    EXPECT_EQ(valueOf(load()->recovery(kDb)), nullptr);
}

#endif

TEST(StoreRecovery, AnOldFileThatCannotBeReadIsToldAtEveryStartUntilItIsTakenAway) {
    TempDir dir;
    writeTextFile(dir.path());
    // Each call builds and destroys a facility of its own, so one call stands for one start of the
    // till.
    const auto report = [&dir]() {
        SqlFacility facility(dir.path(), testing::localStore(bundledMigrations()));
        EXPECT_EQ(valueOf(facility.load(kDb)), kDb);
        return valueOf(facility.recovery(kDb));
    };
    const auto first = report();
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["finished"], false);
    // The whole report is compared, path included: the second start repeats the first one's
    // message and does not move anything again.
    EXPECT_EQ(report(), first);
    // Taking the old file away is what ends the reminder, since nothing remains to be read from
    // it.
    fs::remove(first["movedTo"].get<std::string>());
    EXPECT_EQ(report(), nullptr);
}

}  // namespace
}  // namespace orbeka
