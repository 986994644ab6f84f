/*
 * Turns a pipe kind and the client's parameter record into a call of one creation function. Kinds
 * with cells go through by_depth(), which reads the depth code at the start of the record and lets
 * the matching depth object call back into DepthCtor, which picks the entry of a creator table.
 * Kinds without cells go through direct(). Both paths store the creator's return value in the
 * result variable that the PipeCtor holds by reference. Refusals made here leave as exceptions,
 * and the result then keeps its former value.
 */
#include "udps/PipeCtor.h"

#include "core/errors.h"
#include "udps/CamPipes.h"
#include "udps/DataPipeCallback.h"
#include "udps/DataPipeCallback2.h"
#include "udps/DataPipeStat.h"
#include "udps/DataPipeTDCHisto.h"
#include "udps/DataPipeDLD3D.h"
#include "udps/ImagePipes.h"

namespace udps {

namespace {

// Being noreturn lets the creators below end without a return value although they are declared to
// give an int32_t.
[[noreturn]] void refuse(const char* message) { throw error::Parameter(message); }

// The cell types no pipe class of the kind takes. Clients match these texts
// as they have always read, so they stay word for word, also where one
// names another cell type or kind than the one refused.
int32_t float_tdc_histo(BufferPipeList&, void*) { refuse("BufferPipe[991]: float tdc histo not supported"); }
// These share the PipeCreator signature so that they can fill a table entry. The refusal comes
// only when the entry is called: depth code 5 is valid for make_params_depth() and is turned down
// here.
int32_t double_tdc_histo(BufferPipeList&, void*) { refuse("BufferPipe[998]: double tdc histo not supported"); }
int32_t float_tm_stamp_histo(BufferPipeList&, void*) { refuse("BufferPipe[1429]: double tdc histo not supported"); }
int32_t double_tm_stamp_histo(BufferPipeList&, void*) { refuse("BufferPipe[1436]: double tdc histo not supported"); }
int32_t float_sum_histo(BufferPipeList&, void*) { refuse("BufferPipe[1357]: Float image 3d not supported"); }
int32_t double_sum_histo(BufferPipeList&, void*) { refuse("BufferPipe[1364]: Double sum histo not supported"); }
int32_t float_ext_image(BufferPipeList&, void*) { refuse("BufferPipe[1501]: Double ext images not supported"); }
int32_t double_ext_image(BufferPipeList&, void*) { refuse("BufferPipe[1509]: Double ext images not supported"); }

// The cast is unchecked and the record is dereferenced at once, so it must be of this type and not
// null; UsedMemCallbacks() tests for null first.
int32_t used_mem_callbacks(BufferPipeList& list, void* params) {
    return list.add_used_mem_callbacks(*static_cast<const zk_pipe_used_mem_callbacks_params_t*>(params));
}

// The dispatch: one entry per pipe class.
constexpr DepthCreators kTdcHisto{open_tdc_histo_pipe<uint8_t>,
                                  open_tdc_histo_pipe<uint16_t>,
                                  open_tdc_histo_pipe<uint32_t>,
                                  open_tdc_histo_pipe<uint64_t>,
                                  float_tdc_histo,
                                  double_tdc_histo};
// Entries are matched by position: u8, u16, u32, u64, f32, f64. All have the same type, so two
// swapped entries would still compile and open a pipe of the wrong cell type.
constexpr DepthCreators kTdcHistoTimeStamp{open_tdc_histo_time_stamp_pipe<uint8_t>,
                                           open_tdc_histo_time_stamp_pipe<uint16_t>,
                                           open_tdc_histo_time_stamp_pipe<uint32_t>,
                                           open_tdc_histo_time_stamp_pipe<uint64_t>,
                                           float_tm_stamp_histo,
                                           double_tm_stamp_histo};
// The plain image kinds take floating-point cells too, so none of their six entries is a refusal.
constexpr DepthCreators kImageXY{open_image_xy_pipe<uint8_t>,  open_image_xy_pipe<uint16_t>,
                                 open_image_xy_pipe<uint32_t>, open_image_xy_pipe<uint64_t>,
                                 open_image_xy_pipe<float>,    open_image_xy_pipe<double>};
constexpr DepthCreators kImageXT{open_image_xt_pipe<uint8_t>,  open_image_xt_pipe<uint16_t>,
                                 open_image_xt_pipe<uint32_t>, open_image_xt_pipe<uint64_t>,
                                 open_image_xt_pipe<float>,    open_image_xt_pipe<double>};
constexpr DepthCreators kImageYT{open_image_yt_pipe<uint8_t>,  open_image_yt_pipe<uint16_t>,
                                 open_image_yt_pipe<uint32_t>, open_image_yt_pipe<uint64_t>,
                                 open_image_yt_pipe<float>,    open_image_yt_pipe<double>};
constexpr DepthCreators kImage3D{open_image_3d_pipe<uint8_t>,  open_image_3d_pipe<uint16_t>,
                                 open_image_3d_pipe<uint32_t>, open_image_3d_pipe<uint64_t>,
                                 open_image_3d_pipe<float>,    open_image_3d_pipe<double>};
constexpr DepthCreators kSumHisto{open_sum_histo_pipe<uint8_t>,
                                  open_sum_histo_pipe<uint16_t>,
                                  open_sum_histo_pipe<uint32_t>,
                                  open_sum_histo_pipe<uint64_t>,
                                  float_sum_histo,
                                  double_sum_histo};
// Unlike the plain x-y image, this kind takes integer cells only.
constexpr DepthCreators kImageXYExt{open_image_xy_ext_pipe<uint8_t>,
                                    open_image_xy_ext_pipe<uint16_t>,
                                    open_image_xy_ext_pipe<uint32_t>,
                                    open_image_xy_ext_pipe<uint64_t>,
                                    float_ext_image,
                                    double_ext_image};
constexpr PipeCreator kStatistics = open_statistics_pipe;
constexpr PipeCreator kUserCallbacks = open_user_callbacks_pipe;
constexpr PipeCreator kBufferedDataCallbacks = open_buffered_data_callbacks_pipe;
constexpr PipeCreator kCamFrames = open_cam_frames_pipe;
constexpr PipeCreator kCamBlobs = open_cam_blobs_pipe;
constexpr PipeCreator kUsedMemCallbacks = used_mem_callbacks;

// Every record that is read is required; a null one is refused rather
// than followed. Only the camera pipes read none.
void require_record(const void* params) {
    // Throws before anything is read through the pointer, so no pipe has been created at that
    // point.
    if (!params) refuse("PipeCtor[55]: Pipe parameters missing");
}

} // namespace

// Lives for one by_depth() call. It carries the table, the record and the result across the depth
// object's callback, which takes no arguments and returns nothing.
class BufferPipeList::PipeCtor::DepthCtor final : public iParamsDepthDispatcher {
public:
    DepthCtor(const DepthCreators& creators, void* params, int32_t& result, BufferPipeList& list)
        : creators_(creators), params_(params), result_(result), list_(list) {}

    // Each override picks the entry of its own cell type. Depth code 1, for example, gives a
    // BitSize16, whose accept() calls U16(), which runs creators_.u16.
    void F64() override { create(creators_.f64); }
    void F32() override { create(creators_.f32); }
    void U64() override { create(creators_.u64); }
    void U32() override { create(creators_.u32); }
    void U16() override { create(creators_.u16); }
    void U8() override { create(creators_.u8); }

private:
    // The assignment happens only after the creator returns, so a creator that throws leaves the
    // result as it was.
    void create(PipeCreator creator) { result_ = creator(list_, params_); }

    const DepthCreators& creators_;
    void* params_;
    int32_t& result_;
    BufferPipeList& list_;
};

// Passes the record on as it is, null included, so that the camera kinds can be opened without
// one. A kind that needs the test makes it before calling this.
void BufferPipeList::PipeCtor::direct(PipeCreator creator) { result_ = creator(list_, params_); }

void BufferPipeList::PipeCtor::by_depth(const DepthCreators& creators) {
    // Must come first, because the next step reads the depth code through this pointer.
    require_record(params_);
    // Every record with cells starts with its depth code.
    const auto depth = make_params_depth(*static_cast<const int32_t*>(params_));
    // A local object is enough, since accept() makes its call before it returns and the depth
    // object keeps no reference to the dispatcher.
    DepthCtor ctor(creators, params_, result_, list_);
    depth->accept(ctor);
}

void BufferPipeList::PipeCtor::CamBlobs() { direct(kCamBlobs); }
void BufferPipeList::PipeCtor::CamFrames() { direct(kCamFrames); }
void BufferPipeList::PipeCtor::UsedMemCallbacks() {
    require_record(params_);
    direct(kUsedMemCallbacks);
}
void BufferPipeList::PipeCtor::BufferedDataCallbacks() { direct(kBufferedDataCallbacks); }
// No null test is needed in the kinds that use by_depth(), which makes it for them. Depth code 4
// ends in float_ext_image() here, while DLDImageXY() opens a float image for it.
void BufferPipeList::PipeCtor::DLDImageXYExt() { by_depth(kImageXYExt); }
void BufferPipeList::PipeCtor::UserCallbacks() { direct(kUserCallbacks); }
void BufferPipeList::PipeCtor::TDCHistoTimeStamp() { by_depth(kTdcHistoTimeStamp); }
void BufferPipeList::PipeCtor::Statistics() {
    require_record(params_);
    direct(kStatistics);
}
void BufferPipeList::PipeCtor::DLDSumHisto() { by_depth(kSumHisto); }
void BufferPipeList::PipeCtor::DLDImage3D() { by_depth(kImage3D); }
void BufferPipeList::PipeCtor::DLDImageYT() { by_depth(kImageYT); }
void BufferPipeList::PipeCtor::DLDImageXT() { by_depth(kImageXT); }
void BufferPipeList::PipeCtor::DLDImageXY() { by_depth(kImageXY); }
void BufferPipeList::PipeCtor::TdcHisto() { by_depth(kTdcHisto); }

// The old interface bypasses the dispatch: its record has no depth code, and the id is returned
// directly instead of through result_. Being static, it needs no PipeCtor object.
int32_t BufferPipeList::PipeCtor::legacy_histo_together(BufferPipeList& list, const LegacyHistoParams& params) {
    return udps::open_legacy_histo_together_pipe(list, params);
}

// Takes the extended record, whose channel mask selects the histograms; otherwise it works like
// the function above.
int32_t BufferPipeList::PipeCtor::legacy_histo(BufferPipeList& list, const LegacyHistoParamsExt& params) {
    return udps::open_legacy_histo_pipe(list, params);
}

} // namespace udps
