#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Module601.h"
#include "support/CapturedStderr.h"

// One scenario, the module and the module's log lines for each test; the
// log is shown when the test fails or a sanitizer reported into it.
class Module601Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module.loaded()) << "cannot load " << ZK_MODULE601_PATH << ": " << dlerror();
    }
    void TearDown() override {
        const std::string text = log->text();
        log.reset();
        // A sanitizer's report written meanwhile went into the capture too.
        if (HasFailure() || text.find("Sanitizer") != std::string::npos)
            std::fprintf(stderr, "module log:\n%s\n", text.c_str());
    }

    // Opens a device of the status form over the current scenario.
    std::unique_ptr<Device601> open(const char* init = "") const {
        return std::make_unique<Device601>(*module.status_form, init);
    }

    // Starts the log afresh (the old capture ends first, so that the new one
    // is not undone by it).
    void restart_log() {
        log.reset();
        log = std::make_unique<CapturedStderr>();
    }

    bool logged(const std::string& text) const { return log->text().find(text) != std::string::npos; }

    Usb3Scenario scenario;
    Module601 module;
    std::unique_ptr<CapturedStderr> log = std::make_unique<CapturedStderr>();
};
