/*
 * Turns the init string into an Options45 by letting one kind of token after another claim its
 * part of a shared InitTokens, and raises ConfigError at the first refusal. The address token
 * comes before the parameters, so a string that lacks an address and also has a malformed port
 * reports the missing address. Fields without a token keep the defaults of the struct. The ports
 * are compared last, once both have their final values.
 */
#include "modules/module45/Options45.h"

#include <cstdio>
#include <optional>

#include "modules/common/InitTokens.h"
#include "modules/common/ModuleCodes.h"

namespace {

constexpr int kMaxBoards = 16;
// Codes of the address token, shared by value with other module codes.
constexpr int kTooManyBoards = -2;
constexpr int kNoBoards = -3;

// Leading blanks, then at least one digit; text after the number is ignored.
std::optional<std::uint64_t> read_unsigned(const std::string& text, std::uint64_t max) {
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    // An empty value or a sign is refused here, so "-1" cannot wrap into a large number.
    if (at == text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
    std::uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
        // Tested after each digit, so value never exceeds max before the next multiplication and
        // cannot overflow with the limits used here: with max 0xFFFF, "65536" fails at its fifth
        // digit.
        if (value > max) return std::nullopt;
    }
    return value;
}

std::optional<std::array<std::uint8_t, 4>> read_ipv4(const std::string& text) {
    unsigned octets[4] = {};
    char tail = 0;
    const int read =
        std::sscanf(text.c_str(), " %u.%u.%u.%u%c", &octets[0], &octets[1], &octets[2], &octets[3], &tail);
    if (read != 4) return std::nullopt;
    std::array<std::uint8_t, 4> address{};
    for (int i = 0; i < 4; ++i) {
        if (octets[i] > 255) return std::nullopt;
        address[static_cast<size_t>(i)] = static_cast<std::uint8_t>(octets[i]);
    }
    return address;
}

[[noreturn]] void wrong_format(const std::string& name) {
    throw ConfigError(module_code::kBadParameter, "Wrong format for parameter " + name);
}

// The first unclaimed NAME=value token of `name`, read by `read`; a value
// that does not read fails with kBadParameter. A bare name counts as an
// empty value.
template <class Read>
void first_value(InitTokens& tokens, const std::string& name, Read&& read) {
    // Set before the value is read; later tokens of the same name are then left unclaimed instead
    // of overwriting the first.
    bool taken = false;
    tokens.claim_if([&](const std::string& token) {
        if (taken) return false;
        std::string value;
        if (const auto split = split_name_value(token)) {
            if (split->name != name) return false;
            value = split->value;
        } else if (token != name) {
            return false;
        }
        taken = true;
        if (!read(value)) wrong_format(name);
        return true;
    });
}

} // namespace

Options45 parse_options45(const char* init) {
    InitTokens tokens(init, InitTokens::Names::Exact);
    Options45 options;

    // Indexed by the position of the word in the list below, so the two lists must keep the same
    // order.
    static const int kLevels[] = {1, 1, 2, 3};
    tokens.claim_words({"DEBUG", "DEBUG1", "DEBUG2", "DEBUG3"},
                       [&](size_t word) { options.debug_level = kLevels[word]; });

    bool addressed = false;
    tokens.claim_if([&](const std::string& token) {
        unsigned a = 0, b = 0, c = 0, d = 0, count = 0;
        // A token without the "/n" part converts four fields at most and stays unclaimed, which
        // ends in the missing address error below.
        if (std::sscanf(token.c_str(), "%u.%u.%u.%u/%u", &a, &b, &c, &d, &count) != 5) return false;
        if (count > kMaxBoards) throw ConfigError(kTooManyBoards, "Device count is too large");
        if (count == 0) throw ConfigError(kNoBoards, "Device count is zero");
        options.first_board = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                               static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
        options.board_count = static_cast<int>(count);
        addressed = true;
        return true;
    });
    if (!addressed) throw ConfigError(module_code::kFailure, "Did not find an IPv4/DeviceCount string");

    first_value(tokens, "PRLOAD", [&](const std::string& value) {
        const auto number = read_unsigned(value, 0xFFFFFFFFu);
        if (number) options.fifo_report_threshold = static_cast<std::uint32_t>(*number);
        return number.has_value();
    });
    tokens.claim_words({"PRRSETS"}, [&](size_t) { options.report_register_writes = true; });
    // Builds a reader for one port field. It holds a reference to the field and writes it only on
    // success; returning false makes first_value raise the format error.
    const auto port = [](std::uint16_t& into) {
        return [&into](const std::string& value) {
            const auto number = read_unsigned(value, 0xFFFF);
            if (number) into = static_cast<std::uint16_t>(*number);
            return number.has_value();
        };
    };
    first_value(tokens, "DATAPORT", port(options.data_port));
    first_value(tokens, "CTRLPORT", port(options.control_port));
    first_value(tokens, "HOSTIP", [&](const std::string& value) {
        const auto address = read_ipv4(value);
        if (address) options.host = *address;
        return address.has_value();
    });
    // Defaults take part too: "DATAPORT=30001" alone collides with the default control port and is
    // refused.
    if (options.data_port == options.control_port)
        throw ConfigError(module_code::kEqualPorts, "Data port and control port must not be the same");
    return options;
}
