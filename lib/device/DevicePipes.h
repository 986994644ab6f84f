#pragma once

#include <type_traits>

#include "device/iDeviceLostListener.h"

// The pipe list as the data processing feeds it; declared on the floor above.
namespace udps {
class iProcessorDataOutput;
} // namespace udps

namespace device {

// The pipe list a device is opened with, as its two users take it: the device
// tells it of a lost connection, the device's data processing hands it its
// results. Made, implicitly, from the pipe list itself where its whole type
// is known (the floors above), so that the device never has to ask which
// side it holds.
class DevicePipes {
public:
    // Not explicit: the device is opened with the pipe list itself. Copies
    // take the copy constructor, not this one.
    template <class PipeList, class = std::enable_if_t<!std::is_same_v<std::remove_cv_t<PipeList>, DevicePipes>>>
    DevicePipes(PipeList& pipes) : lost_(pipes), output_(pipes) {}

    iDeviceLostListener& lost() const { return lost_; }
    udps::iProcessorDataOutput& output() const { return output_; }

private:
    iDeviceLostListener& lost_;
    udps::iProcessorDataOutput& output_;
};

} // namespace device
