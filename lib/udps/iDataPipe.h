#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "udps/DldPositionStage.h"
#include "udps/EventRecords.h"
#include "udps/TdcWordStage.h"
#include "zkTDC1.h"

namespace udps {

// One user data pipe of a device's pipe list. The data operations arrive on
// the device's data-processing thread, under the pipe list's lock, so a pipe
// never sees two of them at once; `id` and `read` come from client threads at
// any time.
//
// Order within one measurement: new_buffer; events, ticks and time stamps in
// stream order; put_statistics and push_buffer. push_buffer also arrives on
// the FPGA reader thread when the connection to the device is lost.
//
// The data operations do nothing unless a pipe class acts on them; the two
// camera operations just drop the reference they were given.
class iDataPipe {
public:
    virtual ~iDataPipe() = default;

    // Hands the current buffer to the readers (end of measurement).
    virtual void push_buffer() = 0;
    // Millisecond tick; `hand_over` lets accumulating pipes hand over a buffer.
    virtual void tick(bool hand_over) { (void)hand_over; }
    virtual void set_time_stamp(uint64_t stamp) { (void)stamp; }
    virtual void put_dld_event(const DldEventRecord& event) { (void)event; }
    virtual void put_tdc_event(const TdcEventRecord& event) { (void)event; }
    // A run of `count` events in stream order, as that many single calls
    // would bring them; a pipe on the hot path overrides these to bin the
    // whole run in one call instead of one virtual call per event.
    virtual void put_dld_events(const DldEventRecord* events, size_t count) {
        for (size_t i = 0; i < count; ++i) put_dld_event(events[i]);
    }
    virtual void put_tdc_events(const TdcEventRecord* events, size_t count) {
        for (size_t i = 0; i < count; ++i) put_tdc_event(events[i]);
    }
    // Closes each batch of events the list delivers (up to 128 of one
    // kind): a pipe that gathers per-event output hands it on here, once
    // per batch instead of once per event.
    virtual void end_of_batch() {}
    // A pipe that streams TDC events as 32- or 64-bit words may open its
    // stage to the processing loop, which then packs the words itself while
    // no other pipe of the list takes events; null for every other pipe and
    // for the other width.
    virtual iTdcWordStage<uint32_t>* tdc_word_stage(WordWidth<uint32_t>) { return nullptr; }
    virtual iTdcWordStage<uint64_t>* tdc_word_stage(WordWidth<uint64_t>) { return nullptr; }
    // A pipe that bins delay-line events by position alone may open its
    // stage to the processing loop, which then bins its decoded positions
    // through it while no other pipe of the list takes events; null for
    // every other pipe.
    virtual iDldPositionStage* dld_position_stage() { return nullptr; }
    // False for a pipe that acts on no event and no end of a batch.
    virtual bool takes_events() const { return true; }
    // False for a pipe that ignores TDC events: while no pipe of the list
    // takes them, the processing loop need not make them.
    virtual bool takes_tdc_events() const { return takes_events(); }
    // True for a pipe that calls client code while it takes events (the
    // callback pipes). While one is open the list hands each event to every
    // pipe before the next, so that the client always finds the other pipes
    // as far as the events it was given; otherwise each pipe takes a whole
    // batch in one call.
    virtual bool calls_client_on_events() const { return false; }
    // Reserved slots; no pipe acts on them.
    virtual void reserved_a(uint64_t, uint32_t) {}
    virtual void reserved_b(uint64_t, uint32_t) {}
    virtual void put_statistics(const statistics_t* block) { (void)block; }
    // Start of a measurement: take a fresh buffer.
    virtual void new_buffer() = 0;
    virtual void scale_pixel(uint32_t x, uint32_t y, double factor) {
        (void)x;
        (void)y;
        (void)factor;
    }
    virtual void set_pixel(uint32_t x, uint32_t y, uint32_t value) {
        (void)x;
        (void)y;
        (void)value;
    }
    virtual void put_weighted_event(uint32_t x, uint32_t y, uint32_t t, uint32_t weight) {
        (void)x;
        (void)y;
        (void)t;
        (void)weight;
    }
    virtual void put_time_weight(uint32_t t, uint32_t weight) {
        (void)t;
        (void)weight;
    }
    virtual void flim_line_end() {}
    virtual void flim_pixel_group() {}
    virtual void put_camera_frame(std::shared_ptr<CameraFrame> frame) { frame.reset(); }
    virtual void put_camera_blobs(std::shared_ptr<BlobBlock> blobs, uint32_t shift) {
        blobs.reset();
        (void)shift;
    }

    // The pipe leaves its list (closed, or its device goes): a reader waiting
    // now and every later read return -10. A reader holds its own reference,
    // so the pipe outlives this call until that read has returned. When the
    // device goes this comes from a client thread while the data operations
    // may still arrive; it hands nothing over.
    virtual void close() {}

    // The id the pipe took from its list's pool.
    virtual int32_t id() const = 0;
    // Waits up to `timeout_ms` for the next finished buffer: the number of
    // buffers still queued, -17 on time-out, -10 once the pipe is closed.
    virtual int32_t read(void** buffer, int32_t timeout_ms) = 0;
};

} // namespace udps
