#pragma once

#include <cstdint>
#include <string>

// Conversion of configuration texts into typed values. Each conversion hands
// its outcome to a receiver, so that callers decide themselves what a missing
// or unconvertible value means (a default, a diagnostic, nothing at all).

template <typename T>
class iOptionalResult {
public:
    virtual ~iOptionalResult() = default;
    // The text converted to `v`.
    virtual void value(const T& v) = 0;
    // The key is absent or its text does not convert.
    virtual void none() = 0;
};

// Result is the converted value, or the default when there is none.
template <typename T>
class OptionalResultWithDef : public iOptionalResult<T> {
public:
    explicit OptionalResultWithDef(T def) : default_(def), result_(def) {}

    void value(const T& v) override { result_ = v; }
    void none() override { result_ = default_; }

    const T& result() const { return result_; }

private:
    T default_;
    T result_;
};

// Remembers whether a value came, and which.
template <typename T>
class OptionalValue : public iOptionalResult<T> {
public:
    void value(const T& v) override {
        value_ = v;
        has_value_ = true;
    }
    void none() override {}

    bool has_value() const { return has_value_; }
    const T& get() const { return value_; }

private:
    bool has_value_ = false;
    T value_{};
};

// Integer texts: a text holding a lower-case 'x' anywhere is read as
// hexadecimal (optional sign and 0x/0X prefix), any other as decimal. Leading
// white space is skipped and reading stops at the first character that does
// not fit, so "12abc" is 12, "ff" has no value and "0X1F" is 0. Texts whose
// number does not fit the target type have no value.
// Hexadecimal texts cover the whole unsigned bit pattern of the target
// (parse_int("0xFFFFFFFF") is -1), and a sign in front of a hexadecimal or
// unsigned decimal number negates it modulo 2^bits ("-1" as unsigned is
// 0xFFFFFFFF), as the C library's unsigned conversions do.
void parse_int(const char* text, iOptionalResult<int>& result);
void parse_uint(const char* text, iOptionalResult<unsigned int>& result);
void parse_int64(const char* text, iOptionalResult<std::int64_t>& result);

// Reads a leading floating-point number in the classic locale; trailing text
// is allowed ("2,5" is 2). Texts out of the range of double have no value.
void parse_double(const char* text, iOptionalResult<double>& result);

// Exact, case-sensitive words: Y y yes YES 1 are true, N n no NO 0 are false,
// anything else has no value.
void parse_bool(const char* text, iOptionalResult<bool>& result);

// The conversion that belongs to each value type, for generic readers. A text
// value is handed over unchanged.
inline void parse_value(const std::string& text, iOptionalResult<int>& r) { parse_int(text.c_str(), r); }
inline void parse_value(const std::string& text, iOptionalResult<unsigned int>& r) { parse_uint(text.c_str(), r); }
inline void parse_value(const std::string& text, iOptionalResult<std::int64_t>& r) { parse_int64(text.c_str(), r); }
inline void parse_value(const std::string& text, iOptionalResult<double>& r) { parse_double(text.c_str(), r); }
inline void parse_value(const std::string& text, iOptionalResult<bool>& r) { parse_bool(text.c_str(), r); }
inline void parse_value(const std::string& text, iOptionalResult<std::string>& r) { r.value(text); }
