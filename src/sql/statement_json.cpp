#include "sql/statement_json.h"

#include <algorithm>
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
            statement.bindTextCopy(index, value.dump());
            break;
    }
}

Json readColumn(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return Json(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)));
        case SQLITE_FLOAT:
            return Json(sqlite3_column_double(stmt, i));
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            return Json(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
            Json::array_t array;
            array.reserve(size);
            for (std::size_t k = 0; k < size; ++k) array.emplace_back(bytes[k]);
            return Json(std::move(array));
        }
        default:
            return Json(nullptr);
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

RowShape rowShape(const Statement& statement) {
    RowShape shape;
    const int count = statement.columnCount();
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(statement.handle(), i);
        shape.names.emplace_back(name ? name : "");
    }
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i;
    // Stable: equal names stay in column order, and the last of them is kept below.
    std::stable_sort(order.begin(), order.end(), [&shape](int a, int b) {
        return shape.names[static_cast<std::size_t>(a)] < shape.names[static_cast<std::size_t>(b)];
    });
    for (std::size_t k = 0; k < order.size(); ++k) {
        const bool shadowed =
            k + 1 < order.size() && shape.names[static_cast<std::size_t>(order[k])] ==
                                        shape.names[static_cast<std::size_t>(order[k + 1])];
        if (!shadowed) shape.columnsByName.push_back(order[k]);
    }
    return shape;
}

Json readRow(const Statement& statement, const RowShape& shape) {
    Json row(Json::value_t::object);
    auto& fields = row.get_ref<Json::object_t&>();
    auto* stmt = statement.handle();
    for (const int column : shape.columnsByName)
        fields.emplace_hint(fields.end(), shape.names[static_cast<std::size_t>(column)],
                            readColumn(stmt, column));
    return row;
}

}  // namespace orbeka::sql
