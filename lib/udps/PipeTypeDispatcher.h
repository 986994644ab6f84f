#pragma once

#include <cstdint>
#include <memory>

namespace udps {

// Receives the one call a pipe-type object makes: the kind of pipe that
// zk_pipe_open2's type number names.
class iPipeTypeDispatcher {
public:
    virtual ~iPipeTypeDispatcher() = default;
    virtual void CamBlobs() = 0;              // 14
    virtual void CamFrames() = 0;             // 13
    virtual void UsedMemCallbacks() = 0;      // 100
    virtual void BufferedDataCallbacks() = 0; // 12
    virtual void DLDImageXYExt() = 0;         // 11
    virtual void UserCallbacks() = 0;         // 10
    virtual void TDCHistoTimeStamp() = 0;     // 7
    virtual void Statistics() = 0;            // 6
    virtual void DLDSumHisto() = 0;           // 5
    virtual void DLDImage3D() = 0;            // 4
    virtual void DLDImageYT() = 0;            // 3
    virtual void DLDImageXT() = 0;            // 2
    virtual void DLDImageXY() = 0;            // 1
    virtual void TdcHisto() = 0;              // 0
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
