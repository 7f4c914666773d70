// The text a read answers, written straight from the statement: every value must read in the
// page exactly as the value tree dumped by nlohmann::json did.
#include "sql/statement_json.h"
#include "sql_test_support.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace orbeka {
namespace {

using testing::errorOf;
using testing::TempDir;
using testing::valueOf;

const std::string kDb = kLocalDatabaseUrl;

// Compact output (indent -1) that keeps non-ASCII characters as UTF-8. With the replace handler,
// invalid bytes become U+FFFD; the default handler would throw on them.
std::string dumped(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The store has no migrations, so tests can create tables under short names without meeting the
// real schema.
class RowsText : public ::testing::Test {
  protected:
    TempDir dir;
    SqlFacility facility{dir.path(), testing::localStore({})};
    void SetUp() override { ASSERT_TRUE(facility.load(kDb).isOk()); }
    // The answer as the page receives it.
    std::string text(const std::string& query, const Json& values = Json::array()) {
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value. A
        // refused query therefore gives an empty string, and the caller's own comparison fails as
        // well.
        auto outcome = facility.select(kDb, query, values);
        EXPECT_TRUE(outcome.isOk()) << outcome.error();
        return outcome.isOk() ? std::move(outcome).json() : std::string();
    }
};

TEST_F(RowsText, EachStorageClassIsWrittenAsTheValueTreeWas) {
    struct Case {
        const char* name;
        std::string expression;  // one SQL value
        std::string expected;    // its text in the row
    };
    // The edges matter here: 9007199254740993 would become ...992 if it passed through a double,
    // 9e999 overflows to infinity, which JSON cannot express and so becomes null, and 5.0 must
    // keep its ".0" to remain a real.
    const std::vector<Case> cases = {
        {"integer", "42", "42"},
        {"negative integer", "-7", "-7"},
        {"largest integer", "9223372036854775807", "9223372036854775807"},
        {"smallest integer", "-9223372036854775808", "-9223372036854775808"},
        {"beyond 2^53", "9007199254740993", "9007199254740993"},
        {"null", "NULL", "null"},
        {"infinite real", "9e999", "null"},
        {"negative infinite real", "-9e999", "null"},
        {"blob", "X'00FF10'", "[0,255,16]"},
        {"empty blob", "X''", "[]"},
        {"whole real", "5.0", "5.0"},
        {"plain text", "'abc'", "\"abc\""},
        {"empty text", "''", "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows are arrays in column order, not objects, so 42 gives
        // {"columns":["v"],"rows":[[42]]}.
        EXPECT_EQ(text("SELECT " + c.expression + " AS v"),
                  "{\"columns\":[\"v\"],\"rows\":[[" + c.expected + "]]}");
    }
}

TEST_F(RowsText, RealsReadBackAsTheSameDouble) {
    // The list covers both ends of the range, from the smallest subnormal (4.9e-324) to the
    // largest double, plus fractions with no exact binary form.
    const std::vector<double> reals = {
        0.1,    1.0 / 3,  2.5,  -0.0,       5.0,     1e300,
        1e-300, 4.9e-324, 1e21, 123456.789, -1.5e-7, std::numeric_limits<double>::max()};
    for (const double real : reals) {
        SCOPED_TRACE(dumped(Json(real)));
        // The number is bound, not spelled in the SQL, so SQLite's own parsing of literals plays
        // no part in the result.
        const Json row = Json::parse(text("SELECT ? AS v", {real})).at("rows").at(0);
        // A whole real such as 5.0 must not come back as the integer 5, which the numeric
        // comparison below would accept.
        ASSERT_TRUE(row.at(0).is_number_float()) << row.dump();
        const double back = row.at(0).get<double>();
        EXPECT_EQ(back, real);
        // -0.0 == 0.0 holds, so the sign has to be compared separately.
        EXPECT_EQ(std::signbit(back), std::signbit(real));
        // What the value tree printed reads back to the same double too.
        EXPECT_EQ(Json::parse(dumped(Json(real))).get<double>(), back);
    }
}

TEST_F(RowsText, TextIsEscapedAndRepairedAsTheValueTreeDid) {
    // Two literals are split on purpose: in "\xffb" the b would be read as part of the hex escape,
    // and a NUL inside a literal would end the string early, so it is added as a one-character
    // string.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"quotes and backslash", "a \"b\" \\ c"},
        {"named escapes", std::string("\b\t\n\f\r")},
        {"other control characters", std::string("\x01\x1f\x7f") + std::string(1, '\0') + "z"},
        {"accents and typographic quotes", "crème brûlée ’ « »\u00a0€"},
        {"outside the BMP", "😀 𝄞"},
        {"U+2028 and U+2029", "\u2028\u2029"},
        {"lone invalid byte",
         "a\xff"
         "b"},
        {"truncated sequence", "a\xe2\x82"},
        {"truncated sequence in the middle", "a\xe2\x82z"},
        {"overlong form", "\xc0\xaf"},
        {"surrogate", "\xed\xa0\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80"},
        {"continuation byte alone", "\x80x"},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        std::string written;
        // The writer is checked alone first, so that a failure here can be told from one in the
        // path through SQLite below.
        sql::appendJsonString(written, value);
        EXPECT_EQ(written, dumped(Json(value)));
        // Through SQLite and the whole answer: bound as a blob, read as text.
        const std::string hex = [&value] {
            static constexpr char kHex[] = "0123456789ABCDEF";
            std::string out;
            // unsigned char keeps bytes from 0x80 up positive; as a signed char, 0xFF would be -1
            // and index before the table.
            for (const unsigned char c : value) {
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
            }
            return out;
        }();
        // Hex lets quotes, NULs and invalid bytes into the SQL unharmed, and the CAST changes the
        // type without repairing the bytes: "\x80x" is sent as X'8078'.
        EXPECT_EQ(text("SELECT CAST(X'" + hex + "' AS TEXT) AS v"),
                  "{\"columns\":[\"v\"],\"rows\":[[" + written + "]]}");
    }
}

TEST_F(RowsText, ColumnsAreNamedOnceAndTheLastOfARepeatedNameWins) {
    // The first a (1) is dropped and the last (3) keeps its own place, so the order is b, a,
    // q"uote. The second SELECT's 4 is dropped likewise.
    EXPECT_EQ(text("SELECT 1 AS a, 2 AS b, 3 AS a, 'x' AS \"q\"\"uote\" UNION ALL "
                   "SELECT 4, 5, 6, NULL"),
              "{\"columns\":[\"b\",\"a\",\"q\\\"uote\"],\"rows\":[[2,3,\"x\"],[5,6,null]]}");
}

TEST_F(RowsText, AnEmptyResultStillNamesItsColumns) {
    // The names must come from the statement and not from a first row, since WHERE 0 yields none.
    EXPECT_EQ(text("SELECT 1 AS a, 'b' AS b WHERE 0"), "{\"columns\":[\"a\",\"b\"],\"rows\":[]}");
    EXPECT_EQ(text("CREATE TABLE t (x)"), "{\"columns\":[],\"rows\":[]}");
}

TEST_F(RowsText, AScriptGivesTheRowsOfAllItsStatementsUnderOneHeader) {
    // CREATE and INSERT return no columns and so do not clash with the header. The two reads add
    // 1, 2 and then 11, 12; the alias AS x is what makes their columns agree.
    EXPECT_EQ(text("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2); SELECT x FROM t; "
                   "SELECT x + 10 AS x FROM t"),
              "{\"columns\":[\"x\"],\"rows\":[[1],[2],[11],[12]]}");
    EXPECT_EQ(errorOf(facility.select(kDb, "SELECT 1 AS a; SELECT 2 AS b", Json::array())),
              "Les instructions d’une lecture doivent toutes rendre les mêmes colonnes.");
}

TEST_F(RowsText, TheAnswerParsesAsTheRowsItHolds) {
    ASSERT_TRUE(facility
                    .execute(kDb,
                             "CREATE TABLE p (id TEXT, price REAL, n INTEGER, pic BLOB); "
                             "INSERT INTO p VALUES ('a', 1.25, 3, X'01'), ('b', NULL, -1, NULL)",
                             Json::array())
                    .isOk());
    const auto answer = facility.select(kDb, "SELECT * FROM p ORDER BY id", Json::array());
    // The one-byte blob X'01' must parse as the array [1], while a NULL in the same column stays
    // null.
    EXPECT_EQ(valueOf(answer),
              (Json{{"columns", {"id", "price", "n", "pic"}},
                    {"rows", {{"a", 1.25, 3, Json::array({1})}, {"b", nullptr, -1, nullptr}}}}));
}

}  // namespace
}  // namespace orbeka
