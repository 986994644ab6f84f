#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "config/IConfiguration.h"

// Raised by a converter when an old configuration has no equivalent in the
// current key scheme. Deliberately not an `Exception`: the old-format source
// wraps it into the configuration error the caller sees.
class OldConfigRejected : public std::runtime_error {
public:
    explicit OldConfigRejected(const char* message) : std::runtime_error(message) {}
};

// The fixed texts a rule works with (old keys, defaults, a message); which
// slot means what is up to the rule.
struct ConverterArgs {
    const char* a = nullptr;
    const char* b = nullptr;
    const char* c = nullptr;
    const char* d = nullptr;
};

// Computes the text of one current-scheme key from a loaded old file. It reads
// the configuration only through `get_string` and never writes to it.
class KeyConverter {
public:
    using Rule = std::string (*)(const IConfiguration&, const ConverterArgs&);

    constexpr KeyConverter(Rule rule, ConverterArgs args) : rule_(rule), args_(args) {}

    std::string operator()(const IConfiguration& old) const { return rule_(old, args_); }

private:
    Rule rule_;
    ConverterArgs args_;
};

struct KeyConversion {
    const char* new_key; // null only in the terminating row
    KeyConverter converter;
};

// 257 rows with distinct new keys in a fixed order, then the terminating row.
constexpr std::size_t kKeyConversionRows = 258;
extern const KeyConversion key_conversion_table[kKeyConversionRows];

// Walks the table in order up to the terminating row and inserts each new key
// with its converter's text (cut at the first NUL) unless already present.
// OldConfigRejected from a converter leaves the walk at that row.
void convert_old_config(const IConfiguration& old, ConfigMap& target);
