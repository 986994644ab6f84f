#include "dp/DataProcessingThread.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "core/Exception.h"
#include "core/Log1.h"
#include "core/errors.h"
#include "core/mt.h"
#include "config/IConfiguration.h"
#include "core/pipes/BytesPipe.h"
#include "device/CDLD.h"
#include "device/threads/ControlThread.h"
#include "device/DeviceParams.h"
#include "device/threads/EOMAcceptor.h"

namespace dp {

namespace {

// The read waits practically without limit instead of polling.
constexpr unsigned kReadTimeoutMs = 0x7fffffff;
constexpr size_t kBuffer32 = 0x40000;
constexpr size_t kBuffer64 = 0x80000;

// Statistics words that follow a StatBegin sign.
constexpr int kStatisticsWords = 64;

// What a control sign does to the scan of the word stream.
struct SignAction {
    bool ends_measurement = false;
    // Words after the sign that are payload, not signs.
    int payload_words = 0;
};

using SignTable = std::array<SignAction, 16>;

// The control signs by detector kind, as far as the scan needs them: the
// measurement end and the payload words that must not be taken for signs.
SignTable make_sign_table(int device_type, bool new_signs) {
    SignTable table{};
    table[0].ends_measurement = true;
    table[11].payload_words = kStatisticsWords;
    if (device_type == kDevTypeFLIM) {
        // Pixel and line marks carry their timing word.
        for (int code = 6; code <= 9; ++code) table[code].payload_words = 1;
        return table;
    }
    table[15].ends_measurement = !new_signs;
    // SRM firmware sends no subdevice numbers.
    if (device_type != kDevTypeSRM) table[2].payload_words = 1;
    return table;
}

// Finds the measurement ends in the word stream and hands each one to the
// control thread, so that measurements end for the client while the events
// themselves are still dropped.
template <class Word>
class EndSignScanner {
public:
    EndSignScanner(const SignTable& table, EOMAcceptor& eom) : table_(table), eom_(eom) {}

    void scan(const unsigned char* bytes, size_t words) {
        for (size_t i = 0; i < words; ++i) {
            Word word;
            std::memcpy(&word, bytes + i * sizeof(Word), sizeof(Word));
            if (payload_left_ > 0) {
                --payload_left_;
                continue;
            }
            if (word < kFirstSign) continue;
            const SignAction& action = table_[static_cast<size_t>(word & 0xF)];
            payload_left_ = action.payload_words;
            if (action.ends_measurement) eom_.end_of_measure();
        }
    }

private:
    static constexpr Word kFirstSign = static_cast<Word>(~Word{0}) - 0xF;

    const SignTable& table_;
    EOMAcceptor& eom_;
    int payload_left_ = 0;
};

// Reads the stream in whole words until the producer reports closed; an
// incomplete trailing word waits at the start of the buffer for the next
// read.
template <class Word>
void read_until_closed(iProcessingHost& host, const SignTable& table) {
    std::vector<unsigned char> buffer(sizeof(Word) == 8 ? kBuffer64 : kBuffer32);
    EndSignScanner<Word> scanner(table, host.end_of_measure_acceptor());
    size_t held = 0;
    for (;;) {
        const int result = host.producer().read(buffer.data() + held, buffer.size() - held, kReadTimeoutMs);
        if (result == -10) return;
        if (result == -17) continue;
        if (result < 0) {
            // An aborted pipe or a failed wait gives no data until the device
            // closes the stream; do not spin meanwhile.
            sleep_ms(1);
            continue;
        }
        held += static_cast<size_t>(result);
        const size_t words = held / sizeof(Word);
        scanner.scan(buffer.data(), words);
        const size_t used = words * sizeof(Word);
        held -= used;
        if (held != 0) std::memmove(buffer.data(), buffer.data() + used, held);
    }
}

// What the loop needs of the device, taken while the device constructor
// still waits for the activation report: afterwards client calls may change
// the device (a FLIM set-up changes its kind).
struct LoopSetup {
    SignTable table;
    bool wide;
};

LoopSetup make_loop_setup(iProcessingHost& host, const ProcessingChoice& choice) {
    bool wide = host.input_total_bits() == 64;
    if (choice.loop == Loop::Unpacker32 || choice.loop == Loop::Dld2HR32) wide = false;
    if (choice.loop == Loop::Unpacker64 || choice.loop == Loop::Dld2HR64) wide = true;
    return LoopSetup{make_sign_table(host.device_type(), host.new_signs()), wide};
}

// The loop every processing runs until its own event handling exists: it
// drains the byte pipe, drops the events and ends measurements at their end
// signs.
void run_loop(iProcessingHost& host, const LoopSetup& setup) {
    if (setup.wide) {
        read_until_closed<uint64_t>(host, setup.table);
    } else {
        read_until_closed<uint32_t>(host, setup.table);
    }
}

// Makes sure the device hears from the thread exactly once, whichever way
// the set-up ends.
class ActivationReport {
public:
    explicit ActivationReport(iProcessingHost& host) : host_(host) {}
    ~ActivationReport() {
        if (!reported_) host_.report_activation_failure();
    }
    ActivationReport(const ActivationReport&) = delete;
    ActivationReport& operator=(const ActivationReport&) = delete;

    void activated(int processing) {
        reported_ = true;
        host_.report_activation(processing);
    }

private:
    iProcessingHost& host_;
    bool reported_ = false;
};

// Data processing one for the word width, or none when the width does not
// allow it.
std::optional<ProcessingChoice> choose_processing_one(unsigned total_bits) {
    if (total_bits == 32) return ProcessingChoice{Loop::Unpacker32, kProcessingOne};
    if (total_bits == 64) return ProcessingChoice{Loop::Unpacker64, kProcessingOne};
    log1().log_ee("total bit length is not 64 nor 32\n");
    log1().log_ii("dp::InitError with unknown reason\n");
    log1().log_ii("could not activate data processing one\n");
    return std::nullopt;
}

} // namespace

std::optional<ProcessingChoice> choose_processing(int dp_type, int device_type, unsigned total_bits) {
    if (dp_type == kProcessingOne) {
        if (auto one = choose_processing_one(total_bits)) return one;
    }
    switch (device_type) {
    case kDevType2DDLD:
    case kDevType8SDLD:
    case kDevType4QDLD:
        if (dp_type == kProcessingTwo) {
            log1().log_ii("data processing 2 activated\n");
            return ProcessingChoice{Loop::SecondGeneration, kProcessingTwo};
        }
        break;
    case kDevTypeSRM:
        return ProcessingChoice{Loop::Srm, kProcessingZero};
    case kDevTypeCounter1:
        return ProcessingChoice{Loop::Counter1, kProcessingZero};
    case kDevType2DDLDHR:
        if (total_bits == 64) return ProcessingChoice{Loop::Dld2HR64, kProcessingZero};
        if (total_bits == 32) return ProcessingChoice{Loop::Dld2HR32, kProcessingZero};
        log1().log_ee("total bit length is not 64 nor 32\n");
        return std::nullopt;
    default:
        break;
    }
    log1().log_ii("data processing zero activated\n");
    return ProcessingChoice{Loop::Zero, kProcessingZero};
}

void run_data_processing(iProcessingHost& host) {
    try {
        std::optional<LoopSetup> setup;
        {
            ActivationReport report(host);
            const auto choice = choose_processing(host.configuration().get_int("control:dpType", 0),
                                                  host.device_type(), host.input_total_bits());
            if (!choice) return;
            setup = make_loop_setup(host, *choice);
            report.activated(choice->processing);
        }
        run_loop(host, *setup);
    } catch (const Exception& e) {
        log1().log_ee("data processing: %s\n", e.what());
    } catch (const std::exception& e) {
        log1().log_ee("data processing: %s\n", e.what());
    } catch (...) {
        log1().log_ee("data processing: unknown failure\n");
    }
}

namespace {

// The device object as the data processing sees it.
class DeviceHost final : public iProcessingHost {
public:
    explicit DeviceHost(CDLD& device) : device_(device) {}

    const IConfiguration& configuration() const override { return device_.configuration(); }
    int device_type() const override { return device_.dev_params().device_type; }
    unsigned input_total_bits() const override { return device_.tdc_params().input_format.total_bits; }
    bool new_signs() const override { return device_.tdc_params().new_signs; }
    IBytesProducer& producer() override { return device_.current_producer(); }
    EOMAcceptor& end_of_measure_acceptor() override { return device_.control(); }
    void report_activation(int processing) override { device_.report_dp_activation(processing); }
    void report_activation_failure() override { device_.report_dp_activation_failure(); }

private:
    CDLD& device_;
};

} // namespace

DataProcessingThread::~DataProcessingThread() { join(); }

void DataProcessingThread::start(CDLD& device) {
    if (started_ || pthread_create(&handle_, nullptr, &dp_thread_entry, &device) != 0)
        throw error::System("v2\\MT[74]: not enough system resources");
    started_ = true;
}

void DataProcessingThread::join() {
    if (!started_ || pthread_equal(handle_, pthread_self()) != 0) return;
    pthread_join(handle_, nullptr);
    started_ = false;
}

} // namespace dp

std::unique_ptr<iProcessingThread> make_processing_thread() { return std::make_unique<dp::DataProcessingThread>(); }

extern "C" void* dp_thread_entry(void* device) {
    dp::DeviceHost host(*static_cast<CDLD*>(device));
    dp::run_data_processing(host);
    return nullptr;
}
