/*
 * Runs the camera and counter loops on a scripted byte stream and records what they put out. A
 * test sets configuration and sensor fields, calls feed, runs a loop on the host, then compares
 * the recorder's vectors, the shared statistics and the end count with what it expects. One host
 * serves as both the loop's general host and its camera device, so the two views share the same
 * state.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dp/loops/LoopTestHost.h"
#include "dp/srm/FakeSensor.h"
#include "dp/srm/iSrmDevice.h"
#include "udps/CameraFrame.h"
#include "udps/iProcessorDataOutput.h"
#include "vocabulary/shared/DLDCommonData.h"

namespace srm_test {

// A weighted event reduced to the compared fields: x from dif1, y from dif2 and time from sum. The
// equality operator lets whole vectors be compared.
struct Weighted {
    uint32_t x;
    uint32_t y;
    int64_t time;
    uint32_t weight;
    bool operator==(const Weighted& o) const { return x == o.x && y == o.y && time == o.time && weight == o.weight; }
};

// The block is null for a frame without blobs, so test it before reading. An upscaling exponent of
// 2 in the sensor arrives here as shift 2.
struct Blobs {
    std::shared_ptr<udps::BlobBlock> block;
    uint32_t shift;
};

// Everything the camera and counter loops hand to the pipes, in order for
// the measurement signs; frames and blob blocks are kept as shared.
class Recorder : public udps::iProcessorDataOutput {
public:
    void device_lost() override {}
    void start_of_measurement() override { lines.push_back("start"); }
    void end_of_measurement() override { lines.push_back("end"); }
    void put_statistics(const statistics_t* block) override {
        // Copies the count into text at once, for example "statistics 3", so later changes to the
        // block don't alter the record.
        lines.push_back("statistics " + std::to_string(block->words[0]));
    }
    void put_weighted_event(const udps::WeightedEventRecord& e) override {
        // Events go into their own vectors and not into lines, so their order relative to the
        // signs isn't recorded.
        weighted.push_back({e.dif1, e.dif2, e.sum, e.weight});
    }
    void put_tdc_event(const udps::TdcEventRecord& e) override { tdc_times.push_back(e.time_data); }
    void put_camera_frame(std::shared_ptr<udps::CameraFrame> frame) override {
        lines.push_back("frame");
        // Holding the pointer keeps the frame alive, and its pixels readable, after the loop has
        // ended.
        frames.push_back(std::move(frame));
    }
    void put_camera_blobs(std::shared_ptr<udps::BlobBlock> block, uint32_t shift) override {
        lines.push_back("blobs");
        blobs.push_back({std::move(block), shift});
    }
    void used_mem(uint32_t value) override { statuses.push_back(value); }

    std::vector<std::string> lines;
    std::vector<Weighted> weighted;
    std::vector<uint64_t> tdc_times;
    std::vector<std::shared_ptr<udps::CameraFrame>> frames;
    std::vector<Blobs> blobs;
    std::vector<uint32_t> statuses;
};

// Made before the host that refers to it.
struct SharedData {
    vocabulary::DLDCommonData shared;
};

// The device as the camera loop sees it, with a fake sensor.
class SrmTestHost : public SharedData, public loops_test::LoopTestHost, public dp::iSrmDevice {
public:
    // Bases are built in the order they are listed, so SharedData must stay ahead of LoopTestHost
    // for shared to exist when it is passed on.
    SrmTestHost() : LoopTestHost(shared) {}

    Recorder recorder;
    FakeSensor camera;
    bool with_sensor = true;
    int status = 0;

    int device_type() const override { return vocabulary::kDevTypeSRM; }
    udps::iProcessorDataOutput& output() override { return recorder; }
    // Null when with_sensor is false, which makes the loop use its full 4096 × 4096 grid.
    cam::ICMOS* sensor() override { return with_sensor ? &camera : nullptr; }
    int status_info() override { return status; }
    dp::HostInterfaces interfaces() override {
        // Starts from what the base host offers and adds the camera, so the other interfaces stay
        // as they were.
        dp::HostInterfaces offered = LoopTestHost::interfaces();
        offered.camera = this;
        return offered;
    }

    void set(const std::string& key, const std::string& value) { config.insert_if_absent(key, value); }

    // The stream in pieces of `piece` bytes (0: one piece).
    template <class Word>
    void feed(const std::vector<Word>& words, size_t piece = 0) {
        const std::vector<unsigned char> all = loops_test::bytes_of(words);
        // With no words the size is 0 as well, but the loop below then ends before its first step
        // and adds no piece.
        if (piece == 0) piece = all.size();
        // The last piece may be shorter: 12 bytes in pieces of 5 go in as 5, 5 and 2, which splits
        // words across pieces.
        for (size_t at = 0; at < all.size(); at += piece)
            stream.add_piece({all.begin() + static_cast<long>(at),
                              all.begin() + static_cast<long>(std::min(all.size(), at + piece))});
    }
};

} // namespace srm_test
