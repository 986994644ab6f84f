#pragma once
// What the temperature poller reads through. The device controller
// implements it, so that the poller never includes the controller.

#include "tdc/Temperatures.h"

#include <optional>

class iTemperatureHost {
public:
    virtual ~iTemperatureHost() = default;
    // Empty without a device or when the read fails.
    virtual std::optional<Temperatures> get_temperatures() = 0;
};
