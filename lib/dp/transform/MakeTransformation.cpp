/*
 * Picks the position transformation by device type and hands its ownership to the caller; types
 * without a case of their own get the general Transformation.
 */
#include "dp/transform/MakeTransformation.h"

#include "device/DeviceParams.h"
#include "dp/transform/Transformation.h"
#include "dp/transform/Transformation4Q.h"
#include "dp/transform/Transformation8S.h"
#include "dp/transform/TransformationMLTable.h"

namespace dp {

std::unique_ptr<dp::iPositionTransformation> make_transformation(const device::DevParams& dev,
                                                                 const IConfiguration& config, bool dld_stream) {
    switch (dev.device_type) {
    case vocabulary::kDevType1DDLD: {
        auto table = std::make_unique<TransformationMLTable>(kMlTableFile);
        // The table has to be constructed before it can tell whether it loaded; if not, it is
        // destroyed on leaving this block and the general Transformation serves the device
        // instead.
        if (table->loaded()) return table;
        return std::make_unique<Transformation>(dev.device_type, dld_stream);
    }
    case vocabulary::kDevType8SDLD: return std::make_unique<Transformation8S>(dev.device_type, dld_stream);
    case vocabulary::kDevType4QDLD: return std::make_unique<Transformation4Q>(config, dld_stream);
    default: return std::make_unique<Transformation>(dev.device_type, dld_stream);
    }
}

} // namespace dp
