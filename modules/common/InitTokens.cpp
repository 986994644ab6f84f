/*
 * Cuts the init string at its colons and lets parsers claim the pieces through callbacks. Claims
 * by word and by parameter name both run through claim_if, which skips used tokens and marks those
 * whose callback returns true. The order of the claim calls therefore decides which parser gets a
 * token that several would accept.
 */
#include "modules/common/InitTokens.h"

#include <cctype>

namespace {

std::vector<std::string> split_tokens(const std::string& text) {
    std::vector<std::string> tokens;
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        const size_t end = colon == std::string::npos ? text.size() : colon;
        // "A::B:" gives "A" and "B": the empty middle piece and the one after the last colon both
        // have end equal to start.
        if (end > start) tokens.push_back(text.substr(start, end - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return tokens;
}

} // namespace

InitTokens::InitTokens(const char* init, Names names) : names_(names) {
    for (auto& text : split_tokens(init ? init : "")) tokens_.push_back(Token{std::move(text), false});
}

std::vector<std::string> InitTokens::texts() const {
    std::vector<std::string> out;
    for (const auto& token : tokens_) out.push_back(token.text);
    return out;
}

void InitTokens::claim_if(const std::function<bool(const std::string& token)>& recognise) {
    for (auto& token : tokens_) {
        if (token.used) continue;
        // Marked only after the callback returns, so a token whose callback throws stays
        // unclaimed.
        if (recognise(token.text)) token.used = true;
    }
}

void InitTokens::claim_words(const std::vector<std::string>& words, const std::function<void(size_t word)>& found) {
    claim_if([&](const std::string& token) {
        for (size_t i = 0; i < words.size(); ++i) {
            if (!same_name(token, words[i])) continue;
            found(i);
            // Stops at the first match, so a token reports one index even if the list repeats a
            // word.
            return true;
        }
        return false;
    });
}

void InitTokens::claim_values(const std::string& name, const std::function<void(const std::string& value)>& found) {
    claim_if([&](const std::string& token) {
        const auto split = split_name_value(token);
        if (!split || !same_name(split->name, name)) return false;
        // A name given twice is reported twice, in string order.
        found(split->value);
        return true;
    });
}

bool InitTokens::same_name(const std::string& a, const std::string& b) const {
    if (names_ == Names::Exact) return a == b;
    if (a.size() != b.size()) return false;
    // tolower is undefined for negative char values, hence the casts to unsigned char.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::optional<NameValue> split_name_value(const std::string& token) {
    const size_t equals = token.find('=');
    // Only a missing "=" gives no result; "A=" splits into "A" and an empty value.
    if (equals == std::string::npos) return std::nullopt;
    NameValue split;
    for (size_t i = 0; i < equals; ++i)
        if (token[i] != ' ') split.name += token[i];
    for (size_t i = equals + 1; i < token.size(); ++i)
        if (token[i] != '=') split.value += token[i];
    return split;
}
