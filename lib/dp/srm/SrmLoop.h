#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "dp/iProcessingLoop.h"
#include "dp/loops/BlockReader.h"
#include "dp/loops/MeasurementCycle.h"
#include "dp/loops/RawBulkDump.h"
#include "dp/loops/UnitSigns.h"
#include "dp/srm/BlobAccumulator.h"
#include "cam/ICMOS.h"
#include "udps/CameraFrame.h"

namespace dp {

class iLoopHost;
class iSrmDevice;

// The processing loop of camera (SRM) devices: the FPGA streams sensor
// frames line by line between frame and line signs, or blob records when the
// sensor's blob finder runs. Each frame is built in place and handed to the
// pipes with its blob block at the time-stamp word that follows its end.
// The stream is read in 32-bit units in either word width; a 64-bit sign is
// then its low half followed by 0xFFFFFFFF, which is ignored.
class SrmLoop final : public iProcessingLoop {
public:
    static constexpr size_t kBlockBytes = 1024;

    // Reads the pixel settings of the configuration (CMOS:BitTransferMode,
    // CMOS:CropTopMargin, CMOS:CropLeftMargin).
    SrmLoop(iLoopHost& host, iSrmDevice& device);
    ~SrmLoop() override;
    SrmLoop(const SrmLoop&) = delete;
    SrmLoop& operator=(const SrmLoop&) = delete;

    void run() override;

    // The read loop's steps: a block of whole units, and a start that ends
    // where the processing stands.
    void block(BlockReader& reader);
    void end_start(BlockReader& reader);

private:
    // Tags this loop adds to the pending words.
    static constexpr uint32_t kAdcWord = 3;
    static constexpr uint32_t kTimeStampWord = 4;

    void report_status();
    // Decodes the unit at byte `offset` of `block`; false when the start is
    // over there and the block must end.
    bool unit(unsigned char* block, size_t offset);
    // Back to the state before the stream's first unit.
    void forget_stream();
    void sign(uint32_t code);
    void tagged(uint32_t tag, uint32_t word);
    void data(uint32_t word, bool upper_half, uint32_t previous);

    bool start_steps();
    // Counts the unit just taken, a start sign, as the lower of a pair.
    void align_records_to_start();
    void start_measure();
    void frame_start();
    void line_start();
    void line_end();
    // `at_stop`: the start ends where the processing stands.
    void end_measure(bool at_stop = false);
    void hand_on_frame(uint32_t time_stamp);

    void blob(uint64_t record);
    void pixel_word(uint32_t word);
    void put_pixel(uint32_t value);
    // The frame's pixel area, made when the first pixel or the hand-over
    // needs it; false for a frame without pixels.
    bool pixels_ready();
    // Tells the frame's block how far the loop wrote into it, before the
    // loop lets go of it: a block that comes back is cleared that far only.
    void note_written();

    iLoopHost& host_;
    iSrmDevice& device_;
    cam::ICMOS* sensor_;
    bool wide_;

    // Settings, fixed for the loop's run.
    bool sixteen_bit_;
    bool twelve_bit_packing_;
    uint32_t crop_top_;
    uint32_t crop_left_;

    BlockReader reader_;
    std::optional<RawBulkDump> dump_;
    UnitSigns signs_;
    MeasurementCycle cycle_;
    uint32_t block_counter_ = 0;
    int last_status_ = 0;

    // Frame geometry from the sensor at the last StartMeasure.
    uint32_t x_offset_ = 0;
    uint32_t y_offset_ = 0;
    uint32_t width_ = 4096;
    uint32_t height_ = 4096;
    uint32_t frames_per_measurement_ = 1;

    // Sensor state at the start of the measurement.
    bool blob_finder_ = false;
    bool blobs_between_lines_ = false;
    uint32_t shift_ = 0;

    // Where the pixel areas come from: while no pipe keeps the frames, one
    // area serves frame after frame.
    std::shared_ptr<udps::FramePool> pool_;
    udps::MissingPixelsReport missing_pixels_;
    // The frame being filled, with the size it was made with (a StartMeasure
    // inside a frame changes only the next one).
    std::shared_ptr<udps::CameraFrame> frame_;
    unsigned char* pixels_ = nullptr;
    // The frame carries pixels, whose area is not made yet: a frame start
    // costs nothing until a pixel comes, however many frame starts a stream
    // sends.
    bool pixels_due_ = false;
    uint32_t frame_width_ = 0;
    uint32_t frame_height_ = 0;
    // The lines of the frame that hold a stored pixel: those before this.
    uint32_t lines_written_ = 0;
    uint32_t column_ = 0;
    uint32_t line_ = 0;
    uint32_t frame_index_ = 0;
    uint32_t top_crop_left_ = 0;
    uint32_t left_crop_left_ = 0;
    bool in_frame_ = false;
    bool in_line_ = false;
    uint32_t group_[3] = {};
    uint32_t group_count_ = 0;
    BlobAccumulator blobs_;
    uint32_t events_ = 0;

    // Position in the stream (its parity from the last start sign on), so
    // that a blob record (an aligned pair of units) is put together across
    // block ends.
    uint64_t units_seen_ = 0;
    uint32_t previous_unit_ = 0;
    bool blob_upper_half_due_ = false;
    bool skip_next_unit_ = false;
};

} // namespace dp
