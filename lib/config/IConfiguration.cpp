#include "config/IConfiguration.h"

#include <utility>

namespace {

template <typename T>
T read_with_default(const IConfiguration& config, const std::string& key, T def) {
    OptionalResultWithDef<T> result(std::move(def));
    config.read(key, result);
    return result.result();
}

} // namespace

IConfiguration::~IConfiguration() = default;

int IConfiguration::get_int(const std::string& key, int def) const {
    return read_with_default(*this, key, def);
}

std::int64_t IConfiguration::get_int64(const std::string& key, std::int64_t def) const {
    return read_with_default(*this, key, def);
}

double IConfiguration::get_double(const std::string& key, double def) const {
    return read_with_default(*this, key, def);
}

std::string IConfiguration::get_string(const std::string& key, std::string def) const {
    const std::string* text = find(key);
    return text ? *text : def;
}

bool IConfiguration::get_bool(const std::string& key, bool def) const {
    return read_with_default(*this, key, def);
}

void IConfiguration::reload() {}

std::string IConfiguration::describe() const { return "simple configuration"; }

bool IConfiguration::is_changed(const std::string& key) const {
    const auto current = values_.find(key);
    const auto previous = previous_values_.find(key);
    const bool in_current = current != values_.end();
    const bool in_previous = previous != previous_values_.end();
    if (in_current != in_previous) {
        return true;
    }
    return in_current && current->second != previous->second;
}

const std::string* IConfiguration::find(const std::string& key) const {
    auto it = overrides_.find(key);
    if (it != overrides_.end()) {
        return &it->second;
    }
    it = values_.find(key);
    return it != values_.end() ? &it->second : nullptr;
}

namespace {

// The value-map text of a key that is new or different since the last
// reload; null for unchanged and removed keys.
const std::string* changed_value(const ConfigMap& values, const ConfigMap& previous,
                                 const std::string& key) {
    const auto current = values.find(key);
    if (current == values.end()) {
        return nullptr;
    }
    const auto before = previous.find(key);
    if (before != previous.end() && before->second == current->second) {
        return nullptr;
    }
    return &current->second;
}

template <typename T>
bool store_if_changed(const std::string* text, T& variable) {
    if (!text) {
        return false;
    }
    OptionalValue<T> converted;
    parse_value(*text, converted);
    if (!converted.has_value() || converted.get() == variable) {
        return false;
    }
    variable = converted.get();
    return true;
}

template <typename T>
void call_if_changed(const IConfiguration& config, const std::string& key,
                     std::function<void(T)> action) {
    if (!config.is_changed(key)) {
        return;
    }
    OptionalValue<T> converted;
    config.read(key, converted);
    if (converted.has_value() && action) {
        action(converted.get());
    }
}

} // namespace

bool IConfiguration::read_int_if_changed(const std::string& key, int& variable) const {
    return store_if_changed(changed_value(values_, previous_values_, key), variable);
}

bool IConfiguration::read_uint_if_changed(const std::string& key, unsigned int& variable) const {
    return store_if_changed(changed_value(values_, previous_values_, key), variable);
}

void IConfiguration::apply_if_changed(const std::string& key, std::function<void(int)> action) const {
    call_if_changed(*this, key, std::move(action));
}

void IConfiguration::apply_bool_if_changed(const std::string& key,
                                           std::function<void(bool)> action) const {
    call_if_changed(*this, key, std::move(action));
}

void IConfiguration::merge(const IConfiguration& other) {
    if (&other == this) {
        return;
    }
    // Built aside so that a failed allocation leaves this map as it was.
    ConfigMap merged = values_;
    for (const auto& entry : other.values_) {
        merged.insert(entry);
    }
    values_.swap(merged);
}

void IConfiguration::assign_values(const IConfiguration& other) {
    if (&other != this) {
        values_ = other.values_;
    }
}

void IConfiguration::apply_overrides(const ConfigMap& overrides) {
    ConfigMap updated = overrides_;
    for (const auto& entry : overrides) {
        updated[entry.first] = entry.second;
    }
    overrides_.swap(updated);
}

void IConfiguration::insert_if_absent(const std::string& key, const std::string& value) {
    values_.emplace(key, value);
}
