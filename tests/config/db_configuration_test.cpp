/*
 * Checks how a configuration is read from a table of an SQLite file. The fixture writes a fresh
 * database into a temporary folder before each test; the tests load tables from it, change the
 * file through short-lived connections and reload. Failures are compared by exception code, which
 * is -1 for a missing file, an unusable database and a bad table name. One test stacks the
 * database under an INI file and overrides to show which source wins.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "config/DbConfiguration.h"
#include "config/IniFileConfiguration.h"
#include "core/Exception.h"
#include "config_test_files.h"

namespace {

using config_test::TempDir;

// A writable connection for building test databases.
class Database {
public:
    explicit Database(const std::string& path) {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // Takes ownership before the result is checked, because SQLite usually hands out a handle
        // even when opening fails, and the throw below would otherwise leak it.
        db_.reset(raw);
        if (rc != SQLITE_OK) {
            throw std::runtime_error("cannot create test database " + path);
        }
    }

    void exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            // The error text belongs to SQLite's allocator, so it is copied before it is freed; it
            // can be null, hence the "?".
            const std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(text + " in: " + sql);
        }
    }

    // Number of rows of a table, or -1 when it cannot be read.
    int count(const std::string& quoted_table) {
        int rows = -1;
        // A lambda without captures converts to the plain function pointer SQLite wants, so the
        // result travels through the void pointer. Returning 0 lets the query go on; other values
        // abort it.
        auto callback = [](void* out, int, char** values, char**) {
            *static_cast<int*>(out) = std::stoi(values[0]);
            return 0;
        };
        if (sqlite3_exec(db_.get(), ("select count(*) from " + quoted_table).c_str(), callback, &rows, nullptr) !=
            SQLITE_OK) {
            return -1;
        }
        return rows;
    }

private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, Closer> db_;
};

// The code of the library exception a database failure is thrown as, or 0
// when nothing is thrown.
int thrown_code(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.code();
    }
    return 0;
}

class DbConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.file("databk.db");
        Database db(path_);
        db.exec("create table inifile_SN42 (section text, key text, value text)");
        // Seven rows, of which three survive as entries: the second chmask is a duplicate, and
        // three rows have a NULL as section, key or value.
        db.exec(
            "insert into inifile_SN42 values"
            " ('TDC','chmask','0xFF'), ('TDC','chmask','second'), ('device','det_type','2DDLD'),"
            " (NULL,'k','v'), ('S',NULL,'v'), ('S','k',NULL), ('CMOS','Gain',5)");
        db.exec("create table inifile_empty (section text, key text, value text)");
        db.exec("create table \"inifile_a; b\" (section text, key text, value text)");
        db.exec("insert into \"inifile_a; b\" values ('A','b','semicolon table')");
        // Inside a quoted SQL name a doubled quote stands for one, so this table is called
        // inifile_q"uote.
        db.exec("create table \"inifile_q\"\"uote\" (section text, key text, value text)");
        db.exec("insert into \"inifile_q\"\"uote\" values ('Q','k','v')");
    }

    TempDir dir_;
    std::string path_;
};

TEST_F(DbConfigurationTest, RowsBecomeSectionKeyEntries) {
    DbConfiguration config(path_, "inifile_SN42");
    EXPECT_EQ(config.value_map(), (ConfigMap{
                                      {"TDC:chmask", "0xFF"}, // first row of a key wins
                                      {"device:det_type", "2DDLD"},
                                      {"CMOS:Gain", "5"}, // as text, as SQLite hands it over
                                  }));
    EXPECT_TRUE(config.previous_value_map().empty());
    EXPECT_EQ(config.describe(), "sqlite3 database configuration with [" + path_ + "], tablename: inifile_SN42");
}

TEST_F(DbConfigurationTest, EmptyTableGivesEmptyConfiguration) {
    DbConfiguration config(path_, "inifile_empty");
    EXPECT_TRUE(config.value_map().empty());
}

TEST_F(DbConfigurationTest, MissingFileIsMinusOneAndNotCreated) {
    const std::string missing = dir_.file("absent.db");
    EXPECT_EQ(thrown_code([&] { DbConfiguration config(missing, "inifile_SN42"); }), -1);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(DbConfigurationTest, UnusableDatabasesAndTablesAreMinusOne) {
    const std::string garbage = dir_.write("garbage.db", std::string(4096, 'x'));
    const std::string empty = dir_.write("empty.db", "");
    const std::string truncated = dir_.file("truncated.db");
    {
        std::filesystem::copy_file(path_, truncated);
        // The copy keeps its first 100 bytes, so it begins like a real database but lacks the
        // rest.
        std::filesystem::resize_file(truncated, 100);
    }
    struct Case {
        const char* name;
        std::string file;
        std::string table;
    };
    // An empty file counts for SQLite as a valid database without tables, so there it is the table
    // lookup that must fail. The last name does exist in the fixture's database, so its -1 shows
    // that a quote in the name is enough for a refusal.
    const std::vector<Case> cases = {
        {"missing table", path_, "inifile_none"},
        {"no package serial", path_, "inifile_"},
        {"not a database", garbage, "inifile_SN42"},
        {"empty file", empty, "inifile_SN42"},
        {"truncated database", truncated, "inifile_SN42"},
        {"folder instead of file", dir_.file(""), "inifile_SN42"},
        {"table name with a quote", path_, "inifile_q\"uote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrown_code([&] { DbConfiguration config(c.file, c.table); }), -1);
    }
}

TEST_F(DbConfigurationTest, HostileTableNamesCannotChangeTheStatement) {
    // Some names try to close the quotes around the name, others rely on no quotes being there.
    // The last one needs its explicit length of 22 (12 characters, a NUL, 9 more): built from the
    // bare literal it would end at the NUL and name the real table.
    const std::vector<std::string> names = {
        "SN42\"; drop table inifile_SN42; --",
        "inifile_SN42\" union select 'evil','k','v' --",
        "inifile_SN42\" where 0 --",
        "inifile_SN42\"",
        "inifile_SN42; drop table inifile_SN42",
        "inifile_SN42 where 0",
        std::string("inifile_SN42\0 trailing", 22),
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(thrown_code([&] { DbConfiguration config(path_, name); }), -1);
    }
    Database db(path_);
    EXPECT_EQ(db.count("inifile_SN42"), 7);

    // Blanks and semicolons are part of one table name, nothing more.
    DbConfiguration semicolon(path_, "inifile_a; b");
    EXPECT_EQ(semicolon.value_map(), (ConfigMap{{"A:b", "semicolon table"}}));
}

TEST_F(DbConfigurationTest, FailedReloadKeepsTheValues) {
    DbConfiguration config(path_, "inifile_SN42");
    const ConfigMap before = config.value_map();
    // The temporary connection closes at the end of the statement, so the table is gone before the
    // reload.
    Database(path_).exec("drop table inifile_SN42");
    EXPECT_EQ(thrown_code([&] { config.reload(); }), -1);
    EXPECT_EQ(config.value_map(), before);
}

TEST_F(DbConfigurationTest, ReloadReadsTheTableAgain) {
    DbConfiguration config(path_, "inifile_empty");
    config.apply_overrides({{"X:y", "1"}});
    Database(path_).exec("insert into inifile_empty values ('TDC','x','7')");
    config.reload();
    // The override made before the reload stays out of the value map and is still in its own map
    // afterwards.
    EXPECT_EQ(config.value_map(), (ConfigMap{{"TDC:x", "7"}}));
    EXPECT_TRUE(config.previous_value_map().empty());
    EXPECT_EQ(config.override_map(), (ConfigMap{{"X:y", "1"}}));
}

// Override first, then the device's own source, then the database, then the
// reader's default.
TEST_F(DbConfigurationTest, OverlayPrecedence) {
    // One call runs both statements. Key a is in all three sources, b in the database and the INI
    // file, c and n in the database alone, and d in none, so the lookups below stop at different
    // levels.
    Database(path_).exec(
        "create table inifile_SN7 (section text, key text, value text);"
        "insert into inifile_SN7 values"
        " ('TDC','a','db'), ('TDC','b','db'), ('TDC','c','db'), ('TDC','n','0x20')");
    const std::string ini = dir_.write("device.ini",
                                       "[device]\npackage_sn=SN7\n"
                                       "[TDC]\na=ini\nb=ini\n");
    IniFileConfiguration config(ini);

    // The serial read from the INI file picks the table: SN7 gives inifile_SN7.
    DbConfiguration overlay(path_, "inifile_" + config.get_string("device:package_sn", ""));
    // Merging fills gaps and leaves existing entries alone, so TDC:b stays "ini" while TDC:c
    // arrives as "db".
    config.merge(overlay);
    config.apply_overrides({{"TDC:a", "override"}});

    EXPECT_EQ(config.get_string("TDC:a", "default"), "override");
    EXPECT_EQ(config.get_string("TDC:b", "default"), "ini");
    EXPECT_EQ(config.get_string("TDC:c", "default"), "db");
    EXPECT_EQ(config.get_int("TDC:n", 0), 32);
    EXPECT_EQ(config.get_string("TDC:d", "default"), "default");

    // The merged entries belong to the value map, which a reload replaces.
    config.reload();
    EXPECT_EQ(config.get_string("TDC:c", "default"), "default");
    EXPECT_EQ(config.get_string("TDC:a", "default"), "override");
}

} // namespace
