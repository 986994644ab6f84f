#include "dp/srm/SrmLoop.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "cam/CameraKeys.h"
#include "cam/ICMOS.h"
#include "config/IConfiguration.h"
#include "core/Log1.h"
#include "dp/loops/LoopFlags.h"
#include "dp/loops/ReadBlocks.h"
#include "dp/loops/iLoopHost.h"
#include "dp/srm/PixelUnpacking.h"
#include "dp/srm/iSrmDevice.h"
#include "udps/CameraFrame.h"
#include "udps/iProcessorDataOutput.h"
#include "vocabulary/shared/DLDCommonData.h"
#include "vocabulary/contracts/EOMAcceptor.h"
#include "vocabulary/words/StreamSigns.h"

namespace dp {

namespace {

// The unit after the statistics entries, whatever the sign style.
constexpr uint32_t kEndOfMeasure = vocabulary::stream_sign::word_of<uint32_t>(vocabulary::stream_sign::kEndOfMeasure);

// Sign codes (word & 15) to which the camera firmware gives its own meaning.
constexpr uint32_t kCodeFrameStart = 6;
constexpr uint32_t kCodeLineStart = 7;
constexpr uint32_t kCodeFrameEnd = 8;
constexpr uint32_t kCodeLineEnd = 9;

// The per-thread event counts in the statistics block (byte 544 on).
constexpr size_t kEventCountWord = 544 / 4;

// The sensor grid the frame geometry is taken from.
constexpr int kSensorMax = 4095;

// Every 4096th block the device status is asked again.
constexpr uint32_t kStatusPeriodMask = 0xFFF;

uint32_t margin(const IConfiguration& config, const char* key) {
    return static_cast<uint32_t>(std::max(config.get_int(key, 0), 0));
}

// A region the sensor reports outside its grid is clamped to it, so that a
// frame never outgrows 4096 × 4096.
void clamp_range(int& low, int& high) {
    low = std::clamp(low, 0, kSensorMax);
    high = std::clamp(high, low, kSensorMax);
}

udps::WeightedEventRecord marker_event(uint32_t x, uint32_t time, uint32_t weight) {
    udps::WeightedEventRecord event{};
    event.dif1 = x;
    event.dif2 = 0x8000;
    event.sum = time;
    event.weight = weight;
    return event;
}

} // namespace

SrmLoop::SrmLoop(iLoopHost& host, iSrmDevice& device)
    : host_(host),
      device_(device),
      sensor_(device.sensor()),
      wide_(host.input_total_bits() == 64),
      sixteen_bit_(host.configuration().get_int(cam::keys::kBitTransferMode, 8) > 8),
      twelve_bit_packing_(host.configuration().get_int(cam::keys::kBitTransferMode, 8) == 12),
      crop_top_(margin(host.configuration(), cam::keys::kCropTopMargin)),
      crop_left_(margin(host.configuration(), cam::keys::kCropLeftMargin)),
      reader_(kBlockBytes, wide_ ? 8 : 4, host.start_gate()),
      signs_(kEndOfMeasure),
      cycle_(host),
      pool_(std::make_shared<udps::FramePool>()),
      frame_(udps::CameraFrame::allocate_header_only(0, 0, 0)) {
    const RawDumpSettings settings = host.raw_dump_settings();
    if (dumps_raw_blocks(settings, false))
        dump_.emplace(settings.path, wide_ ? RawDumpFormat::Pairs32 : RawDumpFormat::Words32);
}

SrmLoop::~SrmLoop() = default;

void SrmLoop::run() {
    log1().log_ii("data processing zero for SRM\n");
    read_blocks(host_, reader_, *this);
}

void SrmLoop::block(BlockReader& reader) {
    if (dump_) dump_->append(reader.data(), reader.size());
    report_status();
    unsigned char* block = reader.data();
    for (size_t at = 0; at + 4 <= reader.size(); at += 4) {
        if (unit(block, at)) continue;
        // The start is over; the stream goes on after the end's whole word.
        if (wide_) units_seen_ += units_seen_ & 1;
        break;
    }
}

void SrmLoop::report_status() {
    if ((++block_counter_ & kStatusPeriodMask) != 0) return;
    const int status = device_.status_info();
    if (status == last_status_) return;
    last_status_ = status;
    host_.output().used_mem(static_cast<uint32_t>(status));
}

bool SrmLoop::unit(unsigned char* block, size_t offset) {
    unsigned char* at = block + offset;
    uint32_t word;
    std::memcpy(&word, at, sizeof word);
    const bool upper_half = (units_seen_++ & 1) != 0;
    const uint32_t previous = previous_unit_;
    previous_unit_ = word;

    // The rest of a blob record, wherever the block ended.
    if (blob_upper_half_due_) {
        blob_upper_half_due_ = false;
        blob(previous | (uint64_t{word} << 32));
        return true;
    }
    if (skip_next_unit_) {
        skip_next_unit_ = false;
        return true;
    }

    // The upper half of a 64-bit sign carries nothing; it is not the word a
    // sign's tag waits for.
    if (wide_ && upper_half && word == 0xFFFFFFFFu && previous >= UnitSigns::kFirstSign) return true;

    const UnitSigns::Unit step = signs_.step(at, word, wide_ && upper_half);
    switch (step.kind) {
    case UnitSigns::Kind::Done: return true;
    case UnitSigns::Kind::Tagged: tagged(step.value, word); return true;
    case UnitSigns::Kind::Data: data(word, upper_half, previous); return true;
    case UnitSigns::Kind::CaptureEnded:
    case UnitSigns::Kind::Sign: break;
    }
    const bool ends = step.kind == UnitSigns::Kind::CaptureEnded ||
                      step.value == vocabulary::stream_sign::kEndOfMeasure;
    if (!ends) {
        sign(step.value);
        return true;
    }
    // The stream goes on after the word this unit belongs to.
    reader_.goes_on_after(static_cast<int64_t>(wide_ ? (offset + 8) & ~size_t{7} : offset + 4));
    end_measure();
    return !reader_.over();
}

void SrmLoop::end_start(BlockReader&) {
    // The loop's own end: the frame being filled is not handed on. A 64-bit
    // word the reader holds is incomplete: nothing of it is decoded.
    end_measure(true);
    forget_stream();
}

void SrmLoop::forget_stream() {
    signs_.forget();
    note_written();
    frame_ = udps::CameraFrame::allocate_header_only(0, 0, 0);
    pixels_ = nullptr;
    lines_written_ = 0;
    pixels_due_ = false;
    frame_width_ = 0;
    frame_height_ = 0;
    column_ = 0;
    line_ = 0;
    top_crop_left_ = 0;
    left_crop_left_ = 0;
    in_frame_ = false;
    in_line_ = false;
    group_count_ = 0;
    blobs_ = BlobAccumulator();
    events_ = 0;
    units_seen_ = 0;
    previous_unit_ = 0;
    blob_upper_half_due_ = false;
    skip_next_unit_ = false;
}

// The end sign is not among them: unit() ends the measurement itself, once
// the start gate knows where the stream goes on.
void SrmLoop::sign(uint32_t code) {
    switch (code) {
    case vocabulary::stream_sign::kStartMeasure:
        align_records_to_start();
        start_measure();
        break;
    case kCodeFrameStart: frame_start(); break;
    case kCodeLineStart: line_start(); break;
    case kCodeFrameEnd:
        in_frame_ = false;
        signs_.announce(kTimeStampWord);
        break;
    case kCodeLineEnd: line_end(); break;
    case vocabulary::stream_sign::kStatBegin:
        start_steps();
        signs_.start_capture();
        break;
    default: break;
    }
}

void SrmLoop::tagged(uint32_t tag, uint32_t word) {
    switch (tag) {
    case kAdcWord: {
        const uint32_t adc = (word & 0xFFFF) ^ 0x8000;
        host_.output().put_weighted_event(marker_event(0x8000, frame_index_, adc));
        frame_->header().adc = static_cast<uint16_t>(adc);
        break;
    }
    case kTimeStampWord:
        host_.output().put_weighted_event(marker_event(0x8001, frame_index_, word));
        if (cycle_.started()) hand_on_frame(word);
        break;
    default:
        // A subdevice number: not used by this loop.
        break;
    }
}

bool SrmLoop::start_steps() {
    if (!cycle_.start()) return false;
    if (sensor_ != nullptr) {
        blob_finder_ = sensor_->IsBlobFinderEnabled();
        blobs_between_lines_ = sensor_->GetBlobDataBetweenLines();
        shift_ = static_cast<uint32_t>(std::max(sensor_->getUpscalingExponent(), 0));
    }
    frame_index_ = 0;
    events_ = 0;
    return true;
}

// Blob records pair from the measurement's start sign: what the stream held
// before it need not fill whole pairs (a 32-bit measurement of an odd number
// of units, replayed again, or an empty sign between two measurements), and
// counting on from there would pair every record of the next measurement
// with its neighbour (column 100 read as 2041). In a 64-bit stream the start
// sign is a lower unit anyway.
void SrmLoop::align_records_to_start() { units_seen_ |= 1; }

void SrmLoop::start_measure() {
    if (sensor_ != nullptr) {
        int frames = 1;
        sensor_->GetFrameCount(&frames);
        frames_per_measurement_ = static_cast<uint32_t>(frames);
        int x_min = 0;
        int x_max = kSensorMax;
        int y_min = 0;
        int y_max = kSensorMax;
        sensor_->GetROI(&x_min, &x_max, &y_min, &y_max);
        clamp_range(x_min, x_max);
        clamp_range(y_min, y_max);
        x_offset_ = static_cast<uint32_t>(x_min);
        y_offset_ = static_cast<uint32_t>(y_min);
        width_ = static_cast<uint32_t>(x_max - x_min + 1);
        height_ = static_cast<uint32_t>(y_max - y_min + 1);
    }
    start_steps();
}

void SrmLoop::frame_start() {
    in_frame_ = true;
    start_steps();
    const auto width = static_cast<uint16_t>(width_);
    const auto height = static_cast<uint16_t>(height_);
    const uint8_t format = sixteen_bit_ ? 1 : 0;
    note_written();
    frame_ = udps::CameraFrame::allocate_header_only(width, height, format);
    lines_written_ = 0;
    pixels_due_ = !(blob_finder_ && !blobs_between_lines_);
    pixels_ = nullptr;
    frame_width_ = width;
    frame_height_ = height;
    in_line_ = true;
    column_ = 0;
    line_ = 0;
    top_crop_left_ = crop_top_;
    left_crop_left_ = crop_left_;
    group_count_ = 0;
    signs_.announce(kAdcWord);
}

void SrmLoop::line_start() {
    in_line_ = true;
    if (top_crop_left_ >= 1)
        --top_crop_left_;
    else
        ++line_;
    column_ = 0;
    left_crop_left_ = crop_left_;
    group_count_ = 0;
}

bool SrmLoop::pixels_ready() {
    if (pixels_ != nullptr) return true;
    if (!pixels_due_) return false;
    pixels_due_ = false;
    const udps::CameraFrameHeader& header = frame_->header();
    try {
        auto frame = udps::CameraFrame::allocate(header.width, header.height, header.pixel_format, pool_);
        // What the frame's signs and words have set so far.
        const uint8_t flags = frame->header().flags;
        frame->header() = header;
        frame->header().flags |= flags;
        frame_ = std::move(frame);
    } catch (const std::bad_alloc&) {
        // No room for the pixels: the frame still carries its header, and
        // the log says so (the line's own few bytes may be missing too).
        try {
            const std::string line = missing_pixels_.count(header.width, header.height, header.pixel_format,
                                                           udps::MissingPixelsReport::Clock::now());
            if (!line.empty()) log1().log_ee("%s\n", line.c_str());
        } catch (const std::bad_alloc&) {
        }
        return false;
    }
    pixels_ = static_cast<unsigned char*>(frame_->pixels());
    return pixels_ != nullptr;
}

// A frame's pixel area is zero when it is made, and the loop writes each of
// its pixels at most once (the line only grows, the column only grows within
// a line): what a line or the frame leaves out is zero without a pass over
// it, which for a large frame would cost more than all it holds.
void SrmLoop::line_end() { in_line_ = false; }

void SrmLoop::end_measure(bool at_stop) {
    if (!cycle_.end_due(at_stop)) return;
    vocabulary::DLDCommonData& common = host_.common();
    const auto index = static_cast<size_t>(host_.processing_index()) % vocabulary::DLDCommonData::kDeviceSlots;
    pthread_mutex_lock(&common.mutexes[0]);
    common.statistics.words[kEventCountWord + index] = events_;
    pthread_mutex_unlock(&common.mutexes[0]);
    cycle_.end(at_stop);
    events_ = 0;
    // The camera loop hands over no statistics block and waits for no
    // other processing thread.
    LoopFlags(common, host_.processing_index()).clear_measurement_active();
    host_.output().end_of_measurement();
    host_.end_of_measure_acceptor().end_of_measure();
}

void SrmLoop::hand_on_frame(uint32_t time_stamp) {
    // A frame without a pixel word still goes out with its (zero) pixels.
    if (pixels_ == nullptr) pixels_ready();
    note_written();
    udps::CameraFrameHeader& header = frame_->header();
    header.time_stamp = time_stamp;
    header.frame_index = frame_index_;
    header.x_offset = static_cast<uint16_t>(x_offset_);
    header.y_offset = static_cast<uint16_t>(y_offset_);
    if (frame_index_ + 1 == frames_per_measurement_) header.flags |= udps::CameraFrame::kLastFrame;
    udps::iProcessorDataOutput& output = host_.output();
    output.put_camera_frame(frame_);
    // The pipes own the frame now: nothing here writes it again, and the
    // loop holds an empty frame until the next frame start.
    frame_ = udps::CameraFrame::allocate_header_only(0, 0, 0);
    pixels_ = nullptr;
    pixels_due_ = false;
    lines_written_ = 0;
    events_ += blobs_.count();
    output.put_camera_blobs(blobs_.take(), shift_);
    ++frame_index_;
    host_.set_event_count(events_);
}

void SrmLoop::data(uint32_t word, bool upper_half, uint32_t previous) {
    if (blob_finder_ && (!blobs_between_lines_ || !in_line_)) {
        // A blob record is the aligned pair of units holding this one.
        if (!upper_half) {
            blob_upper_half_due_ = true;
        } else {
            blob(previous | (uint64_t{word} << 32));
            skip_next_unit_ = true;
        }
        return;
    }
    if (in_frame_ && in_line_ && top_crop_left_ == 0) pixel_word(word);
}

void SrmLoop::blob(uint64_t record) {
    const auto column = static_cast<uint32_t>(record & 0x7FF);
    const auto a = static_cast<uint32_t>((record >> 11) & 0xFFFFFF);
    const auto b = static_cast<uint32_t>((record >> 35) & 0xFFFFFF);
    if (column < crop_left_ || column >= width_ || top_crop_left_ != 0) return;
    float offset_y = 0.0f;
    float offset_x = 0.0f;
    if (sensor_ != nullptr) {
        offset_y = static_cast<float>(sensor_->calcBlob(b).first);
        offset_x = static_cast<float>(sensor_->calcBlob(a).first);
    }
    const float y = static_cast<float>(line_) + offset_y;
    const float x = static_cast<float>(column - crop_left_) + offset_x;
    blobs_.add(x, y);
}

void SrmLoop::pixel_word(uint32_t word) {
    if (!twelve_bit_packing_) {
        for (int byte = 0; byte < 4; ++byte) put_pixel((word >> (8 * byte)) & 0xFF);
        return;
    }
    group_[group_count_++] = word;
    if (group_count_ < 3) return;
    group_count_ = 0;
    uint16_t pixels[8];
    unpack_12bit_pixels(group_, pixels);
    for (uint16_t pixel : pixels) put_pixel(pixel);
}

void SrmLoop::put_pixel(uint32_t value) {
    if (left_crop_left_ > 0) {
        --left_crop_left_;
        return;
    }
    if (line_ >= frame_height_ || column_ >= frame_width_) return;
    if (pixels_ == nullptr && !pixels_ready()) return;
    const size_t at = size_t{line_} * frame_width_ + column_;
    if (sixteen_bit_) {
        const auto pixel = static_cast<uint16_t>(value);
        std::memcpy(pixels_ + 2 * at, &pixel, sizeof pixel);
    } else {
        pixels_[at] = static_cast<unsigned char>(value);
    }
    ++column_;
    ++events_;
    lines_written_ = line_ + 1;
}

void SrmLoop::note_written() {
    const size_t bytes_per_pixel = sixteen_bit_ ? 2 : 1;
    frame_->block.written_below(sizeof(udps::CameraFrameHeader) +
                                size_t{lines_written_} * frame_width_ * bytes_per_pixel);
}

} // namespace dp
