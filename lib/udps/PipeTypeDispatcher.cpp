#include "udps/PipeTypeDispatcher.h"

#include "core/errors.h"

namespace udps {

std::unique_ptr<iPipeType> make_pipe_type(int32_t type) {
    switch (type) {
    case 0: return std::make_unique<PipeTypeTdcHisto>();
    case 1: return std::make_unique<PipeTypeDLDImageXY>();
    case 2: return std::make_unique<PipeTypeDLDImageXT>();
    case 3: return std::make_unique<PipeTypeDLDImageYT>();
    case 4: return std::make_unique<PipeTypeDLDImage3D>();
    case 5: return std::make_unique<PipeTypeDLDSumHisto>();
    case 6: return std::make_unique<PipeTypeStatistics>();
    case 7: return std::make_unique<PipeTypeTDCHistoTimeStamp>();
    case 10: return std::make_unique<PipeTypeUserCallbacks>();
    case 11: return std::make_unique<PipeTypeDLDImageXYExt>();
    case 12: return std::make_unique<PipeTypeBufferedDataCallbacks>();
    case 13: return std::make_unique<PipeTypeCamFrames>();
    case 14: return std::make_unique<PipeTypeCamBlobs>();
    case 100: return std::make_unique<PipeTypeUsedMemCallbacks>();
    default: throw error::NotImplemented("udps\\PipeTypeDispatcher[110]: Pipe type is not implemented");
    }
}

} // namespace udps
