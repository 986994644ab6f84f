#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

// Key "section:key" -> value, as a client lists it for one init.
using override_set = std::unordered_map<std::string, std::string>;

// Override sets that clients build before an init, by id. Locked, since
// clients may fill sets from several threads.
class OverridesRegistry {
public:
    // The lowest free id, counting from 0.
    int create();
    // 0, -99 for an unknown id, -51 for a null text.
    int add_entry(int id, const char* section, const char* key, const char* value);
    // 0, or -99 for an unknown id.
    int close(int id);
    // A copy of the set, so that closing it later leaves an open device alone.
    std::optional<override_set> copy(int id) const;

private:
    mutable std::mutex mutex_;
    std::map<int, override_set> sets_;
};

OverridesRegistry& overrides_registry();
