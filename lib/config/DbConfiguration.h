#pragma once

#include <string>

#include "config/IConfiguration.h"

// Configuration read from one table of an SQLite database file, with the text
// columns section, key and value. Used as an overlay that supplies keys a
// device configuration lacks.
//
// Every failure (database missing, unreadable or not a regular file, table
// missing, a table name that is not usable) is thrown as error::Default
// (-1); the value map is then left as it was.
class DbConfiguration : public IConfiguration {
public:
    DbConfiguration(std::string database_path, std::string table_name);

    // Reads the whole table into the value map; the first row of a key wins
    // and rows with a NULL section, key or value are skipped.
    void reload() override;
    std::string describe() const override;

private:
    std::string database_path_;
    std::string table_name_;
};
