/*
 * Turns JSON values into bound SQLite parameters and result rows into JSON text. For a read,
 * RowsJson::begin writes the column names and picks the columns to keep, append adds one array per
 * row from those, and finish closes the text and hands it over. Text values and column names share
 * one escaping routine, which leaves broken UTF-8 to the JSON library.
 */
#include "sql/statement_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orbeka::sql {
namespace {

void bindValue(Statement& statement, int index, const Json& value) {
    using T = Json::value_t;
    switch (value.type()) {
        case T::null:
        case T::discarded:
            statement.bindNull(index);
            break;
        case T::boolean:
            statement.bindInt(index, value.get<bool>() ? 1 : 0);
            break;
        case T::number_integer:
            statement.bindInt(index, value.get<std::int64_t>());
            break;
        case T::number_unsigned: {
            // The JSON library parses non-negative integers as unsigned, so even 42 arrives here.
            // SQLite integers stop at 9223372036854775807; from 9223372036854775808 on the value
            // is bound as a real, which may round it.
            const auto n = value.get<std::uint64_t>();
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                statement.bindInt(index, static_cast<std::int64_t>(n));
            else
                statement.bindDouble(index, static_cast<double>(n));
            break;
        }
        case T::number_float:
            statement.bindDouble(index, value.get<double>());
            break;
        case T::string:
            statement.bindText(index, value.get_ref<const std::string&>());
            break;
        case T::binary: {
            const auto& bytes = value.get_binary();
            statement.bindBlob(index, bytes.data(), bytes.size());
            break;
        }
        case T::array:
        case T::object:
            // dump() returns a temporary that dies at the end of this statement, hence the copying
            // bind.
            statement.bindTextCopy(index, value.dump());
            break;
    }
}

// The length of the well-formed UTF-8 sequence at the start of [p, p + n) whose first byte is
// at least 0x80, or 0 when it is not one (overlong forms, surrogates and values beyond U+10FFFF
// are not).
std::size_t utf8Length(const unsigned char* p, std::size_t n) {
    const unsigned char c = p[0];
    // Tests k < n first, so a sequence cut off at the end of the text is refused without reading
    // past it.
    const auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return k < n && p[k] >= lo && p[k] <= hi;
    };
    // C0 and C1 could only begin overlong forms. The narrower second-byte ranges below serve the
    // same end: E0 needs at least A0, ED stops at 9F because ED A0 would be the surrogate U+D800,
    // and F4 stops at 8F, the last below U+110000.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

template <class T>
void appendNumber(std::string& out, T value) {
    // Enough for the longest outputs, 20 characters for a 64-bit integer and 24 for a double such
    // as -1.7976931348623157e+308, so to_chars cannot run out of room.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void appendColumn(std::string& out, sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            appendNumber(out, static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)));
            break;
        case SQLITE_FLOAT: {
            const double value = sqlite3_column_double(stmt, i);
            // JSON has no infinity; the value tree dumped these as null too.
            if (!std::isfinite(value)) {
                out += "null";
                break;
            }
            // The search below must start at this number, or a dot written earlier would hide a
            // missing ".0": 3 becomes 3.0, while 1e+30 stays as it is.
            const std::size_t start = out.size();
            appendNumber(out, value);
            // A whole real keeps its ".0", as the value tree printed it: a reader in the host
            // still sees a real.
            if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
            break;
        }
        case SQLITE_TEXT: {
            // Asked for before the byte count: sqlite3_column_text may convert the value to UTF-8,
            // and the count must be that of the converted text.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            appendJsonString(
                out,
                std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
            break;
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
            out.push_back('[');
            // An empty blob gives a null pointer; with size 0 the loop never reads it and the
            // result is [].
            for (std::size_t k = 0; k < size; ++k) {
                if (k) out.push_back(',');
                appendNumber(out, static_cast<unsigned>(bytes[k]));
            }
            out.push_back(']');
            break;
        }
        default:
            out += "null";
    }
}

}  // namespace

void bindValues(Statement& statement, const Json& values) {
    const int expected = statement.parameterCount();
    const auto given = values.is_array() ? values.size() : 0;
    // A missing value would silently become NULL; a surplus one would be silently dropped.
    if (given != static_cast<std::size_t>(expected))
        throw Error("Nombre de valeurs incorrect : la requête attend " + std::to_string(expected) +
                    " valeur(s), " + std::to_string(given) + " fournie(s).");
    for (int i = 0; i < expected; ++i)
        bindValue(statement, i + 1, values[static_cast<std::size_t>(i)]);
}

void appendJsonString(std::string& out, std::string_view text) {
    // Lets the fallback below drop what was written of this string and keep the earlier output.
    const std::size_t mark = out.size();
    out.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // Start of the text not written yet. Characters needing no escape are only passed over, then
    // appended in one piece: for a"b, the a goes out when the quote is met, then the escape, then
    // b after the loop.
    std::size_t copied = 0;
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c >= 0x80) {
            const std::size_t length = utf8Length(p + i, n - i);
            if (length == 0) {
                // Rare: the replacement rules for broken sequences are the library's own.
                out.resize(mark);
                out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
                return;
            }
            i += length;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        out.append(text.data() + copied, i - copied);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(escape, sizeof escape);
            }
        }
        copied = ++i;
    }
    out.append(text.data() + copied, n - copied);
    out.push_back('"');
}

RowsJson::RowsJson() { out_.reserve(4096); }

void RowsJson::begin(const Statement& statement) {
    const int count = statement.columnCount();
    // A statement without columns, such as a plain INSERT, neither names the columns nor is
    // compared with them.
    if (count == 0) return;
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(statement.handle(), i);
        names.emplace_back(name ? name : "");
    }
    if (named_) {
        // Rows under another statement's names would be read under the wrong keys.
        if (names != names_)
            throw Error("Les instructions d’une lecture doivent toutes rendre les mêmes colonnes.");
        return;
    }
    named_ = true;
    names_ = std::move(names);
    out_ += "{\"columns\":[";
    for (std::size_t i = 0; i < names_.size(); ++i) {
        // For SELECT a, b, a the first a is skipped, kept_ becomes 1, 2 and the header reads
        // ["b","a"]; append follows the same list, so values stay under their names.
        const bool shadowed = std::find(names_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                        names_.end(), names_[i]) != names_.end();
        if (shadowed) continue;
        // Tests kept_ rather than i, as column 0 itself may be skipped.
        if (!kept_.empty()) out_.push_back(',');
        kept_.push_back(static_cast<int>(i));
        appendJsonString(out_, names_[i]);
    }
    out_ += "],\"rows\":[";
}

void RowsJson::append(const Statement& statement) {
    auto* stmt = statement.handle();
    // Counts across statements, since their rows share one array.
    if (rows_++ > 0) out_.push_back(',');
    out_.push_back('[');
    for (std::size_t k = 0; k < kept_.size(); ++k) {
        if (k) out_.push_back(',');
        appendColumn(out_, stmt, kept_[k]);
    }
    out_.push_back(']');
}

std::string RowsJson::finish() {
    // No statement had columns, so begin wrote nothing: the answer becomes an object with two
    // empty arrays.
    if (!named_) out_ = "{\"columns\":[],\"rows\":[";
    out_ += "]}";
    // Lets the next begin name its columns afresh instead of comparing them with the finished
    // answer's.
    named_ = false;
    names_.clear();
    kept_.clear();
    rows_ = 0;
    return std::move(out_);
}

}  // namespace orbeka::sql
