#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "device/iDeviceLostListener.h"
#include "udps/DldPositionStage.h"
#include "udps/EventRecords.h"
#include "udps/TdcWordStage.h"
#include "zkTDC1.h"

namespace udps {

// Where the device's data processing delivers its results: the pipe list of
// the device. The device object also tells it when the connection to the
// detector is lost.
class iProcessorDataOutput : public device::iDeviceLostListener {
public:
    // device_lost(): every pipe hands its current buffer to its readers (as
    // at the end of a measurement) and reads report the lost connection from
    // then on. Called on the FPGA reader thread, which must leave the events
    // the data processing is still gathering alone.

    // The same loss as the data processing itself reports it, on its own
    // thread: the events it handed over before go out first.
    virtual void connection_lost() { device_lost(); }

    // The results of the data processing, all on the data-processing thread.
    // The pipe list implements every one; the empty defaults let a stand-in
    // that only watches for device_lost leave them out.
    virtual void forward_reserved_a(uint64_t, uint32_t) {}
    virtual void forward_reserved_b(uint64_t, uint32_t) {}
    // Statistics block of the measurement that is ending.
    virtual void put_statistics(const statistics_t* block) { (void)block; }
    virtual void end_of_measurement() {}
    virtual void put_weighted_event(const udps::WeightedEventRecord& event) { (void)event; }
    virtual void set_pixel(uint32_t x, uint32_t y, uint32_t value) {
        (void)x;
        (void)y;
        (void)value;
    }
    virtual void scale_pixel(uint32_t x, uint32_t y, double factor) {
        (void)x;
        (void)y;
        (void)factor;
    }
    virtual void start_of_measurement() {}
    virtual void put_time_weight(uint32_t t, uint32_t weight) {
        (void)t;
        (void)weight;
    }
    virtual void tick(bool hand_over) { (void)hand_over; }
    virtual void set_time_stamp(uint64_t stamp) { (void)stamp; }
    virtual void put_dld_event(const udps::DldEventRecord& event) { (void)event; }
    virtual void put_tdc_event(const udps::TdcEventRecord& event) { (void)event; }
    // A run of `count` events, exactly as that many single calls in order:
    // a processing loop gathers its events and hands them over in runs,
    // one call per run instead of one per event.
    virtual void put_dld_events(const udps::DldEventRecord* events, size_t count) {
        for (size_t i = 0; i < count; ++i) put_dld_event(events[i]);
    }
    virtual void put_tdc_events(const udps::TdcEventRecord* events, size_t count) {
        for (size_t i = 0; i < count; ++i) put_tdc_event(events[i]);
    }
    // Lets `packer` write TDC events as 32- or 64-bit words straight into
    // the stage of the only pipe that takes events, when it offers a stage
    // of that width (udps::iDataPipe::tdc_word_stage); the events handed
    // over before go out first. False, without calling the packer,
    // otherwise: the caller then hands its events over as records.
    virtual bool pack_tdc_words(udps::iTdcWordPacker<uint32_t>& packer) {
        (void)packer;
        return false;
    }
    virtual bool pack_tdc_words(udps::iTdcWordPacker<uint64_t>& packer) {
        (void)packer;
        return false;
    }
    // False while nothing here acts on TDC events, so that a processing
    // loop may leave out the ones it makes for no other use; asked once per
    // block of data.
    virtual bool takes_tdc_events() const { return true; }
    // Lets `binner` bin delay-line runs straight through the stage of the
    // only pipe that takes events, when it offers its stage
    // (udps::iDataPipe::dld_position_stage); the events handed over before
    // go out first. False, without calling the binner, otherwise: the
    // caller then hands its events over as records.
    virtual bool bin_dld_positions(udps::iDldPositionBinner& binner) {
        (void)binner;
        return false;
    }
    virtual void flim_line_end() {}
    virtual void flim_pixel_group() {}
    virtual void put_camera_frame(std::shared_ptr<udps::CameraFrame> frame) { frame.reset(); }
    virtual void put_camera_blobs(std::shared_ptr<udps::BlobBlock> blobs, uint32_t shift) {
        blobs.reset();
        (void)shift;
    }
    // A device value the used-memory pipes report to their clients.
    virtual void used_mem(uint32_t value) { (void)value; }
};

} // namespace udps
