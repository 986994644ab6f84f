/*
 * Gives the old-format tests their input in two forms: TempIniFile puts text on disk for code that
 * takes a path, and make_config fills a configuration in memory without any file. A TempIniFile
 * can be rewritten or removed while its path stays the same, which is what the reload tests rely
 * on.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>

#include <gtest/gtest.h>

#include "config/IConfiguration.h"

namespace old_format_test {

// An ini file of the test's own, in a fresh directory that goes with it.
class TempIniFile {
public:
    explicit TempIniFile(const std::string& content) {
        std::string pattern = (std::filesystem::temp_directory_path() / "zk_old_format_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the directory's name is known only after
        // this call.
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a temporary directory";
        dir_ = pattern;
        path_ = dir_ + "/old.ini";
        write(content);
    }
    ~TempIniFile() {
        std::error_code ignored;
        // The error_code overload reports a failed clean-up without throwing, as an exception
        // leaving a destructor would end the program.
        std::filesystem::remove_all(dir_, ignored);
    }
    // A copy would delete the directory while the other object still uses it.
    TempIniFile(const TempIniFile&) = delete;
    TempIniFile& operator=(const TempIniFile&) = delete;

    void write(const std::string& content) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << content;
    }
    void remove() const { std::filesystem::remove(path_); }

    const std::string& dir() const { return dir_; }
    const std::string& path() const { return path_; }

private:
    std::string dir_;
    std::string path_;
};

// A configuration holding exactly the given old keys, as a loaded file would.
inline IConfiguration make_config(std::initializer_list<std::pair<const char*, std::string>> keys) {
    IConfiguration config;
    for (const auto& [key, value] : keys) config.insert_if_absent(key, value);
    return config;
}

inline std::string fixture(const char* name) { return std::string(ZK_TEST_FIXTURES) + "/" + name; }

} // namespace old_format_test
