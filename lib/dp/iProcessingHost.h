#pragma once

#include "dp/chain/ChainSettings.h"
#include "vocabulary/contracts/EOMAcceptor.h"
#include "vocabulary/contracts/iFpgaCapabilities.h"
#include "zkTDC1.h"

class IBytesProducer;
class IConfiguration;
namespace udps {
class iProcessorDataOutput;
} // namespace udps

namespace dp {

class iDelayLineSource;
class iLoopHost;
class iSrmDevice;
class iZeroHost;
class StartGate;

// What a host offers beyond iProcessingHost, each side null when it has none.
// The loops that need a side run only where it is offered.
struct HostInterfaces {
    // The older loops' side: state shared with the device's other threads.
    iLoopHost* loop = nullptr;
    // Data processing zero and 2.
    iZeroHost* zero = nullptr;
    // The camera loop's sensor and device status.
    iSrmDevice* camera = nullptr;
    // The 2DDLDHR loop's delay-line set-up.
    iDelayLineSource* delay_line = nullptr;
};

// What the data processing takes from its device. Everything but the
// producer is read while the device still waits for the activation report;
// afterwards client calls may change the device (a FLIM set-up changes its
// kind).
class iProcessingHost {
public:
    virtual ~iProcessingHost() = default;

    virtual const IConfiguration& configuration() const = 0;
    // control:dpType, the processing asked for; a host without a device
    // behind it reads its configuration.
    virtual int wanted_processing() const;
    // Detector kind code (TDC 0 ... 2DDLDHR 10).
    virtual int device_type() const = 0;
    // device:dev_class.
    virtual int device_class() const = 0;
    // The layout of the words the FPGA streams; total bits 0 when none.
    virtual const zk_tdc_format& input_format() const = 0;
    unsigned input_total_bits() const { return input_format().total_bits; }
    // TDC:NewSigns: only code 0 ends a measurement.
    virtual bool new_signs() const = 0;
    // DLD:SD_Format.
    virtual int sd_format() const = 0;
    // What the firmware can do (SD type, control-sign table).
    virtual const vocabulary::iCapabilities& capabilities() const = 0;
    // The reading side the loops read through; the device switches it to a
    // producer that reports "closed" when it shuts down or loses the
    // connection, so it is fetched anew for every read.
    virtual IBytesProducer& producer() = 0;
    // The device's pipe list.
    virtual udps::iProcessorDataOutput& output() = 0;
    virtual vocabulary::EOMAcceptor& end_of_measure_acceptor() = 0;
    // What data processing one builds its chain from. A host without a
    // device behind it offers its kind and input format with every other
    // setting at its default.
    virtual ChainSettings chain_settings() const {
        ChainSettings settings;
        settings.device_type = device_type();
        settings.format = input_format();
        return settings;
    }
    // The activation report, exactly one of the two per thread: the number of
    // the processing that was set up, or a set-up that failed.
    virtual void report_activation(int processing) = 0;
    virtual void report_activation_failure() = 0;
    // The sides the host offers; an older loop whose side is missing is not
    // set up.
    virtual HostInterfaces interfaces() = 0;
    // The gate that cuts the stream into starts, when the host has one: its
    // producer() and end_of_measure_acceptor() are then that gate. Loops
    // tell it where their words lie and stop a block at a start's last end.
    virtual StartGate* start_gate() { return nullptr; }
};

} // namespace dp
