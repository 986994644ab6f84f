#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "config/IConfiguration.h"

// A configuration holding just the given keys (as overrides, which every
// getter reads first).
inline IConfiguration config_with(const ConfigMap& values) {
    IConfiguration config;
    config.apply_overrides(values);
    return config;
}

// Expects `action` to raise `Error` with exactly this message.
template <typename Error>
void expect_error(const std::function<void()>& action, const char* message) {
    try {
        action();
        ADD_FAILURE() << "no error raised, expected: " << message;
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Error::kCode);
        EXPECT_STREQ(e.what(), message);
    }
}
