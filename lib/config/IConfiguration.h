#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "config/ConfigParsers.h"

// Section:key -> text value.
using ConfigMap = std::unordered_map<std::string, std::string>;

// A configuration: text values keyed "section:key", converted only when a
// reader asks for a typed value with a default. Every configuration source
// derives from it and fills the value map; the store also keeps the client's
// overrides and the values before the last reload, to tell which keys changed.
//
// Nothing here takes a lock: a reload must not run while another thread reads.
class IConfiguration {
public:
    IConfiguration() = default;
    IConfiguration(const IConfiguration&) = default;
    IConfiguration& operator=(const IConfiguration&) = default;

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

    std::string get_string_or(const std::string& key, const std::string& def) const {
        return get_string(key, def);
    }

    // The text a getter would convert (override first, then value), or null.
    const std::string* find(const std::string& key) const;

    // Looks the key up as the getters do and converts its text into the
    // receiver; an absent key calls the receiver's none().
    template <typename T>
    void read(const std::string& key, iOptionalResult<T>& result) const {
        if (const std::string* text = find(key)) {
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

    const ConfigMap& value_map() const { return values_; }
    const ConfigMap& previous_value_map() const { return previous_values_; }
    const ConfigMap& override_map() const { return overrides_; }

protected:
    ConfigMap& values() { return values_; }
    ConfigMap& previous_values() { return previous_values_; }

private:
    ConfigMap values_;
    ConfigMap previous_values_;
    ConfigMap overrides_;
};
