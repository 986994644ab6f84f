// A key read now from the store and the same key read by the typed view must
// agree for every text, as long as the reader keeps the view's default: the
// device reads some keys fresh (after the EEPROM's records are merged, at a
// measurement start) and the rest through the view, and a value that differed
// between the two would change with the moment it is read.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/ConfigKeys.h"
#include "config/ReadNow.h"
#include "typed_config_test_support.h"

namespace {

using typed_test::show;
using typed_test::View;
namespace keys = config::keys;

struct KeyPair {
    const char* key;
    std::function<std::string(const View&)> from_view;
    std::function<std::string(const IConfiguration&)> read_now;
};

#define PAIR(key, expr)                                                            \
    {                                                                              \
        key.name, [](const View& v) { return show(v.expr); },                      \
            [](const IConfiguration& c) { return show(config::read_now(c, key)); } \
    }

const std::vector<KeyPair>& pairs() {
    static const std::vector<KeyPair> table = {
        PAIR(keys::control::kDebugLevel, control().debug_level()),
        PAIR(keys::device::kDevClass, device().dev_class()),
        PAIR(keys::device::kEepromConf, device().eeprom_conf()),
        PAIR(keys::tdc::kNewSigns, tdc().new_signs()),
        PAIR(keys::tdc::kStartCounter, tdc().start_counter()),
        PAIR(keys::tdc::kBurstMaxPeriod, tdc().burst_value().max_period()),
        {keys::device::kPackageSn.name, [](const View& v) { return std::string(v.device().package_sn()); },
         [](const IConfiguration& c) { return config::read_now(c, keys::device::kPackageSn); }},
    };
    return table;
}

#undef PAIR

TEST(ReadNow, gives_what_the_typed_view_gives_for_the_same_text) {
    // Absent (nullptr), numbers in the forms the store converts, words of the
    // boolean form, and texts that do not convert.
    const std::vector<const char*> texts = {nullptr, "0",   "3", "-1",  "0x1F", " 7",         "2.5",
                                            "12abc", "yes", "N", "abc", "",     "99999999999"};
    for (const KeyPair& pair : pairs()) {
        for (const char* text : texts) {
            const typed_test::Entries entries = text ? typed_test::Entries{{pair.key, text}} : typed_test::Entries{};
            const IConfiguration store = typed_test::store_with(entries);
            const auto view = config::make_typed_config(store);
            EXPECT_EQ(pair.read_now(store), pair.from_view(*view))
                << pair.key << " = " << (text ? std::string("\"") + text + "\"" : std::string("(absent)"));
        }
    }
}

TEST(ReadNow, a_reader_of_its_own_default_gets_it_only_where_the_key_gives_none) {
    const IConfiguration absent = typed_test::store_with({});
    EXPECT_EQ(config::read_now(absent, keys::dld::kRFactor, 0.0), 0.0);
    EXPECT_EQ(config::read_now(absent, keys::dld::kRFactor), 2.0);
    const IConfiguration set = typed_test::store_with({{"DLD:RFactor", "1.5"}});
    EXPECT_EQ(config::read_now(set, keys::dld::kRFactor, 0.0), 1.5);
    const IConfiguration unconvertible = typed_test::store_with({{"DLD:RFactor", "many"}});
    EXPECT_EQ(config::read_now(unconvertible, keys::dld::kRFactor, 0.0), 0.0);
}

TEST(ReadNow, sees_what_was_merged_after_the_view_was_built) {
    IConfiguration store = typed_test::store_with({{"device:dev_class", "2"}});
    const auto view = config::make_typed_config(store);
    store.merge(typed_test::store_with({{"control:iterations", "3"}}));
    EXPECT_EQ(view->control().iterations(), 1);
    EXPECT_EQ(config::read_now(store, keys::control::kIterations), 3);
}

// Keys the view only checks: read_now is their reader, with the table's
// default.
TEST(ReadNow, reads_the_keys_the_view_only_checks) {
    const struct {
        const char* key;
        std::function<std::string(const IConfiguration&)> read_now;
        std::string when_absent;
        const char* text;
        std::string value;
    } cases[] = {
        {keys::control::kDpType.name,
         [](const IConfiguration& c) { return show(config::read_now(c, keys::control::kDpType)); }, "0", "2", "2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.read_now(typed_test::store_with({})), c.when_absent) << c.key;
        EXPECT_EQ(c.read_now(typed_test::store_with({{c.key, c.text}})), c.value) << c.key;
        EXPECT_EQ(c.read_now(typed_test::store_with({{c.key, "abc"}})), c.when_absent) << c.key;
    }
}

} // namespace
