#include "dp/srm/Counter1Loop.h"

#include <cstring>

#include "config/IConfiguration.h"
#include "core/Log1.h"
#include "dp/loops/ReadBlocks.h"
#include "dp/loops/iLoopHost.h"
#include "udps/EventRecords.h"
#include "udps/iProcessorDataOutput.h"
#include "vocabulary/shared/DLDCommonData.h"
#include "vocabulary/words/SharedKeys.h"
#include "vocabulary/words/StreamSigns.h"

namespace dp {

Counter1Loop::Counter1Loop(iLoopHost& host)
    : host_(host),
      wide_(host.input_total_bits() == 64),
      sixteen_bit_protocol_(host.configuration().get_int(vocabulary::shared_keys::kCounter1Protocol, 0) != 0),
      // Both word widths are read in whole 64-bit units.
      reader_(kBlockBytes, 8, host.start_gate()),
      signs_(host.new_signs() ? vocabulary::stream_sign::kFirst<uint32_t> : 0xFFFFFFFFu),
      cycle_(host) {
    const RawDumpSettings settings = host.raw_dump_settings();
    if (dumps_raw_blocks(settings, false))
        dump_.emplace(settings.path, wide_ ? RawDumpFormat::Pairs32 : RawDumpFormat::Words32);
}

void Counter1Loop::run() {
    log1().log_ii("data processing zero for Counter1\n");
    read_blocks(host_, reader_, *this);
}

void Counter1Loop::block(BlockReader& reader) {
    if (dump_) dump_->append(reader.data(), reader.size());
    unsigned char* block = reader.data();
    for (size_t at = 0; at + 4 <= reader.size(); at += 4)
        if (!unit(block, at)) break;
}

size_t Counter1Loop::word_end(size_t offset) const { return wide_ ? (offset + 8) & ~size_t{7} : offset + 4; }

bool Counter1Loop::unit(unsigned char* block, size_t offset) {
    unsigned char* at = block + offset;
    uint32_t word;
    std::memcpy(&word, at, sizeof word);
    // Blocks hold whole 64-bit units, so the halves of a 64-bit word are
    // told apart by their place in the block.
    const bool upper_half = wide_ && (offset & 4) != 0;

    const UnitSigns::Unit step = signs_.step(at, word, upper_half);
    switch (step.kind) {
    case UnitSigns::Kind::Done:
    case UnitSigns::Kind::Tagged: return true;
    case UnitSigns::Kind::CaptureEnded:
        reader_.goes_on_after(static_cast<int64_t>(word_end(offset)));
        end_measure();
        return !reader_.over();
    case UnitSigns::Kind::Sign:
        if (step.value == vocabulary::stream_sign::kEndOfMeasure)
            reader_.goes_on_after(static_cast<int64_t>(word_end(offset)));
        sign(step.value);
        return !reader_.over();
    case UnitSigns::Kind::Data: break;
    }
    if (!sixteen_bit_protocol_) {
        ++time_index_;
        if (word != 0) counts(word, 8, 8 * time_index_);
        return true;
    }
    time_index_ += word >> 16;
    if ((word & 0xFFFF) != 0) counts(word & 0xFFFF, 4, 4 * time_index_);
    ++time_index_;
    return true;
}

void Counter1Loop::end_start(BlockReader& reader) {
    // In a 32-bit stream the reader may hold a whole word still waiting for
    // the second half of its read unit: it is the stream's last.
    if (!wide_)
        for (size_t at = 0; at + 4 <= reader.held(); at += 4) unit(reader.data(), at);
    end_measure(true);
    // The next start's stream begins anew.
    signs_.forget();
    time_index_ = 0;
    total_ = 0;
}

void Counter1Loop::sign(uint32_t code) {
    switch (code) {
    case vocabulary::stream_sign::kStartMeasure:
        if (cycle_.start()) {
            clear_count();
            // Counts before the start sign are not this measurement's.
            total_ = 0;
            time_index_ = 0;
        }
        break;
    case vocabulary::stream_sign::kStatBegin:
        // A measurement that begins at its statistics block keeps the
        // counts since the last end, but not the last measurement's count.
        if (cycle_.start()) clear_count();
        signs_.start_capture();
        break;
    case vocabulary::stream_sign::kEndOfMeasure: end_measure(); break;
    default: break;
    }
}

void Counter1Loop::clear_count() {
    vocabulary::DLDCommonData& common = host_.common();
    pthread_mutex_lock(&common.mutexes[0]);
    common.statistics.words[0] = 0;
    pthread_mutex_unlock(&common.mutexes[0]);
}

void Counter1Loop::counts(uint32_t nibbles, int channels, uint64_t time_base) {
    udps::iProcessorDataOutput& output = host_.output();
    for (int channel = 0; channel < channels; ++channel) {
        const uint32_t count = (nibbles >> (4 * channel)) & 0xF;
        udps::TdcEventRecord event{};
        event.time_data = time_base + static_cast<uint64_t>(channel);
        for (uint32_t n = 0; n < count; ++n) output.put_tdc_event(event);
        total_ += count;
    }
}

void Counter1Loop::end_measure(bool at_stop) {
    if (!cycle_.end(at_stop)) return;
    // A client's start zeroes the block under the measurement-end lock, so
    // the counts go in under it too, once per measurement rather than per
    // count, onto the 0 the measurement's start left.
    vocabulary::DLDCommonData& common = host_.common();
    pthread_mutex_lock(&common.mutexes[0]);
    common.statistics.words[0] += total_;
    pthread_mutex_unlock(&common.mutexes[0]);
    total_ = 0;
    cycle_.hand_over_and_report();
}

} // namespace dp
