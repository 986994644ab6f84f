#include "config/ConfigParsers.h"

#include <cstring>
#include <limits>
#include <locale>
#include <sstream>

namespace {

// White space as the C locale sees it.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int digit_value(char c, unsigned base) {
    int d = -1;
    if (c >= '0' && c <= '9') {
        d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
    }
    return d >= 0 && static_cast<unsigned>(d) < base ? d : -1;
}

// A number read from the front of a text: white space, an optional sign, for
// base 16 an optional 0x/0X prefix, then digits up to the first one that does
// not fit. `valid` is false when no digit was found; `overflow` when the
// magnitude exceeds 64 bits.
struct ScannedNumber {
    bool valid = false;
    bool negative = false;
    bool overflow = false;
    std::uint64_t magnitude = 0;
};

ScannedNumber scan_number(const char* text, unsigned base) {
    ScannedNumber n;
    const char* p = text;
    while (is_space(*p)) {
        ++p;
    }
    if (*p == '+' || *p == '-') {
        n.negative = *p == '-';
        ++p;
    }
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // The leading zero is a digit of its own, so "0x" alone reads as 0.
        n.valid = true;
        p += 2;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (int d = digit_value(*p, base); d >= 0; d = digit_value(*++p, base)) {
        n.valid = true;
        if (n.magnitude > (kMax - static_cast<std::uint64_t>(d)) / base) {
            n.overflow = true;
        } else {
            n.magnitude = n.magnitude * base + static_cast<std::uint64_t>(d);
        }
    }
    return n;
}

// Unsigned conversion of `bits` width: the magnitude must fit, a minus sign
// negates modulo 2^bits.
bool to_unsigned_bits(const ScannedNumber& n, unsigned bits, std::uint64_t& out) {
    if (!n.valid || n.overflow) {
        return false;
    }
    const std::uint64_t mask = bits >= 64 ? std::numeric_limits<std::uint64_t>::max()
                                          : (std::uint64_t{1} << bits) - 1;
    if (n.magnitude > mask) {
        return false;
    }
    out = (n.negative ? (0 - n.magnitude) : n.magnitude) & mask;
    return true;
}

// Signed decimal conversion into [min, max].
bool to_signed(const ScannedNumber& n, std::int64_t min, std::int64_t max, std::int64_t& out) {
    if (!n.valid || n.overflow) {
        return false;
    }
    if (n.negative) {
        const std::uint64_t limit = 0 - static_cast<std::uint64_t>(min);
        if (n.magnitude > limit) {
            return false;
        }
        out = n.magnitude == limit ? min : -static_cast<std::int64_t>(n.magnitude);
    } else {
        if (n.magnitude > static_cast<std::uint64_t>(max)) {
            return false;
        }
        out = static_cast<std::int64_t>(n.magnitude);
    }
    return true;
}

bool selects_hex(const char* text) { return std::strchr(text, 'x') != nullptr; }

// Bit pattern of an unsigned value reinterpreted as the signed type of the
// same width (two's complement, without relying on an out-of-range cast).
template <typename Signed, typename Unsigned>
Signed as_signed(Unsigned u) {
    Signed s;
    static_assert(sizeof s == sizeof u, "same width");
    std::memcpy(&s, &u, sizeof s);
    return s;
}

} // namespace

void parse_int(const char* text, iOptionalResult<int>& result) {
    if (selects_hex(text)) {
        std::uint64_t u = 0;
        if (to_unsigned_bits(scan_number(text, 16), 32, u)) {
            result.value(as_signed<int>(static_cast<unsigned int>(u)));
            return;
        }
    } else {
        std::int64_t v = 0;
        if (to_signed(scan_number(text, 10), std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), v)) {
            result.value(static_cast<int>(v));
            return;
        }
    }
    result.none();
}

void parse_uint(const char* text, iOptionalResult<unsigned int>& result) {
    std::uint64_t u = 0;
    if (to_unsigned_bits(scan_number(text, selects_hex(text) ? 16 : 10), 32, u)) {
        result.value(static_cast<unsigned int>(u));
    } else {
        result.none();
    }
}

void parse_int64(const char* text, iOptionalResult<std::int64_t>& result) {
    if (selects_hex(text)) {
        std::uint64_t u = 0;
        if (to_unsigned_bits(scan_number(text, 16), 64, u)) {
            result.value(as_signed<std::int64_t>(u));
            return;
        }
    } else {
        std::int64_t v = 0;
        if (to_signed(scan_number(text, 10), std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max(), v)) {
            result.value(v);
            return;
        }
    }
    result.none();
}

void parse_double(const char* text, iOptionalResult<double>& result) {
    std::istringstream stream{std::string(text)};
    stream.imbue(std::locale::classic());
    double v = 0.0;
    stream >> v;
    if (stream.fail() || stream.bad()) {
        result.none();
    } else {
        result.value(v);
    }
}

void parse_bool(const char* text, iOptionalResult<bool>& result) {
    static const char* const kTrue[] = {"Y", "y", "yes", "YES", "1"};
    static const char* const kFalse[] = {"N", "n", "no", "NO", "0"};
    for (const char* word : kTrue) {
        if (std::strcmp(text, word) == 0) {
            result.value(true);
            return;
        }
    }
    for (const char* word : kFalse) {
        if (std::strcmp(text, word) == 0) {
            result.value(false);
            return;
        }
    }
    result.none();
}
