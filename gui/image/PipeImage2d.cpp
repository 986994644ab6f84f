/*
 * Opens an x-y image pipe of the zkTDC1 library and reads it on a thread of its own. The parameter
 * record picks an image source object, whose accept call selects the matching open call in
 * PipeOpener. The library gets its pixel memory through provide_buffer, which hands out the one
 * buffer the thread holds, and each successful read in run announces that buffer with new_image.
 * Closing the pipe comes before waiting for the thread.
 */
#include "image/PipeImage2d.h"

#include <zkTDC1.h>

#include <cstring>

PipeImage2dParams::PipeImage2dParams(const PipeImage2dParamsPOD& pod) : PipeImage2dParamsPOD(pod) {
    switch (pod.datasource) {
    case 1: source = std::make_shared<ImageSourceEvents>(); break;
    case 2: source = std::make_shared<ImageSourceRamData>(); break;
    default: source = std::make_shared<ImageSourceAll>(); break;
    }
}

namespace {

// Opens the pipe type that the image source asks for.
class PipeOpener : public PipeImage2dParams::iImageSourceAcceptor {
public:
    PipeOpener(int handle, zk_pipe_dld_image_xy_params_t& image) : handle_(handle), image_(image) {}

    void all() override { result = zk_pipe_open2(handle_, ZK_PIPE_DLD_IMAGE_XY, &image_); }
    void ram_data() override { open_ext(ZK_IMAGE_SOURCE_PIXELS); }
    void events() override { open_ext(ZK_IMAGE_SOURCE_EVENTS); }

    // Stays at this error unless accept calls one of the three methods above.
    int result = -10;

private:
    void open_ext(int32_t which) {
        zk_pipe_image_source_t source;
        std::memset(&source, 0, sizeof source);
        source.source = which;
        zk_pipe_dld_image_xy_ext_params_t ext;
        std::memset(&ext, 0, sizeof ext);
        ext.image = image_;
        ext.source = &source;
        result = zk_pipe_open2(handle_, ZK_PIPE_DLD_IMAGE_XY_EXT, &ext);
    }

    int handle_;
    zk_pipe_dld_image_xy_params_t& image_;
};

} // namespace

PipeImage2d::PipeImage2d(int handle, const PipeImage2dParams& params, QObject* parent)
    : QThread(parent), handle_(handle) {
    // new_image is emitted from run's thread, and a queued delivery to another thread needs the
    // type to be registered.
    qRegisterMetaType<pData>("pData");
    // 64 bits: two 16-bit sizes and 8 bytes a pixel overflow 32.
    expected_bytes_ = uint64_t(params.ysize) * uint64_t(params.xsize) * uint64_t(pixel_format_size(params.bitsize));
    // The buffer has to exist before the pipe opens, since provide_buffer reaches it through the
    // allocator_priv pointer set below.
    data_ = Data::create(expected_bytes_, params.bitsize);
    if (!data_) throw int(-4);
    std::memset(data_->data(), 0, data_->byte_size());
    data_->set2d(params.xsize, params.ysize);

    zk_pipe_dld_image_xy_params_t image;
    std::memset(&image, 0, sizeof image);
    image.depth = params.bitsize;
    image.channel = -1;
    image.modulo = 0;
    image.binning.x = params.xbinning;
    image.binning.y = params.ybinning;
    image.binning.t = params.tbinning;
    image.roi_offset.x = uint32_t(int32_t(params.xoffset));
    image.roi_offset.y = uint32_t(int32_t(params.yoffset));
    image.roi_offset.t = uint64_t(params.toffset);
    image.roi_size.x = params.xsize;
    image.roi_size.y = params.ysize;
    image.roi_size.t = params.tsize;
    image.accumulation = 0;
    image.allocator_priv = this;
    image.allocator_cb = &PipeImage2d::provide_buffer;

    PipeOpener opener(handle, image);
    if (params.source) {
        params.source->accept(opener);
    } else {
        opener.all();
    }
    if (opener.result < 0) throw int(opener.result);
    pipe_id_ = opener.result;
}

PipeImage2d::~PipeImage2d() {
    // run ends only when a read returns -10, so the pipe is closed first; waiting on a pipe still
    // open could block for good.
    zk_pipe_close2(handle_, pipe_id_);
    wait();
}

int PipeImage2d::provide_buffer(void* self, void** buffer) {
    auto* thread = static_cast<PipeImage2d*>(self);
    Data& data = *thread->data_;
    if (data.clear_before_fill()) std::memset(data.data(), 0, data.byte_size());
    *buffer = data.data();
    return 0;
}

void PipeImage2d::run() {
    for (;;) {
        void* buffer = nullptr;
        const int result = zk_pipe_read2(handle_, pipe_id_, &buffer, 0xFFFFFFFFu);
        if (result == -10) break;
        // Other negative results announce no image, but do not end the thread.
        if (result < 0) continue;
        emit new_image(data_);
    }
    emit closed();
}

PipeImage2d* create_image_pipe(std::optional<int> handle, const PipeImage2dParams& params, int* error) {
    if (!handle) {
        if (error) *error = -10;
        return nullptr;
    }
    try {
        auto thread = std::make_unique<PipeImage2d>(*handle, params);
        thread->start(QThread::InheritPriority);
        return thread.release();
    } catch (int code) {
        // Receives the negative code thrown by the constructor; on success *error is left as it
        // was.
        if (error) *error = code;
        return nullptr;
    }
}
