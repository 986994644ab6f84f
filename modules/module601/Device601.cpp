// The module's Device: the handle's constructor, which builds the USB 3 device object.
#include "modules/common/Device.h"
#include "modules/common/ModuleVersion.h"
#include "modules/module601/DevicePriv.h"

const ModuleVersion kModuleVersion = {0, 4, 0};

Device::Device(const char* init) : priv_(std::make_unique<Priv>(init, events_, usb3::bridge())) {}
