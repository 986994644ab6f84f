#pragma once

#include <string>
#include <utility>

#include "config/ConfigKeys.h"
#include "config/ConfigParsers.h"
#include "config/IConfiguration.h"

// The reading mechanism of the typed configuration view: a key is looked up
// as the store's getters do (override first, then value), converted with the
// store's conversion for the type, and an absent or unconvertible key gives
// the reader's default. Most readers then print the key's check message at
// debug-1 level; nothing ever raises.
namespace config {

// "Configuration check: <name> is undefined\n".
std::string check_message(const std::string& name);

// Writes a prepared check message through the debug-1 printer of the current
// log level (so it shows only at DEBUG1 and above).
void print_check_message(const std::string& message);

// Receiver of init<T>: the value, or the default after printing the message.
template <typename T>
class ExpectT final : public iOptionalResult<T> {
public:
    ExpectT(T def, std::string message) : default_(std::move(def)), result_(default_), message_(std::move(message)) {}

    void value(const T& v) override { result_ = v; }
    void none() override {
        print_check_message(message_);
        result_ = default_;
    }

    const T& result() const { return result_; }

private:
    T default_;
    T result_;
    std::string message_;
};

// Typed read of one key with a default (T = bool, std::int64_t, std::string,
// int, unsigned int); an absent or unconvertible key prints the check message
// of `shown_name` and gives the default.
template <typename T>
T init(const IConfiguration& store, const std::string& key, T def, const std::string& shown_name) {
    ExpectT<T> result(std::move(def), check_message(shown_name));
    store.read(key, result);
    return result.result();
}

template <typename T>
T init(const IConfiguration& store, const std::string& key, T def) {
    return init<T>(store, key, std::move(def), key);
}

// The same for a key of the key table, with the table's default.
template <typename T, typename D>
T init(const IConfiguration& store, const Key<D>& key) {
    return init<T>(store, key.name, T(key.fallback));
}

// Check of a key of the key table whose value is parsed elsewhere: prints the
// check message of `shown_name` (the key's own name by default) when the key
// is absent or does not convert to the key's type, and keeps nothing.
template <typename D>
void check(const IConfiguration& store, const Key<D>& key, const std::string& shown_name) {
    ExpectT<D> result(D{}, check_message(shown_name));
    store.read(key.name, result);
}

template <typename D>
void check(const IConfiguration& store, const Key<D>& key) {
    check(store, key, key.name);
}

// Receiver whose default is part of its type: (int, 0), (int, 500),
// (bool, false). An absent or unconvertible key prints the check message of
// the key and gives D.
template <typename T, T D>
class ResultWithDefault final : public iOptionalResult<T> {
public:
    explicit ResultWithDefault(std::string key) : key_(std::move(key)) {}

    void value(const T& v) override { result_ = v; }
    void none() override {
        print_check_message(check_message(key_));
        result_ = D;
    }

    T result() const { return result_; }

private:
    std::string key_;
    T result_ = D;
};

template <typename T, T D>
T read_with_default(const IConfiguration& store, const std::string& key) {
    ResultWithDefault<T, D> result(key);
    store.read(key, result);
    return result.result();
}

} // namespace config
