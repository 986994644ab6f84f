#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dp/iProcessingHost.h"
#include "zkTDC1.h"

namespace vocabulary {
class ClientWordBuffer;
class DLDCommonData;
} // namespace vocabulary
class IBytesConsumer;

namespace dp {

// The raw dump of the stream into the bulk data file.
struct RawDumpSettings {
    bool save_bulk = false;  // control:SaveBulk
    bool simulation = false; // control:Simulation
    int debug_level = 0;     // control:DebugLevel
    std::string path;        // TDC:BulkDataFile
};

// What the line correction file is written from.
struct LineCorrectionTable {
    uint16_t pixels_per_line = 0;
    // Two values per pixel, one per scan direction.
    bool both_way_scan = false;
    std::vector<double> values;
};

// The device as the older processing loops see it: beyond what every
// processing takes, the state they share with the device's other processing
// threads and with the client side. Everything is used on the loop's own
// thread.
class iLoopHost : public iProcessingHost {
public:
    // 0 for the device's own processing thread, 1 to 3 for further ones.
    virtual int processing_index() const = 0;
    // Flags, locks and the statistics block shared by the device's
    // processing threads.
    virtual vocabulary::DLDCommonData& common() = 0;
    // The layout of the words the client gets, with its flow flags.
    virtual const zk_tdc_format& output_format() const = 0;
    // The client's word buffer of the older interface.
    virtual vocabulary::ClientWordBuffer& client_words() = 0;
    // The optional consumer of the client's raw words; null when none.
    virtual IBytesConsumer* raw_word_consumer() = 0;
    // The client's word buffer is full: ends the measurement as "buffer
    // full" once. Never raises.
    virtual void buffer_full() = 0;
    virtual RawDumpSettings raw_dump_settings() const = 0;
    // Clears TDC flag bit 0 at the end of a measurement when the start set it.
    virtual void clear_tdc_flag0_if_kept_open() = 0;
    // The device's per-measurement event count.
    virtual void set_event_count(uint32_t count) = 0;
    virtual int pixel_trigger_mode() const = 0;
    virtual LineCorrectionTable line_correction_table() const = 0;
    // True once the processing is to end (the device is going); a wait for
    // the other processing threads gives up then.
    virtual bool stopping() const = 0;
};

} // namespace dp
