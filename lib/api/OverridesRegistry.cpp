#include "api/OverridesRegistry.h"

int OverridesRegistry::create() {
    std::lock_guard<std::mutex> lock(mutex_);
    int id = 0;
    for (const auto& entry : sets_) { // ordered by id: the first gap is the lowest free id
        if (entry.first != id) break;
        ++id;
    }
    sets_.emplace(id, override_set{});
    return id;
}

int OverridesRegistry::add_entry(int id, const char* section, const char* key, const char* value) {
    if (!section || !key || !value) return -51;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sets_.find(id);
    if (it == sets_.end()) return -99;
    it->second[std::string(section) + ":" + key] = value;
    return 0;
}

int OverridesRegistry::close(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return sets_.erase(id) ? 0 : -99;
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
