#include "dp/srm/Counter1Loop.h"

#include <cstring>

#include "config/IConfiguration.h"
#include "core/Log1.h"
#include "dp/loops/iLoopHost.h"
#include "udps/EventRecords.h"
#include "udps/iProcessorDataOutput.h"
#include "vocabulary/DLDCommonData.h"
#include "vocabulary/SharedKeys.h"
#include "vocabulary/StreamSigns.h"

namespace dp {

Counter1Loop::Counter1Loop(iLoopHost& host)
    : host_(host),
      wide_(host.input_total_bits() == 64),
      sixteen_bit_protocol_(host.configuration().get_int(shared_keys::kCounter1Protocol, 0) != 0),
      // Both word widths are read in whole 64-bit units.
      reader_(kBlockBytes, 8),
      signs_(host.new_signs() ? stream_sign::kFirst<uint32_t> : 0xFFFFFFFFu),
      cycle_(host) {
    const RawDumpSettings settings = host.raw_dump_settings();
    if (dumps_raw_blocks(settings, false))
        dump_.emplace(settings.path, wide_ ? RawDumpFormat::Pairs32 : RawDumpFormat::Words32);
}

void Counter1Loop::run() {
    log1().log_ii("data processing zero for Counter1\n");
    for (;;) {
        const BlockReader::Result result = reader_.read(host_.producer());
        if (result == BlockReader::Result::Closed) return;
        if (result == BlockReader::Result::Empty) continue;
        if (dump_) dump_->append(reader_.data(), reader_.size());
        unsigned char* block = reader_.data();
        // Blocks hold whole 64-bit units, so the halves of a 64-bit word are
        // told apart by their place in the block.
        for (size_t at = 0; at + 4 <= reader_.size(); at += 4) unit(block + at, wide_ && (at & 4) != 0);
    }
}

void Counter1Loop::unit(unsigned char* at, bool upper_half) {
    uint32_t word;
    std::memcpy(&word, at, sizeof word);

    const UnitSigns::Unit step = signs_.step(at, word, upper_half);
    switch (step.kind) {
    case UnitSigns::Kind::Done:
    case UnitSigns::Kind::Tagged: return;
    case UnitSigns::Kind::CaptureEnded: end_measure(); return;
    case UnitSigns::Kind::Sign: sign(step.value); return;
    case UnitSigns::Kind::Data: break;
    }
    if (!sixteen_bit_protocol_) {
        ++time_index_;
        if (word != 0) counts(word, 8, 8 * time_index_);
        return;
    }
    time_index_ += word >> 16;
    if ((word & 0xFFFF) != 0) counts(word & 0xFFFF, 4, 4 * time_index_);
    ++time_index_;
}

void Counter1Loop::sign(uint32_t code) {
    switch (code) {
    case stream_sign::kStartMeasure:
        if (cycle_.start()) {
            // Counts before the start sign are not this measurement's.
            DLDCommonData& common = host_.common();
            pthread_mutex_lock(&common.mutexes[0]);
            common.statistics.words[0] = 0;
            pthread_mutex_unlock(&common.mutexes[0]);
            total_ = 0;
            time_index_ = 0;
        }
        break;
    case stream_sign::kStatBegin:
        cycle_.start();
        signs_.start_capture();
        break;
    case stream_sign::kEndOfMeasure: end_measure(); break;
    default: break;
    }
}

void Counter1Loop::counts(uint32_t nibbles, int channels, uint64_t time_base) {
    iProcessorDataOutput& output = host_.output();
    for (int channel = 0; channel < channels; ++channel) {
        const uint32_t count = (nibbles >> (4 * channel)) & 0xF;
        udps::TdcEventRecord event{};
        event.time_data = time_base + static_cast<uint64_t>(channel);
        for (uint32_t n = 0; n < count; ++n) output.put_tdc_event(event);
        total_ += count;
    }
}

void Counter1Loop::end_measure() {
    if (!cycle_.end()) return;
    // A client's start zeroes the block under the measurement-end lock, so
    // the counts go in under it too, once per measurement rather than per
    // count. They are added: a measurement that began at its statistics
    // block kept the word as the client's start left it.
    DLDCommonData& common = host_.common();
    pthread_mutex_lock(&common.mutexes[0]);
    common.statistics.words[0] += total_;
    pthread_mutex_unlock(&common.mutexes[0]);
    total_ = 0;
    cycle_.hand_over_and_report();
}

} // namespace dp
