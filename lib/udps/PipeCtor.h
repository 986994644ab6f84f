#pragma once

#include <cstdint>

#include "udps/BufferPipeList.h"
#include "udps/ParamsDepthDispatcher.h"
#include "udps/PipeTypeDispatcher.h"

namespace udps {

// Creates a pipe of a given class from the client's parameter record,
// registers it with the list and returns its id.
using PipeCreator = int32_t (*)(BufferPipeList& list, void* params);

// The creation of each cell type of a kind that has cells; a cell type that
// no pipe class of the kind takes has a creator that refuses it.
struct DepthCreators {
    PipeCreator u8;
    PipeCreator u16;
    PipeCreator u32;
    PipeCreator u64;
    PipeCreator f32;
    PipeCreator f64;
};

// Turns a zk_pipe_open2 type into the creation of one pipe class: directly
// for kinds without cells, through the record's depth code for the others.
// Adding a pipe class means one file with its creation function and its
// entry in the dispatch below.
class BufferPipeList::PipeCtor final : public iPipeTypeDispatcher {
public:
    PipeCtor(void* params, int32_t& result, BufferPipeList& list) : params_(params), result_(result), list_(list) {}

    void CamBlobs() override;
    void CamFrames() override;
    void UsedMemCallbacks() override;
    void BufferedDataCallbacks() override;
    void DLDImageXYExt() override;
    void UserCallbacks() override;
    void TDCHistoTimeStamp() override;
    void Statistics() override;
    void DLDSumHisto() override;
    void DLDImage3D() override;
    void DLDImageYT() override;
    void DLDImageXT() override;
    void DLDImageXY() override;
    void TdcHisto() override;

    static int32_t legacy_histo_together(BufferPipeList& list, const LegacyHistoParams& params);
    static int32_t legacy_histo(BufferPipeList& list, const LegacyHistoParamsExt& params);

private:
    class DepthCtor;

    void direct(PipeCreator creator);
    void by_depth(const DepthCreators& creators);

    void* params_;
    int32_t& result_;
    BufferPipeList& list_;
};

} // namespace udps
