#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The init string of a module, cut at every ":" into tokens (empty ones are
// dropped). Each parser of the module claims the tokens it recognises, in
// order, and a claimed token is not offered again; tokens nobody claims are
// ignored.
class InitTokens {
public:
    // How token and parameter names are compared.
    enum class Names { Exact, IgnoreCase };

    // A null init string gives no tokens.
    InitTokens(const char* init, Names names);

    // The tokens in order, claimed or not.
    std::vector<std::string> texts() const;

    // Offers every unclaimed token, in order; the ones `recognise` accepts
    // are claimed.
    void claim_if(const std::function<bool(const std::string& token)>& recognise);

    // Claims every unclaimed token equal to one of `words`; `found` is told
    // the index of the word each one matched.
    void claim_words(const std::vector<std::string>& words, const std::function<void(size_t word)>& found);

    // Claims every unclaimed NAME=value token with this name; `found` is
    // told each value.
    void claim_values(const std::string& name, const std::function<void(const std::string& value)>& found);

private:
    struct Token {
        std::string text;
        bool used = false;
    };

    bool same_name(const std::string& a, const std::string& b) const;

    Names names_;
    std::vector<Token> tokens_;
};

// A NAME=value token split: blanks before the first "=" are dropped, every
// "=" is dropped, and everything else after the first "=" (blanks included)
// is the value. So " DATAPORT = 30002" gives "DATAPORT" and " 30002", and
// "A=b=c" gives "A" and "bc".
struct NameValue {
    std::string name;
    std::string value;
};

// Empty when the token has no "=".
std::optional<NameValue> split_name_value(const std::string& token);
