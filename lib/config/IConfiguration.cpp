#include "config/IConfiguration.h"

#include <utility>

const std::string* ConfigSnapshot::find(const std::string& key) const {
    auto it = overrides.find(key);
    if (it != overrides.end()) {
        return &it->second;
    }
    it = values.find(key);
    return it != values.end() ? &it->second : nullptr;
}

bool ConfigSnapshot::is_changed(const std::string& key) const {
    const auto current = values.find(key);
    const auto previous = previous_values.find(key);
    const bool in_current = current != values.end();
    const bool in_previous = previous != previous_values.end();
    if (in_current != in_previous) {
        return true;
    }
    return in_current && current->second != previous->second;
}

const std::string* ConfigSnapshot::changed_value(const std::string& key) const {
    const auto current = values.find(key);
    if (current == values.end()) {
        return nullptr;
    }
    const auto before = previous_values.find(key);
    if (before != previous_values.end() && before->second == current->second) {
        return nullptr;
    }
    return &current->second;
}

namespace {

template <typename T>
T read_with_default(const IConfiguration& config, const std::string& key, T def) {
    OptionalResultWithDef<T> result(std::move(def));
    config.read(key, result);
    return result.result();
}

} // namespace

IConfiguration::IConfiguration() : snapshot_(std::make_shared<const ConfigSnapshot>()) {}

IConfiguration::IConfiguration(std::shared_ptr<const ConfigSnapshot> snapshot)
    : snapshot_(snapshot ? std::move(snapshot) : std::make_shared<const ConfigSnapshot>()) {}

IConfiguration::IConfiguration(const IConfiguration& other) : snapshot_(other.snapshot()) {}

IConfiguration& IConfiguration::operator=(const IConfiguration& other) {
    if (&other != this) {
        auto taken = other.snapshot();
        std::lock_guard<std::mutex> lock(write_mutex_);
        std::atomic_store(&snapshot_, std::move(taken));
    }
    return *this;
}

IConfiguration::~IConfiguration() = default;

std::shared_ptr<const ConfigSnapshot> IConfiguration::snapshot() const { return std::atomic_load(&snapshot_); }

void IConfiguration::update(const std::function<void(ConfigSnapshot&)>& change) {
    std::lock_guard<std::mutex> lock(write_mutex_);
    auto next = std::make_shared<ConfigSnapshot>(*snapshot());
    change(*next);
    std::atomic_store(&snapshot_, std::shared_ptr<const ConfigSnapshot>(std::move(next)));
}

int IConfiguration::get_int(const std::string& key, int def) const { return read_with_default(*this, key, def); }

std::int64_t IConfiguration::get_int64(const std::string& key, std::int64_t def) const {
    return read_with_default(*this, key, def);
}

double IConfiguration::get_double(const std::string& key, double def) const {
    return read_with_default(*this, key, def);
}

std::string IConfiguration::get_string(const std::string& key, std::string def) const {
    const auto current = snapshot();
    const std::string* text = current->find(key);
    return text ? *text : def;
}

bool IConfiguration::get_bool(const std::string& key, bool def) const { return read_with_default(*this, key, def); }

void IConfiguration::reload() {}

std::string IConfiguration::describe() const { return "simple configuration"; }

bool IConfiguration::is_changed(const std::string& key) const { return snapshot()->is_changed(key); }

std::optional<std::string> IConfiguration::find(const std::string& key) const {
    const auto current = snapshot();
    if (const std::string* text = current->find(key)) {
        return *text;
    }
    return std::nullopt;
}

namespace {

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
void call_if_changed(const ConfigSnapshot& config, const std::string& key, std::function<void(T)> action) {
    if (!config.is_changed(key)) {
        return;
    }
    const std::string* text = config.find(key);
    if (!text) {
        return;
    }
    OptionalValue<T> converted;
    parse_value(*text, converted);
    if (converted.has_value() && action) {
        action(converted.get());
    }
}

} // namespace

bool IConfiguration::read_int_if_changed(const std::string& key, int& variable) const {
    const auto current = snapshot();
    return store_if_changed(current->changed_value(key), variable);
}

bool IConfiguration::read_uint_if_changed(const std::string& key, unsigned int& variable) const {
    const auto current = snapshot();
    return store_if_changed(current->changed_value(key), variable);
}

void IConfiguration::apply_if_changed(const std::string& key, std::function<void(int)> action) const {
    call_if_changed(*snapshot(), key, std::move(action));
}

void IConfiguration::apply_bool_if_changed(const std::string& key, std::function<void(bool)> action) const {
    call_if_changed(*snapshot(), key, std::move(action));
}

void IConfiguration::merge(const IConfiguration& other) {
    if (&other == this) {
        return;
    }
    const auto theirs = other.snapshot();
    update([&](ConfigSnapshot& next) {
        for (const auto& entry : theirs->values) {
            next.values.insert(entry);
        }
    });
}

void IConfiguration::assign_values(const IConfiguration& other) {
    if (&other == this) {
        return;
    }
    const auto theirs = other.snapshot();
    update([&](ConfigSnapshot& next) { next.values = theirs->values; });
}

void IConfiguration::apply_overrides(const ConfigMap& overrides) {
    update([&](ConfigSnapshot& next) {
        for (const auto& entry : overrides) {
            next.overrides[entry.first] = entry.second;
        }
    });
}

void IConfiguration::insert_if_absent(const std::string& key, const std::string& value) {
    update([&](ConfigSnapshot& next) { next.values.emplace(key, value); });
}
