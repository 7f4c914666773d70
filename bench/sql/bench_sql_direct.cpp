// Write and read throughput of the local store, straight through the SQLite wrapper and through
// the SQL facility (JSON in, JSON out), on a temporary database at the last migration.
// Prints one figure per line: "name: value unit".
#include "sql/migrations.h"
#include "sql/sql_facility.h"
#include "sql/sqlite.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using orbeka::Json;
using Clock = std::chrono::steady_clock;

// Also the LIMIT and OFFSET step of the read queries below, which spell 1000 out: the two must
// change together.
constexpr int kPageRows = 1000;
// Odd, so that the median of one sample per page is a real middle value: 21 samples sorted, index
// 10.
constexpr int kPages = 21;

// The order is a contract with productRow, whose array holds one value per name here in the same
// order. bindRow binds by position alone, so a column added or moved in one place only puts values
// under the wrong names.
const std::vector<std::string> kColumns = {"id",
                                           "shop_id",
                                           "title",
                                           "description",
                                           "price",
                                           "currency",
                                           "sku",
                                           "barcode",
                                           "is_active",
                                           "created_at",
                                           "updated_at",
                                           "_server_updated_at",
                                           "_local_updated_at",
                                           "_sync_status",
                                           "_deleted",
                                           "image_url",
                                           "image_version",
                                           "image_fallback_url",
                                           "type",
                                           "menus"};

// Builds the three lists in one pass over kColumns, giving "INSERT INTO products (id, shop_id,
// ...) VALUES (?, ?, ...) ON CONFLICT(id) DO UPDATE SET shop_id = excluded.shop_id, ...", with one
// mark per column.
std::string upsertSql() {
    std::string names, marks, updates;
    for (const auto& c : kColumns) {
        if (!names.empty()) {
            names.append(", ");
            marks.append(", ");
        }
        names.append(c);
        marks.append("?");
        // The conflict key is not reassigned. Skipping it is also why the updates need their own
        // empty check: at shop_id the names already hold "id", but the update list is still empty
        // and must not start with a comma.
        if (c == "id") continue;
        if (!updates.empty()) updates.append(", ");
        updates.append(c).append(" = excluded.").append(c);
    }
    std::string sql = "INSERT INTO products (";
    sql.append(names).append(") VALUES (").append(marks).append(") ON CONFLICT(id) DO UPDATE SET ");
    return sql.append(updates);
}

// A product as the pull stores it: a few short texts, a longer description, two image URLs and,
// for one product in four, a menu definition.
Json productRow(int n, std::int64_t now) {
    const auto id = "prod-" + std::to_string(n);
    // The literal is not parsed: it becomes a JSON string holding menu text, which bindRow can
    // bind as text. A real JSON array here would make its get_ref throw.
    const Json menus =
        n % 4 == 0
            ? Json(R"([{"id":"m1","name":"Taille","required":true,"min_choices":1,)"
                   R"("max_choices":1,"options":[{"id":"o1","name":"Petit",)"
                   R"("price_adjustment":0},{"id":"o2","name":"Grand","price_adjustment":1.5}]}])")
            : Json(nullptr);
    return Json::array({id,
                        "shop-1",
                        "Produit numéro " + std::to_string(n),
                        "Description du produit " + std::to_string(n) +
                            " : ingrédients, conditionnement et conseils de conservation.",
                        1250.5 + n,
                        "XOF",
                        "SKU-" + std::to_string(n),
                        "61" + std::to_string(1000000000 + n),
                        1,
                        now,
                        now,
                        now,
                        now,
                        "synced",
                        0,
                        "/media/products/" + id + "/thumb.webp",
                        std::to_string(1700000000 + n % 7),
                        "/media/products/" + id + "/original.jpg",
                        n % 10 == 0 ? "service" : "simple",
                        menus});
}

// Binds one value per array element to the statement's marks, in order. Accepts null, numbers and
// strings; any other JSON type reaches the last branch, where get_ref throws.
void bindRow(orbeka::sql::Statement& stmt, const Json& row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        const auto& v = row[i];
        // SQLite numbers its parameters from 1, the array from 0.
        const int index = static_cast<int>(i) + 1;
        if (v.is_null())
            stmt.bindNull(index);
        else if (v.is_number_integer())
            stmt.bindInt(index, v.get<std::int64_t>());
        else if (v.is_number())
            stmt.bindDouble(index, v.get<double>());
        else
            stmt.bindText(index, v.get_ref<const std::string&>());
    }
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's samples in run order. Needs at least one sample;
// for an even count it gives the upper of the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print(const char* name, double value, const char* unit) {
    std::printf("%s: %.3f %s\n", name, value, unit);
}

// Wall and processor time of repeated runs; the processor time leaves out waiting for the disk.
struct Samples {
    std::vector<double> wallMs, cpuMs;
    // Adds one wall and one processor sample per call, so equal indexes in both vectors belong to
    // the same run. If the work throws, neither is added.
    void time(const std::function<void()>& work) {
        const auto wall = Clock::now();
        const auto cpu = std::clock();
        work();
        // std::clock counts for the whole process, so work done on other threads is included. With
        // 1,000,000 ticks per second, 50,000 ticks make 50 ms.
        cpuMs.push_back(1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC);
        wallMs.push_back(msSince(wall));
    }
    double wall() const { return median(wallMs); }
    double cpu() const { return median(cpuMs); }
};

}  // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orbeka-bench-XXXXXX").string();
    // Replaces the X's in place with a unique suffix and creates the folder, so the path may be
    // read from the pattern only after this call.
    if (!mkdtemp(pattern.data())) return 1;
    const std::filesystem::path dir = pattern;
    const std::string db = orbeka::kLocalDatabaseUrl;
    const std::int64_t now = 1760000000000;

    orbeka::SqlFacility facility(dir, {{db, orbeka::bundledMigrations()}});
    // Has to precede the direct connection: preparing the upsert fails unless the products table
    // already exists.
    if (auto loaded = facility.load(db); !loaded.isOk()) {
        std::fprintf(stderr, "load failed: %s\n", loaded.error().c_str());
        return 1;
    }

    // The direct path: a second connection with the facility's settings.
    auto connection = orbeka::sql::Connection::open(dir / "orbeka.db");
    // Two connections write the same file; this one waits up to 5 seconds for the other's lock
    // before it reports the database busy.
    sqlite3_busy_timeout(connection.handle(), 5000);
    connection.exec("PRAGMA journal_mode=WAL");
    const std::string sql = upsertSql();
    auto upsert = connection.prepare(sql);
    // Runs on across both modes: FULL writes ids 0 to 299 and NORMAL 300 to 599, so both measure
    // inserts and neither meets rows of the other.
    int next = 0;

    // (1) Every statement its own durable commit.
    for (const char* sync : {"FULL", "NORMAL"}) {
        connection.exec(std::string("PRAGMA synchronous=") + sync);
        constexpr int kStatements = 300;
        const auto start = Clock::now();
        for (int i = 0; i < kStatements; ++i) {
            const auto row = productRow(next++, now);  // bound without copying
            // Declared after the row and so destroyed before it: the statement is reset while the
            // strings it points to still exist.
            orbeka::sql::ResetOnExit reset(upsert);
            bindRow(upsert, row);
            upsert.step();
        }
        const double seconds = msSince(start) / 1000.0;
        print(std::string("autocommit_upsert_sync_").append(sync).append("_rate").c_str(),
              kStatements / seconds, "statements/s");
    }
    connection.exec("PRAGMA synchronous=FULL");

    // (2) and (3): pages of 1,000 upserts in one transaction, written directly and through the
    // facility's batch (one {query, values} per row), taking turns so both see the same disk.
    const auto page = [&](int firstId) {
        std::vector<Json> rows;
        rows.reserve(kPageRows);
        for (int i = 0; i < kPageRows; ++i) rows.push_back(productRow(firstId + i, now));
        return rows;
    };
    const auto batchOf = [&](const std::vector<Json>& rows) {
        Json statements = Json::array();
        // The nested braces make an object with the keys "query" and "values", the row array being
        // the list of bind values.
        for (const auto& row : rows) statements.push_back({{"query", sql}, {"values", row}});
        return statements;
    };
    std::vector<std::vector<Json>> pages;
    std::vector<Json> batches;
    // Built ahead, so that making rows is not timed. Pages take ids 100000 to 120999 and batches
    // 200000 to 220999, apart from each other and from the autocommit rows, so neither path
    // updates what the other inserted.
    for (int p = 0; p < kPages; ++p) {
        pages.push_back(page(100000 + p * kPageRows));
        batches.push_back(batchOf(page(200000 + p * kPageRows)));
    }
    const auto writePage = [&](const std::vector<Json>& rows) {
        // Opened once per page, so the 1,000 upserts share one commit. An exception on the way
        // skips the commit below.
        orbeka::sql::Transaction transaction(connection);
        for (const auto& row : rows) {
            orbeka::sql::ResetOnExit reset(upsert);
            bindRow(upsert, row);
            upsert.step();
        }
        transaction.commit();
    };
    // A failed batch measures nothing: the figures stop there.
    const auto runBatch = [&](const Json& statements) {
        if (auto out = facility.batch(db, statements); !out.isOk()) {
            std::fprintf(stderr, "batch failed: %s\n", out.error().c_str());
            std::exit(1);
        }
    };
    // The order matters: the first pass inserts every id, and the second sends the same pages
    // again, so each upsert takes the update branch.
    for (const char* kind : {"new", "existing"}) {
        Samples direct, batch;
        for (int r = 0; r < kPages; ++r) {
            direct.time([&] { writePage(pages[r]); });
            batch.time([&] { runBatch(batches[r]); });
        }
        const std::string suffix = std::string("_1000_") + kind + "_rows";
        print(("direct_page" + suffix).c_str(), direct.wall(), "ms");
        // Rows per millisecond times 1000: a median of 8 ms gives 125,000 rows/s.
        print(("direct_page" + suffix + "_rate").c_str(), kPageRows / direct.wall() * 1000.0,
              "rows/s");
        print(("facility_batch" + suffix).c_str(), batch.wall(), "ms");
        print(("facility_batch" + suffix + "_rate").c_str(), kPageRows / batch.wall() * 1000.0,
              "rows/s");
        // The difference in milliseconds, turned into microseconds and shared among the rows: 12
        // ms against 8 ms is 4 us per row.
        print(("facility_batch" + suffix + "_cpu_overhead_per_row").c_str(),
              (batch.cpu() - direct.cpu()) * 1000.0 / kPageRows, "us");
    }

    // Every page of both kinds landed: the pages' rows once each, the batches' rows once each.
    {
        auto count = connection.prepare("SELECT count(*) FROM products");
        count.step();
        const auto stored = sqlite3_column_int64(count.handle(), 0);
        if (stored < 2 * kPages * kPageRows) {
            std::fprintf(stderr, "only %lld rows stored\n", static_cast<long long>(stored));
            return 1;
        }
    }

    // What the bridge adds around a batch: reading its JSON text.
    const std::string batchText = batches[0].dump();
    std::size_t sink = 0;  // keeps the measured work from being optimised away
    print("batch_1000_json_size", static_cast<double>(batchText.size()) / 1024.0, "KiB");
    Samples parse;
    for (int r = 0; r < kPages; ++r) parse.time([&] { sink += Json::parse(batchText).size(); });
    print("batch_1000_json_parse", parse.wall(), "ms");

    // Reading pages of 1,000 rows: stepping and reading every column directly, then the same
    // query through the facility, then taking its answer as the JSON text the bridge sends.
    const std::string pageQuery = "SELECT * FROM products ORDER BY title LIMIT 1000 OFFSET ?";
    auto read = connection.prepare(pageQuery);
    Samples directRead, facilityRead, dumpRows;
    for (int r = 0; r < kPages; ++r) {
        directRead.time([&] {
            orbeka::sql::ResetOnExit reset(read);
            read.bindInt(1, r * 1000);
            while (read.step()) {
                // Asking for the byte length makes SQLite turn numeric columns into text, so the
                // direct figure includes that conversion as well as the stepping.
                for (int c = 0; c < read.columnCount(); ++c)
                    sink += static_cast<std::size_t>(sqlite3_column_bytes(read.handle(), c));
            }
        });
        std::optional<orbeka::Outcome> answer;  // released outside the timed part
        facilityRead.time(
            [&] { answer = facility.select(db, pageQuery, Json::array({r * 1000})); });
        // Uses up the answer fetched just above, so it runs once per select and the dump is timed
        // apart from the query.
        dumpRows.time([&] { sink += std::move(*answer).json().size(); });
    }
    print("direct_select_1000_rows", directRead.wall(), "ms");
    print("direct_select_1000_rows_cpu", directRead.cpu(), "ms");
    print("facility_select_1000_rows", facilityRead.wall(), "ms");
    print("facility_select_1000_rows_cpu", facilityRead.cpu(), "ms");
    print("select_1000_rows_json_dump", dumpRows.wall(), "ms");

    // Reading the sum here makes the work that fed it observable, so the compiler has to keep it.
    if (sink == 0) std::fprintf(stderr, "nothing measured\n");
    std::error_code ignored;
    // Closed before its folder is removed. The error code overload keeps a failed clean-up from
    // throwing after the figures are printed.
    facility.close(std::nullopt);
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
