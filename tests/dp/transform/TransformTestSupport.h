#pragma once

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "device/DeviceParams.h"
#include "device/ParamsTestSupport.h"
#include "dp/ProcessingSettings.h"

namespace transform_test {

// Draws enough dither values to meet both ends of its range many times.
constexpr int kDraws = 400;

inline void write_file(const std::string& name, const std::string& text) { std::ofstream(name) << text; }

// The delay-line settings of a 2DDLD device that reads a configuration
// holding `entries`; without them its windows start at 0, so that the
// pre-offsets are 0.
inline dp::DelayLineSettings dld_block(params_test::Entries entries = {}) {
    entries.push_back({"device:det_type", "2DDLD"});
    entries.push_back({"DLD:TimeDif1Min", "0"});
    entries.push_back({"DLD:TimeDif2Min", "0"});
    return dp::delay_line_settings(params_test::read(entries)->dld, device::DevParams{});
}

inline device::DevParams device_of_type(int type) {
    device::DevParams dev;
    dev.device_type = type;
    return dev;
}

// Every (x, y) that `transform` gives over many dither draws, starting each
// time from (x, y).
inline std::set<std::pair<int, int>> outcomes(int x, int y, const std::function<void(int&, int&)>& transform) {
    std::set<std::pair<int, int>> seen;
    for (int n = 0; n < kDraws; ++n) {
        int tx = x;
        int ty = y;
        transform(tx, ty);
        seen.insert({tx, ty});
    }
    return seen;
}

using Outcomes = std::set<std::pair<int, int>>;

} // namespace transform_test
