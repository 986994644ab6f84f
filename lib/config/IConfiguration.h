#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "config/ConfigParsers.h"

// Section:key -> text value.
using ConfigMap = std::unordered_map<std::string, std::string>;

// One state of a configuration. Once published it never changes, so a reader
// holding it sees the values, previous values and overrides of one load.
struct ConfigSnapshot {
    ConfigMap values;
    ConfigMap previous_values;
    ConfigMap overrides;

    // The text a getter would convert (override first, then value), or null;
    // valid as long as the snapshot lives.
    const std::string* find(const std::string& key) const;
    // True when the key is in exactly one of the value map and the
    // previous-value map, or in both with different texts.
    bool is_changed(const std::string& key) const;
    // The value-map text of a key that is new or different since the last
    // reload; null for unchanged and removed keys.
    const std::string* changed_value(const std::string& key) const;
};

// A configuration: text values keyed "section:key", converted only when a
// reader asks for a typed value with a default. Every configuration source
// derives from it and fills the value map; the store also keeps the client's
// overrides and the values before the last reload, to tell which keys changed.
//
// Clients read the configuration from any thread while a measurement start
// reloads it. So the three maps sit in one immutable snapshot behind an
// atomically swapped pointer: every reader takes the current snapshot once and
// reads only from it; every writer builds a new snapshot and swaps it in, one
// writer at a time.
class IConfiguration {
public:
    IConfiguration();
    // A plain store holding the given snapshot.
    explicit IConfiguration(std::shared_ptr<const ConfigSnapshot> snapshot);
    // A copy shares the other's current snapshot; later changes to either do
    // not reach the other.
    IConfiguration(const IConfiguration& other);
    IConfiguration& operator=(const IConfiguration& other);

    // Typed getters: the override map first, then the value map; a key in
    // neither, or a text that does not convert, gives the default.
    virtual int get_int(const std::string& key, int def) const;
    virtual std::int64_t get_int64(const std::string& key, std::int64_t def) const;
    virtual double get_double(const std::string& key, double def) const;
    virtual std::string get_string(const std::string& key, std::string def) const;
    virtual bool get_bool(const std::string& key, bool def) const;

    // Re-reads the source; a plain store has nothing to re-read.
    virtual void reload();
    // One line naming the source.
    virtual std::string describe() const;

    virtual ~IConfiguration();

    // True when the key is in exactly one of the value map and the
    // previous-value map, or in both with different texts.
    virtual bool is_changed(const std::string& key) const;

    std::string get_string_or(const std::string& key, const std::string& def) const { return get_string(key, def); }

    // The current snapshot; it stays whole whatever reloads follow.
    std::shared_ptr<const ConfigSnapshot> snapshot() const;
    // A plain store on the current snapshot, for a reader that takes several
    // keys for one decision and must not see a reload half-way.
    IConfiguration frozen() const { return IConfiguration(snapshot()); }

    // The text a getter would convert (override first, then value), if any.
    std::optional<std::string> find(const std::string& key) const;

    // Looks the key up as the getters do and converts its text into the
    // receiver; an absent key calls the receiver's none().
    template <typename T>
    void read(const std::string& key, iOptionalResult<T>& result) const {
        const auto current = snapshot();
        if (const std::string* text = current->find(key)) {
            parse_value(*text, result);
        } else {
            result.none();
        }
    }

    // When the key's value-map text is new or differs from the previous one
    // (a removed key does not count) and converts to a number other than
    // `variable`, stores it there and returns true; otherwise leaves the
    // variable alone and returns false. Overrides play no part.
    bool read_int_if_changed(const std::string& key, int& variable) const;
    bool read_uint_if_changed(const std::string& key, unsigned int& variable) const;

    // When is_changed(key), looks the key up as the getters do and, if it
    // converts, calls `action` once with the value.
    void apply_if_changed(const std::string& key, std::function<void(int)> action) const;
    void apply_bool_if_changed(const std::string& key, std::function<void(bool)> action) const;

    // Adds the other's values for keys this value map lacks.
    void merge(const IConfiguration& other);
    // This value map becomes a copy of the other's.
    void assign_values(const IConfiguration& other);
    // Sets each override, replacing an earlier one of the same key.
    void apply_overrides(const ConfigMap& overrides);
    // Adds the pair unless the key is present.
    void insert_if_absent(const std::string& key, const std::string& value);

    // Copies of the current maps.
    ConfigMap value_map() const { return snapshot()->values; }
    ConfigMap previous_value_map() const { return snapshot()->previous_values; }
    ConfigMap override_map() const { return snapshot()->overrides; }

protected:
    // Publishes a copy of the current snapshot as `change` leaves it. Writers
    // run one at a time; should `change` throw, nothing is published.
    void update(const std::function<void(ConfigSnapshot&)>& change);

private:
    std::shared_ptr<const ConfigSnapshot> snapshot_;
    std::mutex write_mutex_;
};
