#pragma once

#include <functional>
#include <memory>

namespace vocabulary {
class DLDCommonData;
} // namespace vocabulary
class IConfiguration;
namespace device {
class iCmosBlobConfig;
class iControlRunningIdle;
class iDLD;
class iDLDStateControl;
} // namespace device
namespace udps {
class iProcessorDataOutput;
} // namespace udps

namespace api {

// The device object as its facade uses it: the iDLD every device call goes
// through until the connection is lost, and the parts the facade reaches
// directly, also after a lost connection.
class iDeviceObject {
public:
    // Capability register 2 bits 16 to 19, as the device read them when it
    // was built.
    struct CameraPropertyBits {
        bool bit16 = false;
        bool bit17 = false;
        bool bit18 = false;
        bool bit19 = false;
    };

    virtual ~iDeviceObject() = default;
    virtual device::iDLD& dld() = 0;
    virtual device::iCmosBlobConfig& cmos_blob_config() = 0;
    // Stops a measurement as "buffer full" for the old interface's buffer.
    virtual device::iControlRunningIdle& interrupt_target() = 0;
    // Detector kind code now (a FLIM scanner set-up makes the device FLIM, 4).
    virtual int device_type() = 0;
    virtual CameraPropertyBits camera_property_bits() = 0;
};

// Builds and starts the device object of a facade: the configuration and
// common data of the facade, the facade told of a lost connection, the pipe
// list receiving the data. Raises what stops the device from coming up.
using DeviceFactory =
    std::function<std::unique_ptr<iDeviceObject>(IConfiguration& configuration, vocabulary::DLDCommonData& common,
                                                 device::iDLDStateControl& state_control,
                                                 udps::iProcessorDataOutput& output)>;

// The device object of a detector: the production factory.
std::unique_ptr<iDeviceObject> make_device_object(IConfiguration& configuration, vocabulary::DLDCommonData& common,
                                                  device::iDLDStateControl& state_control,
                                                  udps::iProcessorDataOutput& output);

} // namespace api
