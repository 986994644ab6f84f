#pragma once

#include <exception>
#include <string>

namespace dp {

// A set-up of data processing one that cannot run on this device; the thread
// then falls back to the older loop of the device kind.
class InitError : public std::exception {
public:
    InitError() : text_("dp::InitError with unknown reason\n") {}
    explicit InitError(const std::string& message) : text_("dp::InitError " + message + "\n") {}

    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

} // namespace dp
