// Readers on other threads while a file source reloads: every read gives the
// value of one whole load, never a mix or a freed map.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/IniFileConfiguration.h"
#include "config/OldIniFileConfiguration.h"
#include "config_test_files.h"

namespace {

using Pair = std::pair<std::string, std::string>;

struct ReloadCase {
    const char* name;
    std::function<std::unique_ptr<IConfiguration>(const std::string& path)> open;
    std::string first_file;
    std::string second_file;
    Pair keys;
    Pair first_values;
    Pair second_values;
};

const std::string kLongA(2000, 'a');
const std::string kLongB(3000, 'b');

const ReloadCase kCases[] = {
    {"ini file",
     [](const std::string& path) { return std::make_unique<IniFileConfiguration>(path); },
     "[S]\ntext=" + kLongA + "\nnumber=1\n",
     "[S]\nnumber=2\ntext=" + kLongB + "\n",
     {"S:text", "S:number"},
     {kLongA, "1"},
     {kLongB, "2"}},
    // The old scheme is converted after reading: a reader must never see the
    // file's old keys in place of the converted ones.
    {"old-scheme ini file",
     [](const std::string& path) { return std::make_unique<OldIniFileConfiguration>(path.c_str()); },
     "[device]\nclass = 2\n[TDC]\nch0 = 5\n[QDLD]\nshift_x1 = 12\nshift_y1 = 4\n",
     "[device]\nclass = 2\n[TDC]\nch0 = 5\n[QDLD]\nshift_x1 = 13\nshift_y1 = 6\n",
     {"DLD:ShiftX", "DLD:ShiftY"},
     {"12", "4"},
     {"13", "6"}},
};

bool is_one_of(const Pair& read, const ReloadCase& c) { return read == c.first_values || read == c.second_values; }

TEST(ConfigReload, ReadersOnOtherThreadsSeeOneWholeLoad) {
    constexpr int kReloads = 300;
    constexpr int kReaders = 3;
    for (const ReloadCase& c : kCases) {
        SCOPED_TRACE(c.name);
        config_test::TempDir dir;
        const std::string path = dir.write("reload.ini", c.first_file);
        const auto config = c.open(path);
        ASSERT_EQ(Pair(config->get_string(c.keys.first, ""), config->get_string(c.keys.second, "")), c.first_values);

        std::atomic<bool> done{false};
        std::atomic<int> torn_reads{0};
        std::atomic<long> reads{0};
        auto reader = [&] {
            do {
                // Single getters, each on its own.
                const std::string first = config->get_string(c.keys.first, "absent");
                if (first != c.first_values.first && first != c.second_values.first) ++torn_reads;
                const std::string second = config->get_string(c.keys.second, "absent");
                if (second != c.first_values.second && second != c.second_values.second) ++torn_reads;
                // Several keys from one snapshot belong to the same load.
                const auto snapshot = config->snapshot();
                const std::string* a = snapshot->find(c.keys.first);
                const std::string* b = snapshot->find(c.keys.second);
                if (!a || !b || !is_one_of(Pair(*a, *b), c)) ++torn_reads;
                // So do several keys from a frozen view.
                const IConfiguration view = config->frozen();
                if (!is_one_of(Pair(view.get_string(c.keys.first, ""), view.get_string(c.keys.second, "")), c))
                    ++torn_reads;
                ++reads;
            } while (!done);
        };
        std::vector<std::thread> readers;
        for (int n = 0; n < kReaders; ++n) readers.emplace_back(reader);

        for (int n = 0; n < kReloads; ++n) {
            dir.write("reload.ini", n % 2 == 0 ? c.second_file : c.first_file);
            config->reload();
        }
        done = true;
        for (auto& t : readers) t.join();

        EXPECT_EQ(torn_reads.load(), 0);
        EXPECT_GE(reads.load(), kReaders);
        // The last reload wrote the first content back.
        EXPECT_EQ(Pair(config->get_string(c.keys.first, ""), config->get_string(c.keys.second, "")), c.first_values);
        EXPECT_TRUE(config->is_changed(c.keys.first));
    }
}

} // namespace
