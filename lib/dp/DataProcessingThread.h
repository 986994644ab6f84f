#pragma once

#include <pthread.h>

#include <optional>

#include "device/threads/iProcessingThread.h"

class CDLD;
class IBytesProducer;
class IConfiguration;

// Start routine of the data-processing thread (a POSIX thread); `device` is
// the device object (CDLD*). Returns null.
extern "C" void* dp_thread_entry(void* device);

namespace dp {

class EOMAcceptor;

// What the data processing takes from its device.
class iProcessingHost {
public:
    virtual ~iProcessingHost() = default;

    virtual const IConfiguration& configuration() const = 0;
    // Detector kind code (TDC 0 ... 2DDLDHR 10).
    virtual int device_type() const = 0;
    // Total bits of the input stream format (32 or 64; 0 when there is none).
    virtual unsigned input_total_bits() const = 0;
    // TDC:NewSigns: only code 0 ends a measurement.
    virtual bool new_signs() const = 0;
    // The reading side the loops read through; the device switches it to a
    // producer that reports "closed" when it shuts down or loses the
    // connection, so it is fetched anew for every read.
    virtual IBytesProducer& producer() = 0;
    virtual EOMAcceptor& end_of_measure_acceptor() = 0;
    // The activation report, exactly one of the two per thread: the number of
    // the processing that was set up, or a set-up that failed.
    virtual void report_activation(int processing) = 0;
    virtual void report_activation_failure() = 0;
};

// Processing numbers the loops report.
constexpr int kProcessingZero = 0;
constexpr int kProcessingOne = 1;
constexpr int kProcessingTwo = 2;

// The loops the thread can run.
enum class Loop {
    Unpacker32,        // data processing one, 32-bit words
    Unpacker64,        // data processing one, 64-bit words
    SecondGeneration,  // data processing 2
    Srm,
    Counter1,
    Dld2HR32,
    Dld2HR64,
    Zero,              // data processing zero
};

struct ProcessingChoice {
    Loop loop;
    // The number the loop reports once it is set up.
    int processing;
};

// The choice by control:dpType, detector kind and input word width, with the
// log lines it makes; none when no loop can run (a 2DDLDHR device whose
// input format is neither 32 nor 64 bits wide).
std::optional<ProcessingChoice> choose_processing(int dp_type, int device_type, unsigned total_bits);

// The thread's body: chooses a loop, reports the activation and runs the
// loop until its producer reports closed (-10). Reports exactly once, also
// when no loop can be set up or the set-up fails, so that the device never
// waits for ever. Raises nothing.
void run_data_processing(iProcessingHost& host);

// Owns the device's data-processing thread; joins it at the latest when
// destroyed. The owner must first make the thread's producer report closed.
class DataProcessingThread final : public iProcessingThread {
public:
    DataProcessingThread() = default;
    ~DataProcessingThread() override;
    DataProcessingThread(const DataProcessingThread&) = delete;
    DataProcessingThread& operator=(const DataProcessingThread&) = delete;

    // Starts dp_thread_entry with the device. error::System
    // "v2\MT[74]: not enough system resources" when no thread can be made.
    void start(CDLD& device) override;
    // Waits for the thread to end; nothing when none runs or when called on
    // the thread itself.
    void join() override;
    bool started() const override { return started_; }

private:
    pthread_t handle_{};
    bool started_ = false;
};

} // namespace dp
