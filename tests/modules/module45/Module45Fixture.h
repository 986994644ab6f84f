#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Module45.h"
#include "support/CapturedStderr.h"

// The module, a detector of emulated boards at 127.0.0.2 and up, and the
// module's log lines for each test; the log is shown when the test fails.
class Module45Test : public ::testing::Test {
protected:
    static constexpr const char* kHost = "HOSTIP=127.0.0.1";

    void SetUp() override { ASSERT_TRUE(module.loaded()) << "cannot load " << ZK_MODULE45_PATH << ": " << dlerror(); }
    void TearDown() override {
        const std::string text = log->text();
        log.reset();
        if (HasFailure() || text.find("Sanitizer") != std::string::npos)
            std::fprintf(stderr, "module log:\n%s\n", text.c_str());
    }

    // Boards 127.0.0.2 and up.
    board45::Detector& detector(int boards) {
        detector_.reset(); // its boards free their addresses first
        detector_ = std::make_unique<board45::Detector>(board45::Ipv4{{127, 0, 0, 2}}, boards);
        return *detector_;
    }

    static std::string init_for(int boards, const std::string& extra = "") {
        return "127.0.0.2/" + std::to_string(boards) + ":" + kHost + extra;
    }

    // Opens a device over the current detector and clears the boards'
    // transcripts of the start-up.
    std::unique_ptr<Device45> open(int boards, const std::string& extra = "") {
        auto device = std::make_unique<Device45>(*module.object_form, init_for(boards, extra));
        if (detector_)
            for (int i = 0; i < detector_->count(); ++i) detector_->board(i).clear_transcript();
        return device;
    }

    bool logged(const std::string& text) const { return log->text().find(text) != std::string::npos; }
    // A new capture for the next case of a table; one capture at a time.
    void capture_log_anew() {
        log.reset();
        log = std::make_unique<CapturedStderr>();
    }

    Module45 module;
    std::unique_ptr<CapturedStderr> log = std::make_unique<CapturedStderr>();
    std::unique_ptr<board45::Detector> detector_;
};
