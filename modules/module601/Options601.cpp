/*
 * Fills the options by claiming known tokens from the init string; whatever is not mentioned keeps
 * its default.
 */
#include "modules/module601/Options601.h"

#include "modules/common/InitTokens.h"

Options601 parse_options601(const char* init) {
    Options601 options;
    InitTokens tokens(init, InitTokens::Names::IgnoreCase);
    // Indexed by the word's position in the list below, so plain "debug" and "debug1" both give 1.
    static const int kLevels[] = {1, 1, 2, 3};
    tokens.claim_words({"debug", "debug1", "debug2", "debug3"},
                       [&](size_t word) { options.debug_level = kLevels[word]; });
    tokens.claim_values("serial", [&](const std::string& value) { options.serial = value; });
    tokens.claim_values("manufacturer", [&](const std::string& value) { options.manufacturer = value; });
    tokens.claim_words({"prrsets"}, [&](size_t) { options.report_register_writes = true; });
    return options;
}
