#pragma once

#include <string>
#include <utility>

#include "config/ConfigKeys.h"
#include "config/ConfigParsers.h"
#include "config/IConfiguration.h"

// A key of the typed view read from the store as it stands now.
//
// The typed view reads every key once, when a device comes up. A reader that
// runs before the view exists (the log level, the database table, the device
// count), or that must see a later state (the EEPROM's records merged after
// the view was built, a configuration reloaded at a measurement start, a
// property asked for at any time), reads here instead: with the table's name
// and default, and the conversion the view uses, so both give the same value
// for the same text. Unlike the view it prints no check message, so that a
// key is reported once however often it is read.
namespace config {

namespace detail {
// Keeps a parameter out of template deduction, so that the key alone gives T.
template <typename T>
struct NoDeduce {
    using type = T;
};
} // namespace detail

template <typename T>
T read_now(const IConfiguration& store, const std::string& name, typename detail::NoDeduce<T>::type fallback) {
    OptionalResultWithDef<T> result(std::move(fallback));
    store.read(name, result);
    return result.result();
}

template <typename T>
T read_now(const IConfiguration& store, const Key<T>& key) {
    return read_now<T>(store, key.name, key.fallback);
}

// For a reader whose default differs from the view's; the caller says why.
template <typename T>
T read_now(const IConfiguration& store, const Key<T>& key, typename detail::NoDeduce<T>::type reader_default) {
    return read_now<T>(store, key.name, reader_default);
}

// Text keys: the table holds the default as a literal, the reader gets a string.
inline std::string read_now(const IConfiguration& store, const Key<const char*>& key) {
    return read_now<std::string>(store, key.name, key.fallback);
}

} // namespace config
