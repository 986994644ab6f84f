#pragma once

#include <cstdint>
#include <memory>

namespace udps {

// Receives the one call a pipe-type object makes: the kind of pipe that
// zk_pipe_open2's type number names.
class iPipeTypeDispatcher {
public:
    virtual ~iPipeTypeDispatcher() = default;
    virtual void CamBlobs() = 0;              // ZK_PIPE_CAM_BLOBS
    virtual void CamFrames() = 0;             // ZK_PIPE_CAM_FRAMES
    virtual void UsedMemCallbacks() = 0;      // ZK_PIPE_USED_MEM_CALLBACKS
    virtual void BufferedDataCallbacks() = 0; // ZK_PIPE_BUFFERED_DATA_CALLBACKS
    virtual void DLDImageXYExt() = 0;         // ZK_PIPE_DLD_IMAGE_XY_EXT
    virtual void UserCallbacks() = 0;         // ZK_PIPE_USER_CALLBACKS
    virtual void TDCHistoTimeStamp() = 0;     // ZK_PIPE_TDC_HISTO_TIME_STAMP
    virtual void Statistics() = 0;            // ZK_PIPE_STATISTICS
    virtual void DLDSumHisto() = 0;           // ZK_PIPE_DLD_SUM_HISTO
    virtual void DLDImage3D() = 0;            // ZK_PIPE_DLD_IMAGE_3D
    virtual void DLDImageYT() = 0;            // ZK_PIPE_DLD_IMAGE_YT
    virtual void DLDImageXT() = 0;            // ZK_PIPE_DLD_IMAGE_XT
    virtual void DLDImageXY() = 0;            // ZK_PIPE_DLD_IMAGE_XY
    virtual void TdcHisto() = 0;              // ZK_PIPE_TDC_HISTO
};

class iPipeType {
public:
    virtual ~iPipeType() = default;
    virtual void accept(iPipeTypeDispatcher& dispatcher) const = 0;
};

// A pipe-type object that carries no data and calls one dispatcher operation.
template <void (iPipeTypeDispatcher::*Operation)()>
class PipeTypeOf final : public iPipeType {
public:
    void accept(iPipeTypeDispatcher& dispatcher) const override { (dispatcher.*Operation)(); }
};

using PipeTypeTdcHisto = PipeTypeOf<&iPipeTypeDispatcher::TdcHisto>;
using PipeTypeDLDImageXY = PipeTypeOf<&iPipeTypeDispatcher::DLDImageXY>;
using PipeTypeDLDImageXT = PipeTypeOf<&iPipeTypeDispatcher::DLDImageXT>;
using PipeTypeDLDImageYT = PipeTypeOf<&iPipeTypeDispatcher::DLDImageYT>;
using PipeTypeDLDImage3D = PipeTypeOf<&iPipeTypeDispatcher::DLDImage3D>;
using PipeTypeDLDSumHisto = PipeTypeOf<&iPipeTypeDispatcher::DLDSumHisto>;
using PipeTypeStatistics = PipeTypeOf<&iPipeTypeDispatcher::Statistics>;
using PipeTypeTDCHistoTimeStamp = PipeTypeOf<&iPipeTypeDispatcher::TDCHistoTimeStamp>;
using PipeTypeUserCallbacks = PipeTypeOf<&iPipeTypeDispatcher::UserCallbacks>;
using PipeTypeDLDImageXYExt = PipeTypeOf<&iPipeTypeDispatcher::DLDImageXYExt>;
using PipeTypeBufferedDataCallbacks = PipeTypeOf<&iPipeTypeDispatcher::BufferedDataCallbacks>;
using PipeTypeCamFrames = PipeTypeOf<&iPipeTypeDispatcher::CamFrames>;
using PipeTypeCamBlobs = PipeTypeOf<&iPipeTypeDispatcher::CamBlobs>;
using PipeTypeUsedMemCallbacks = PipeTypeOf<&iPipeTypeDispatcher::UsedMemCallbacks>;

// The object for a pipe type number of zk_pipe_open2. Any other number:
// error::NotImplemented.
std::unique_ptr<iPipeType> make_pipe_type(int32_t type);

} // namespace udps
