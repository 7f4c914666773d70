// The SQL facility on real database files: loading, statements, batches, failures, wiring.
#include "sql/sql_commands.h"
#include "sql_test_support.h"

#include "core/command_table.h"

#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <thread>

#include <sqlite3.h>

namespace orbeka {
namespace {

using testing::errorOf;
using testing::rowsOf;
using testing::TempDir;
using testing::valueOf;

const std::string kDb = kLocalDatabaseUrl;

// The whole file, byte for byte. One that cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test a new folder and a database brought up to date by the bundled migrations. The
// assertion in SetUp() is fatal, so a test body does not run on a store that failed to load. The
// helpers fix the database address and, by default, pass no values.
class Store : public ::testing::Test {
  protected:
    // Declared before the facility and so destroyed after it: the connections close before the
    // folder goes.
    TempDir dir;
    SqlFacility facility{dir.path(), testing::localStore(bundledMigrations())};
    void SetUp() override { ASSERT_TRUE(facility.load(kDb).isOk()); }
    Outcome execute(const std::string& query, const Json& values = Json::array()) {
        return facility.execute(kDb, query, values);
    }
    Outcome select(const std::string& query, const Json& values = Json::array()) {
        return facility.select(kDb, query, values);
    }
    Json productCount() { return rowsOf(select("SELECT count(*) AS n FROM products"))[0]["n"]; }
};

TEST_F(Store, ConnectionRunsInWalWithBusyTimeoutAndFullSync) {
    EXPECT_EQ(rowsOf(select("PRAGMA journal_mode")), (Json{{{"journal_mode", "wal"}}}));
    EXPECT_EQ(rowsOf(select("PRAGMA busy_timeout")), (Json{{{"timeout", 5000}}}));
    EXPECT_EQ(rowsOf(select("PRAGMA synchronous")), (Json{{{"synchronous", 2}}}));
}

TEST_F(Store, ValuesBindByPositionAndColumnsComeBackTyped) {
    struct Case {
        Json value;
        Json expected;
        std::string storedAs;
    };
    // 9007199254740993 is 2^53 + 1, which a detour through a double would turn into ...992.
    // Booleans are stored as 1 and 0 and an object as its JSON text. The last value, 2^64 - 1, is
    // above SQLite's signed 64-bit range, so it is stored as a real.
    const std::vector<Case> cases = {
        {9007199254740993LL, 9007199254740993LL, "integer"},  // beyond a double's exact range
        {-42, -42, "integer"},
        {2.5, 2.5, "real"},
        {true, 1, "integer"},
        {false, 0, "integer"},
        {nullptr, nullptr, "null"},
        {"crème brûlée ’ « »", "crème brûlée ’ « »", "text"},
        {Json{{"a", 1}}, "{\"a\":1}", "text"},
        {18446744073709551615ULL, 18446744073709551615.0, "real"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        // The value is bound twice: once to be read back and once for SQLite to name the type it
        // was stored as.
        const auto rows = rowsOf(select("SELECT ? AS v, typeof(?) AS t", {c.value, c.value}));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["v"], c.expected);
        // Json compares numbers across types, so 1 equals 1.0 in the line above; the type needs a
        // check of its own.
        EXPECT_EQ(rows[0]["v"].type(), c.expected.type());
        EXPECT_EQ(rows[0]["t"], c.storedAs);
    }
    // A blob comes back as an array of byte values, 00 FF 10 as 0, 255, 16. A row is an object, so
    // of two columns with the same name the last one wins: "same" is 2.
    EXPECT_EQ(rowsOf(select("SELECT X'00FF10' AS b, 1 AS same, 2 AS same")),
              (Json{{{"b", {0, 255, 16}}, {"same", 2}}}));
    EXPECT_EQ(rowsOf(select("SELECT id FROM products")), Json::array());
}

TEST_F(Store, ExecuteAnswersRowsAffectedAndLastInsertId) {
    // The products table's search triggers write rows of their own: not part of the count.
    EXPECT_EQ(valueOf(execute("INSERT INTO products (id, shop_id) VALUES ('a', 's'), ('b', 's'), "
                              "('c', 's')")),
              Json::array({3, 3}));
    // The answer is [rows affected, last insert id]. The update changes b and c, hence 2, while
    // the id is still 3, SQLite's rowid of the last inserted row.
    EXPECT_EQ(valueOf(execute("UPDATE products SET title = ? WHERE id != ?", {"t", "a"})),
              Json::array({2, 3}));
    // Neither a read nor a pragma reports the previous statement's count.
    EXPECT_EQ(valueOf(execute("SELECT * FROM products"))[0], 0);
    // Only the count is compared, because the connection keeps the earlier insert's id.
    EXPECT_EQ(valueOf(execute("PRAGMA busy_timeout=5000;"))[0], 0);
}

TEST_F(Store, ScriptsOfSeveralStatementsRunWhole) {
    EXPECT_EQ(valueOf(execute("PRAGMA journal_mode=WAL; PRAGMA busy_timeout=5000;"))[0], 0);
    // The count adds up over the script: 0 for CREATE and 1 for each INSERT. The comment at the
    // end holds no statement and must not cause an error.
    EXPECT_EQ(valueOf(execute("CREATE TABLE t (x); INSERT INTO t VALUES (1); "
                              "INSERT INTO t VALUES (2); -- done"))[0],
              2);
    EXPECT_EQ(rowsOf(select("SELECT sum(x) AS s FROM t")), (Json{{{"s", 3}}}));
}

// The cases live in one file that the UI's SQL twin runs too.
TEST_F(Store, FailuresCarrySqliteMessages) {
    std::ifstream file(ORBEKA_SQL_FAILURES);
    ASSERT_TRUE(file) << ORBEKA_SQL_FAILURES;
    const Json cases = Json::parse(file).at("cases");
    // Without this an empty list would pass with nothing checked.
    ASSERT_FALSE(cases.empty());
    // One product is in place before the cases run; the same count at the end shows that no
    // failing statement added or removed any.
    ASSERT_TRUE(execute("INSERT INTO products (id, shop_id) VALUES ('p1', 's')").isOk());
    for (const auto& c : cases) {
        const std::string query = c.at("query");
        SCOPED_TRACE(query);
        const auto outcome = c.at("operation") == "select" ? select(query, c.at("values"))
                                                           : execute(query, c.at("values"));
        EXPECT_EQ(errorOf(outcome), c.at("message").get<std::string>());
    }
    EXPECT_EQ(productCount(), 1);
}

TEST_F(Store, BatchAppliesEveryStatementInOrder) {
    const Json statements = {
        {{"query", "INSERT INTO products (id, shop_id) VALUES (?, ?)"}, {"values", {"a", "s"}}},
        {{"query", "INSERT INTO products (id, shop_id) VALUES (?, ?)"}, {"values", {"b", "s"}}},
        {{"query", "UPDATE products SET title = 'x'"}},
    };
    // One pair per statement, in order: the two inserts give ids 1 and 2, and the update changes
    // both rows while the last id stays 2.
    EXPECT_EQ(valueOf(facility.batch(kDb, statements)), (Json{{1, 1}, {1, 2}, {2, 2}}));
    EXPECT_EQ(productCount(), 2);
}

TEST_F(Store, BatchRunsOneStatementOverManyRows) {
    // With "rows" a statement runs once for each inner array, bound as its values.
    const Json statements = {
        {{"query", "INSERT INTO products (id, shop_id) VALUES (?, ?)"},
         // Json::array: two-string lists would otherwise read as an object's pairs.
         {"rows", Json::array({Json::array({"a", "s"}), Json::array({"b", "s"}),
                               Json::array({"c", "s"})})}},
        {{"query", "DELETE FROM products WHERE id = ?"}, {"rows", Json::array()}},
    };
    // The first pair covers all its rows: 3 inserted, last id 3. The second is {0, 0} and not {0,
    // 3}: a statement that was not run does not report the id left by an earlier one.
    EXPECT_EQ(valueOf(facility.batch(kDb, statements)), (Json{{3, 3}, {0, 0}}));  // no row, no run
    EXPECT_EQ(productCount(), 3);
}

TEST_F(Store, BatchIsAllOrNothing) {
    const Json insertA = {{"query", "INSERT INTO products (id, shop_id) VALUES ('a', 's')"}};
    // A null "values" counts as none. The constraint case depends on it: its third statement is
    // reached only if this one passes.
    const Json insertB = {{"query", "INSERT INTO products (id, shop_id) VALUES ('b', 's')"},
                          {"values", nullptr}};
    struct Case {
        std::string name;
        Json statements;
        std::string message;
    };
    // Used for COMMIT and ROLLBACK. Let through, a COMMIT would keep the first insert and leave
    // the rest of the batch outside its transaction. A nested BEGIN gets SQLite's own message
    // instead.
    const std::string ownTransaction =
        "Un lot ne peut ni valider ni annuler lui-même sa transaction.";
    // The fault comes after a good insert or a good row, so a count of 0 afterwards shows that the
    // earlier work is undone or was not started. "Instruction 2" counts from 1.
    const std::vector<Case> cases = {
        {"constraint", {insertA, insertB, insertA}, "UNIQUE constraint failed: products.id"},
        {"syntax", {insertA, {{"query", "INSERT INTO"}}}, "incomplete input"},
        {"commit inside", {insertA, {{"query", "COMMIT"}}, insertB}, ownTransaction},
        {"rollback inside", {insertA, {{"query", "ROLLBACK"}}, insertB}, ownTransaction},
        {"nested begin",
         {insertA, {{"query", "BEGIN"}}},
         "cannot start a transaction within a transaction"},
        {"malformed entry",
         {insertA, {{"query", 5}}},
         "Instruction 2 du lot invalide : un objet {query, values} ou {query, rows} est attendu."},
        {"rows that are not arrays",
         {insertA, {{"query", "INSERT INTO products (id, shop_id) VALUES (?, ?)"}, {"rows", {1}}}},
         "Instruction 2 du lot invalide : un objet {query, values} ou {query, rows} est attendu."},
        {"a bad row among good ones",
         {{{"query", "INSERT INTO products (id, shop_id) VALUES (?, ?)"},
           {"rows", Json::array({Json::array({"a", "s"}), Json::array({"b"})})}}},
         "Nombre de valeurs incorrect : la requête attend 2 valeur(s), 1 fournie(s)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The next case inserts id 'a' again, so a row left by this one would also show as the
        // wrong error there.
        EXPECT_EQ(errorOf(facility.batch(kDb, c.statements)), c.message);
        EXPECT_EQ(productCount(), 0);
    }
    // The connection is usable afterwards, outside any leftover transaction.
    EXPECT_TRUE(facility.batch(kDb, Json::array({insertA})).isOk());
    EXPECT_EQ(productCount(), 1);
}

TEST_F(Store, CloseForgetsTheDatabase) {
    EXPECT_EQ(valueOf(facility.close(kDb)), true);
    EXPECT_EQ(errorOf(execute("SELECT 1")), "Base de données non chargée : « sqlite:orbeka.db ».");
    // Closing is not repeatable: a second close of the same name is an error like any other use of
    // it.
    EXPECT_EQ(errorOf(facility.close(kDb)), "Base de données non chargée : « sqlite:orbeka.db ».");
    ASSERT_TRUE(facility.load(kDb).isOk());
    // Without a name close() covers whatever is loaded, as the refused batch below confirms.
    EXPECT_EQ(valueOf(facility.close(std::nullopt)), true);
    // An empty batch has no statement that could fail, so the refusal can come only from the
    // closed database.
    EXPECT_FALSE(facility.batch(kDb, Json::array()).isOk());
}

TEST_F(Store, CallsFromManyThreadsAllLand) {
    // 4 threads x 100 rows must give exactly 400 products.
    constexpr int kThreads = 4, kRows = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kRows; ++i) {
                // Thread number and row number together make the id unique, so a failed insert
                // points to the locking and not to a constraint.
                const auto id = std::to_string(t) + "-" + std::to_string(i);
                EXPECT_TRUE(
                    execute("INSERT INTO products (id, shop_id) VALUES (?, 's')", {id}).isOk());
                EXPECT_TRUE(select("SELECT count(*) AS n FROM products").isOk());
            }
        });
    }
    // Joined before the count, which would otherwise run among the inserts. Destroying a thread
    // that was not joined ends the program.
    for (auto& t : threads) t.join();
    EXPECT_EQ(productCount(), kThreads * kRows);
}

// A search typed while a pull writes a long batch must not wait for the batch. Another process
// holds the file's write lock, so the facility's batch waits inside its transaction (holding the
// writing connection) until that lock goes.
TEST_F(Store, ReadsAnswerWhileABatchWaitsToWrite) {
    // Committed before the lock is taken: the one product that the read below must find.
    ASSERT_TRUE(execute("INSERT INTO products (id, shop_id) VALUES ('before', 's')").isOk());
    sqlite3* other = nullptr;
    // SQLite locks between connections, so a second one opened directly in this process can play
    // the other process.
    ASSERT_EQ(sqlite3_open((dir.path() / "orbeka.db").string().c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until its first
    // statement. In WAL mode readers may go on.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    auto batch = std::async(std::launch::async, [this] {
        return facility.batch(
            kDb,
            Json::array({{{"query", "INSERT INTO products (id, shop_id) VALUES ('in', 's')"}}}));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the batch is waiting
    // Only 'before' is counted: the batch's own row is not committed, so a read does not see it.
    EXPECT_EQ(productCount(), 1);
    // A wait of zero seconds only asks for the state; timeout means that the batch is still
    // running.
    EXPECT_EQ(batch.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the read waited for the batch";

    // This must come before batch.get(), which would otherwise wait on a lock that this thread
    // holds. It must also come within the 5000 ms busy timeout, after which the batch would fail.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(batch.get().isOk());
    // A read made after a write's answer sees the write.
    EXPECT_EQ(productCount(), 2);
}

// A scan's lookup must not wait behind a long read, such as counting every collection's products.
TEST_F(Store, AShortReadAnswersWhileALongReadRuns) {
    // Counts to five million without touching a table, so the time goes into reading alone. With a
    // single connection for reads the count below would queue behind it.
    auto slow = std::async(std::launch::async, [this] {
        return select(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000000) "
            "SELECT count(*) AS c FROM n");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the long read is running
    EXPECT_EQ(productCount(), 0);
    // Holds only while the long read is still going: with a much smaller limit it could finish
    // during the sleep, and the check would fail.
    EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the short read waited for the long one";
    EXPECT_EQ(rowsOf(slow.get()), (Json{{{"c", 5000000}}}));
}

// A statement given as a read that writes is still run, by the writing connection.
TEST_F(Store, AWritingStatementGivenAsAReadStillRuns) {
    // RETURNING makes the INSERT answer rows like a read, so a caller may well send it through
    // select().
    EXPECT_EQ(rowsOf(select("INSERT INTO pos_counters (company_id) VALUES ('c1') "
                            "RETURNING company_id")),
              (Json{{{"company_id", "c1"}}}));
    // A separate read finds the row, so the write was committed and not just answered.
    EXPECT_EQ(rowsOf(select("SELECT count(*) AS n FROM pos_counters")), (Json{{{"n", 1}}}));
}

TEST(SqlFacilityLoad, CreatesTheConfigurationFolderAndAnswersTheUrl) {
    TempDir dir;
    // Neither of these two folders exists yet, so load() has to create both levels.
    const auto config = dir.path() / "com.orbeka.desktop" / "nested";
    SqlFacility facility(config, testing::localStore(bundledMigrations()));
    EXPECT_EQ(valueOf(facility.load(kDb)), kDb);
    // Loading a database that is already open is no error and gives the same answer.
    EXPECT_EQ(valueOf(facility.load(kDb)), kDb);
    EXPECT_TRUE(std::filesystem::is_regular_file(config / "orbeka.db"));
}

TEST(SqlFacilityLoad, RefusesUrlsThatLeaveTheFolder) {
    TempDir dir;
    const auto config = dir.path() / "config";
    // Nothing is registered here, yet the message is "invalide" and not "inconnue": the form of
    // the address is checked before the name is looked up.
    SqlFacility facility(config, {});
    // Refused are an absent or different scheme, an empty name, the dot names, either kind of
    // slash, a drive letter and SQLite's :memory:. "sqlite:a/b.db" would stay below the folder and
    // is still refused, as a name may not hold a separator.
    for (const std::string url :
         {"orbeka.db", "sqlite:", "sqlite:.", "sqlite:..", "sqlite:../orbeka.db", "sqlite:a/b.db",
          "sqlite:/tmp/orbeka.db", "sqlite:..\\orbeka.db", "sqlite:C:orbeka.db",
          "sqlite::memory:", "postgres:orbeka.db"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(errorOf(facility.load(url)),
                  "Adresse de base de données invalide : « " + url + " ».");
    }
    // The folder is not created for a refused address. The outer one is checked too, because
    // "sqlite:../orbeka.db" would have landed there.
    EXPECT_FALSE(std::filesystem::exists(config));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              0);
}

// The page names the database: only the store registered at start opens, never another file of
// the configuration folder, and a refused name leaves no file behind.
TEST(SqlFacilityLoad, OpensOnlyARegisteredName) {
    TempDir dir;
    const auto notes = dir.path() / "notes.db";
    std::ofstream(notes, std::ios::binary) << "The till's notes, not a database.\n";
    SqlFacility facility(dir.path(), testing::localStore(bundledMigrations()));
    // These names are well formed, so only the comparison with the registered name stops them. It
    // has to be exact: a change of case, a trailing space, the suffixes of SQLite's side files and
    // added parameters all count as another name.
    for (const std::string url :
         {"sqlite:notes.db", "sqlite:ORBEKA.DB", "sqlite:orbeka.db ", "sqlite:orbeka.db-wal",
          "sqlite:orbeka.db-journal", "sqlite:session.db", "sqlite:orbeka",
          "sqlite:orbeka.db?mode=rw"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(errorOf(facility.load(url)), "Base de données inconnue : « " + url + " ».");
        // The refused load leaves nothing behind that execute() could use under that name.
        EXPECT_FALSE(facility.execute(url, "CREATE TABLE t (x)", Json::array()).isOk());
    }
    EXPECT_EQ(readFile(notes), "The till's notes, not a database.\n");
    // Just notes.db: the constructor does not create orbeka.db, which appears with the load below.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(valueOf(facility.load(kDb)), kDb);
}

TEST(SqlFacilityLoad, LeavesAFileOpenedAsItIsWhereItIs) {
    TempDir dir;
    const auto file = dir.path() / "notes.db";
    {
        // The inner scope closes the stream, so the text is on disk before it is read back and
        // opened as a database.
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 200; ++i) out << "These are the till's notes, not a database.\n";
    }
    const auto before = readFile(file);
    auto registered = testing::localStore(bundledMigrations());
    // Registered, so the name passes, and without migrations, so the failure comes from opening
    // the file and not from a script.
    registered["sqlite:notes.db"] = {};
    SqlFacility facility(dir.path(), registered);
    EXPECT_EQ(errorOf(facility.load("sqlite:notes.db")),
              "Impossible d’ouvrir la base de données « sqlite:notes.db » : file is not a "
              "database");
    EXPECT_EQ(readFile(file), before);
    // Still one entry: no side file, and no copy put aside under another name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    // Null, as for a store that opened normally: the file was neither moved nor replaced, so there
    // is nothing to report.
    EXPECT_EQ(valueOf(facility.recovery("sqlite:notes.db")), nullptr);
}

TEST(SqlFacilityMigrations, AChangedScriptIsReportedAndNothingRuns) {
    TempDir dir;
    // The facility is a temporary, closed at the end of the statement. It leaves a fully migrated
    // file for the next one to open.
    ASSERT_TRUE(SqlFacility(dir.path(), testing::localStore(bundledMigrations())).load(kDb).isOk());

    auto changed = bundledMigrations();
    // Read before the push_back below, after which back() would be the added step.
    const int last = changed.back().version;
    // Index 4 is the script reported as migration 5. It has already been applied, so its text no
    // longer matches what was run.
    changed[4].sql += "\nCREATE TABLE rerun_marker (x);";
    // Valid and not yet applied: it would run if the changed script were merely skipped.
    changed.push_back({last + 1, "later step", "CREATE TABLE later_marker (x);"});
    SqlFacility facility(dir.path(), testing::localStore(changed));
    EXPECT_EQ(errorOf(facility.load(kDb)),
              "La migration 5 (« create identity tables (users, companies) ») a été modifiée "
              "depuis son application ; elle n’est pas rejouée.");

    // With no migrations of its own this facility opens the same file just to look at it, whatever
    // versions are recorded there.
    SqlFacility plain(dir.path(), {{kDb, {}}});
    ASSERT_TRUE(plain.load(kDb).isOk()) << plain.load(kDb).error();
    // In LIKE the underscore stands for any character, so the pattern covers both marker tables;
    // no row means that neither script ran.
    EXPECT_EQ(rowsOf(plain.select(kDb, "SELECT name FROM sqlite_schema WHERE name LIKE '%_marker'",
                                  Json::array())),
              Json::array());
    EXPECT_EQ(rowsOf(plain.select(kDb, "SELECT max(version) AS v FROM _migrations", Json::array())),
              (Json{{{"v", last}}}));
}

TEST(SqlFacilityMigrations, AFailingMigrationLeavesNoTraceAndEarlierOnesApplied) {
    TempDir dir;
    auto migrations = bundledMigrations();
    const int last = migrations.back().version;
    // The first statement is good and the second fails, so a leftover half_done table would show
    // that the script did not run as one transaction.
    migrations.push_back({last + 1, "broken step",
                          "CREATE TABLE half_done (x);\nINSERT INTO missing_table VALUES (1);"});
    SqlFacility facility(dir.path(), testing::localStore(migrations));
    EXPECT_EQ(errorOf(facility.load(kDb)), "Échec de la migration " + std::to_string(last + 1) +
                                               " (« broken step ») : no such table: missing_table");

    SqlFacility plain(dir.path(), {{kDb, {}}});
    ASSERT_TRUE(plain.load(kDb).isOk()) << plain.load(kDb).error();
    // Both facts in one row: the version is still that of the last bundled step, so the earlier
    // ones were kept, and half is 0, so the table was undone with its script.
    EXPECT_EQ(rowsOf(plain.select(kDb,
                                  "SELECT (SELECT max(version) FROM _migrations) AS v, "
                                  "(SELECT count(*) FROM sqlite_schema WHERE name = 'half_done') "
                                  "AS half",
                                  Json::array())),
              (Json{{{"v", last}, {"half", 0}}}));
}

TEST(SqlFacilityBridge, OperationsAreDeclaredCheckedAndAnswered) {
    TempDir dir;
    SqlFacility facility(dir.path(), testing::localStore(bundledMigrations()));
    InlineExecutor executor;
    Registry registry(allowedCalls());
    // The same inline executor fills both roles, so each call has been answered by the time
    // dispatch returns.
    registerSqlFacility(registry, facility, executor, executor);

    const auto call = [&registry](const std::string& name, const Json& args) {
        std::optional<Outcome> answer;
        registry.dispatch(name, args.dump(), [&answer](Outcome o) { answer = std::move(o); });
        // A lost answer fails the test under the call's name; value_or then gives the caller a
        // failure to read instead of an exception.
        EXPECT_TRUE(answer.has_value()) << name;
        return answer.value_or(Outcome::fail("no answer"));
    };
    for (const auto* name :
         {"sql|load", "sql|execute", "sql|select", "sql|close", "sql|batch", "sql|recovery"})
        EXPECT_TRUE(registry.isImplemented(name)) << name;

    // No database is loaded at this point, yet the error names the argument: the bridge checks
    // arguments before it asks the facility.
    EXPECT_EQ(errorOf(call("sql|select", {{"db", kDb}})),
              "Argument manquant pour « sql|select » : query.");
    // The query takes no values, but a string in their place is still refused: the check is on the
    // type.
    EXPECT_EQ(errorOf(call("sql|execute", {{"db", kDb}, {"query", "SELECT 1"}, {"values", "x"}})),
              "Argument invalide pour « sql|execute » : values doit être un tableau.");
    EXPECT_EQ(valueOf(call("sql|load", {{"db", kDb}})), kDb);
    EXPECT_EQ(valueOf(call("sql|recovery", {{"db", kDb}})), nullptr);
    EXPECT_EQ(
        valueOf(call("sql|execute", {{"db", kDb},
                                     {"query", "INSERT INTO pos_counters (company_id) VALUES (?)"},
                                     {"values", {"c1"}}})),
        Json::array({1, 1}));
    // The second 1 is the id of the insert made by the earlier call, kept by the connection that
    // writes.
    EXPECT_EQ(
        valueOf(call("sql|batch",
                     {{"db", kDb},
                      {"statements", {{{"query", "UPDATE pos_counters SET current_value = 7"}}}}})),
        (Json{{1, 1}}));
    EXPECT_EQ(rowsOf(call("sql|select", {{"db", kDb}, {"query", "SELECT * FROM pos_counters"}})),
              (Json{{{"company_id", "c1"}, {"current_value", 7}}}));
    // A null name reaches the facility as "no name", the form that closes whatever is loaded.
    EXPECT_EQ(valueOf(call("sql|close", {{"db", nullptr}})), true);
}

}  // namespace
}  // namespace orbeka
