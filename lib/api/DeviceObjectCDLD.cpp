// The production device object of a facade: the CDLD of the detector.
#include "api/iDeviceObject.h"
#include "device/CDLD.h"
#include "dp/DeviceFactories.h"
#include "udps/iProcessorDataOutput.h"

namespace api {

namespace {

// Holds the CDLD by value and hands out references into it, so whatever dld(), cmos_blob_config()
// or interrupt_target() returned is valid only while this object lives.
class DeviceObjectCDLD final : public iDeviceObject {
public:
    DeviceObjectCDLD(IConfiguration& configuration, vocabulary::DLDCommonData& common,
                     device::iDLDStateControl& state_control, udps::iProcessorDataOutput& output)
        : device_(configuration, common, state_control, output, 0, dp::processing_factories()) {}

    device::iDLD& dld() override { return device_; }
    device::iCmosBlobConfig& cmos_blob_config() override { return device_.camera(); }
    // The deprecated facade's make_buffer passes this to the event buffer's stream pipe as its
    // stopper.
    device::iControlRunningIdle& interrupt_target() override { return device_.control(); }
    int device_type() override { return device_.device_type(); }
    CameraPropertyBits camera_property_bits() override {
        const device::DevParams& params = device_.dev_params();
        // The braces fill CameraPropertyBits by position, so bits 16 to 19 must stay in the order
        // its members expect.
        return {params.cam_reg2_bit16, params.cam_reg2_bit17, params.cam_reg2_bit18, params.cam_reg2_bit19};
    }

private:
    device::CDLD device_;
};

} // namespace

// DeviceDescriptor declares its device object last, so it is destroyed before the configuration
// and common data passed here by reference.
std::unique_ptr<iDeviceObject> make_device_object(IConfiguration& configuration, vocabulary::DLDCommonData& common,
                                                  device::iDLDStateControl& state_control,
                                                  udps::iProcessorDataOutput& output) {
    return std::make_unique<DeviceObjectCDLD>(configuration, common, state_control, output);
}

} // namespace api
