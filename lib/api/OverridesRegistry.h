#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace api {

// Key "section:key" -> value, as a client lists it for one init.
using override_set = std::unordered_map<std::string, std::string>;

// Override sets that clients build before an init, by id. Locked, since
// clients may create, fill and close sets from any thread.
class OverridesRegistry {
public:
    // Far above what any client keeps open; a client that creates sets
    // without closing them meets this instead of exhausting memory.
    static constexpr std::size_t kMaxOpenSets = 65536;

    // The lowest free id, counting from 0 (ids of closed sets come back,
    // lowest first); -4 when kMaxOpenSets sets are open.
    int create();
    // 0, -99 for an unknown id, -51 for a null text.
    int add_entry(int id, const char* section, const char* key, const char* value);
    // 0, or -99 for an unknown id.
    int close(int id);
    // A copy of the set, so that closing it later leaves an open device alone.
    std::optional<override_set> copy(int id) const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<int, override_set> sets_;
    // Every id below next_id_ is either open or in freed_ids_, so the lowest
    // free id is the first freed one, else next_id_.
    std::set<int> freed_ids_;
    int next_id_ = 0;
};

OverridesRegistry& overrides_registry();

} // namespace api
