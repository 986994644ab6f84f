/*
 * Stores the override sets clients build before an init, each under a small integer id. Every
 * method takes the mutex for its whole lookup and change, and copy hands out a separate set, so an
 * init works on it without the lock.
 */
#include "api/OverridesRegistry.h"

namespace api {

int OverridesRegistry::create() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sets_.size() >= kMaxOpenSets) return -4;
    const bool reuse = !freed_ids_.empty();
    // With 0, 1 and 2 open, closing 2 and then 0 makes the next calls return 0, 2 and 3.
    const int id = reuse ? *freed_ids_.begin() : next_id_;
    // Stored first: a failed allocation leaves the free ids as they were.
    sets_.emplace(id, override_set{});
    if (reuse)
        freed_ids_.erase(freed_ids_.begin());
    else
        ++next_id_;
    return id;
}

int OverridesRegistry::add_entry(int id, const char* section, const char* key, const char* value) {
    if (!section || !key || !value) return -51;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sets_.find(id);
    if (it == sets_.end()) return -99;
    // Adding the same section and key again replaces the earlier value.
    it->second[std::string(section) + ":" + key] = value;
    return 0;
}

int OverridesRegistry::close(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sets_.find(id);
    if (it == sets_.end()) return -99;
    freed_ids_.insert(id); // first, so that a failed allocation loses no id
    sets_.erase(it);
    return 0;
}

std::optional<override_set> OverridesRegistry::copy(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sets_.find(id);
    if (it == sets_.end()) return std::nullopt;
    return it->second;
}

OverridesRegistry& overrides_registry() {
    static OverridesRegistry registry;
    return registry;
}

} // namespace api
