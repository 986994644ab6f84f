// The module's Device: the handle's constructor, which builds the Ethernet device object.
#include "modules/common/Device.h"
#include "modules/common/ModuleVersion.h"
#include "modules/module45/DevicePriv.h"

const ModuleVersion kModuleVersion = {0, 3, 82};

Device::Device(const char* init) : priv_(std::make_unique<Priv>(init, events_)) {}
