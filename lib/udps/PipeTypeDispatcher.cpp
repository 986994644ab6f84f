/*
 * Turns a pipe type number into a small object that stands for that kind of pipe. The caller
 * passes its own iPipeTypeDispatcher to the object's accept(), which calls back the one matching
 * operation, so the code for each kind sits in the dispatcher and not in a switch.
 */
#include "udps/PipeTypeDispatcher.h"

#include "core/errors.h"
#include "zkTDC1.h"

namespace udps {

// A new kind needs a case here, an operation in iPipeTypeDispatcher and its PipeTypeOf alias.
std::unique_ptr<iPipeType> make_pipe_type(int32_t type) {
    switch (type) {
    case ZK_PIPE_TDC_HISTO: return std::make_unique<PipeTypeTdcHisto>();
    case ZK_PIPE_DLD_IMAGE_XY: return std::make_unique<PipeTypeDLDImageXY>();
    case ZK_PIPE_DLD_IMAGE_XT: return std::make_unique<PipeTypeDLDImageXT>();
    case ZK_PIPE_DLD_IMAGE_YT: return std::make_unique<PipeTypeDLDImageYT>();
    case ZK_PIPE_DLD_IMAGE_3D: return std::make_unique<PipeTypeDLDImage3D>();
    case ZK_PIPE_DLD_SUM_HISTO: return std::make_unique<PipeTypeDLDSumHisto>();
    case ZK_PIPE_STATISTICS: return std::make_unique<PipeTypeStatistics>();
    case ZK_PIPE_TDC_HISTO_TIME_STAMP: return std::make_unique<PipeTypeTDCHistoTimeStamp>();
    case ZK_PIPE_USER_CALLBACKS: return std::make_unique<PipeTypeUserCallbacks>();
    case ZK_PIPE_DLD_IMAGE_XY_EXT: return std::make_unique<PipeTypeDLDImageXYExt>();
    case ZK_PIPE_BUFFERED_DATA_CALLBACKS: return std::make_unique<PipeTypeBufferedDataCallbacks>();
    case ZK_PIPE_CAM_FRAMES: return std::make_unique<PipeTypeCamFrames>();
    case ZK_PIPE_CAM_BLOBS: return std::make_unique<PipeTypeCamBlobs>();
    case ZK_PIPE_USED_MEM_CALLBACKS: return std::make_unique<PipeTypeUsedMemCallbacks>();
    default: throw error::NotImplemented("udps\\PipeTypeDispatcher[110]: Pipe type is not implemented");
    }
}

} // namespace udps
