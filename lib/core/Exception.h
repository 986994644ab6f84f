#pragma once

#include <cstdint>
#include <exception>
#include <string>

// Base of every failure raised inside the library. The exported functions
// catch it and hand `code` to the caller.
class Exception : public std::exception {
public:
    Exception(std::string message, int32_t code) : message_(std::move(message)), code_(code) {}

    const char* what() const noexcept override { return message_.c_str(); }
    int32_t code() const noexcept { return code_; }

private:
    std::string message_;
    int32_t code_;
};
