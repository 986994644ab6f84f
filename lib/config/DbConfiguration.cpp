#include "config/DbConfiguration.h"

#include <sqlite3.h>

#include <memory>
#include <utility>

#include "core/RegularFile.h"
#include "core/errors.h"

namespace {

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using DatabasePtr = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

[[noreturn]] void fail() { throw error::Default("DbConfiguration: the table cannot be read"); }

// The table name comes from the configuration, so it must never become SQL
// of its own: it is always used as one quoted identifier, and a name that
// would need escaping (a quote, a NUL byte) is refused.
std::string select_statement(const std::string& table_name) {
    if (table_name.find_first_of(std::string("\"\0", 2)) != std::string::npos) {
        fail();
    }
    return "select section,key,value from \"" + table_name + "\"";
}

const char* column_text(sqlite3_stmt* statement, int column) {
    return reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
}

} // namespace

DbConfiguration::DbConfiguration(std::string database_path, std::string table_name)
    : database_path_(std::move(database_path)), table_name_(std::move(table_name)) {
    DbConfiguration::reload();
}

void DbConfiguration::reload() {
    const std::string sql = select_statement(table_name_);

    // SQLite opens the path itself and would wait for ever on a FIFO
    // without a writer; only a regular file can hold a database anyway.
    if (check_regular_file(database_path_) != FileRefusal::None) {
        fail();
    }
    sqlite3* raw_db = nullptr;
    const int open_rc = sqlite3_open_v2(database_path_.c_str(), &raw_db, SQLITE_OPEN_READONLY, nullptr);
    DatabasePtr db(raw_db); // closed on every way out, also after a failed open
    if (open_rc != SQLITE_OK) {
        fail();
    }

    sqlite3_stmt* raw_statement = nullptr;
    const char* tail = nullptr;
    const int prepare_rc =
        sqlite3_prepare_v2(db.get(), sql.c_str(), static_cast<int>(sql.size()), &raw_statement, &tail);
    StatementPtr statement(raw_statement);
    if (prepare_rc != SQLITE_OK || !statement || (tail && *tail != '\0')) {
        fail();
    }

    ConfigMap rows;
    int step_rc = SQLITE_ROW;
    while ((step_rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const char* section = column_text(statement.get(), 0);
        const char* key = column_text(statement.get(), 1);
        const char* value = column_text(statement.get(), 2);
        if (!section || !key || !value) {
            continue; // a NULL column makes no entry
        }
        rows.emplace(std::string(section) + ":" + key, value);
    }
    if (step_rc != SQLITE_DONE) {
        fail();
    }
    update([&](ConfigSnapshot& next) { next.values.swap(rows); });
}

std::string DbConfiguration::describe() const {
    return "sqlite3 database configuration with [" + database_path_ + "], tablename: " + table_name_;
}
