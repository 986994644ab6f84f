#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "device/DeviceParams.h"
#include "device/FlimScanner.h"

namespace vocabulary {
class ClientWordBuffer;
class DLDCommonData;
class EOMAcceptor;
class FlimCounters;
class MeasurementStatus;
class StartLedger;
class TotCorrectionTable;
class iCapabilities;
} // namespace vocabulary
class IBytesProducer;
class IConfiguration;
namespace udps {
class iProcessorDataOutput;
} // namespace udps
namespace cam {
class ICMOS;
}

namespace device {

class BufferFullSignalizer;

// The device as its data-processing thread sees it: what the processing
// reads of the device's set-up, where it reads the stream from and delivers
// to, and the few things it changes or reports back. The device is fully
// built while the thread runs; the thread ends before the device goes.
//
// Records handed out by reference are those fixed once the device is up;
// what client calls may change meanwhile is read through `with_params` or
// the copying accessors, which take the device lock.
class iProcessingDevice {
public:
    virtual ~iProcessingDevice() = default;

    // ------------------------------------------------------------- set-up
    virtual const IConfiguration& configuration() const = 0;
    virtual const TdcParams& tdc_params() const = 0;
    virtual const DevParams& dev_params() const = 0;
    virtual const DldParams& dld_params() const = 0;
    virtual const DeviceSettings& settings() const = 0;
    // The device's slot in the common data (0 to 3).
    virtual int device_index() const = 0;
    // control:dpType as read when the processing thread started.
    virtual int wanted_dp_type() const = 0;
    // What the firmware can do.
    virtual const vocabulary::iCapabilities& capabilities() const = 0;
    // Walk corrections of time-over-threshold pulses, reloaded at every start.
    virtual const vocabulary::TotCorrectionTable& tot_table() const = 0;

    // Runs `f` (tdc, dld, dev, settings) under the device lock and returns
    // its result, so that a processing takes a consistent copy of what
    // client calls may change.
    template <class F>
    auto with_params(F&& f) const {
        using Result =
            std::invoke_result_t<F&, const TdcParams&, const DldParams&, const DevParams&, const DeviceSettings&>;
        std::optional<Result> result;
        visit_params_locked([&](const TdcParams& tdc, const DldParams& dld, const DevParams& dev,
                                const DeviceSettings& settings) { result.emplace(f(tdc, dld, dev, settings)); });
        return std::move(*result);
    }
    using ParamsVisitor =
        std::function<void(const TdcParams&, const DldParams&, const DevParams&, const DeviceSettings&)>;
    // Calls `visit` once under the device lock.
    virtual void visit_params_locked(const ParamsVisitor& visit) const = 0;

    // Several iterations with keep-open: the processing clears TDC flag 0
    // when the measurement ends.
    virtual bool clears_tdc_flag0_at_end() const = 0;
    // Sets or clears TDC flag 0 and writes the flags word; false when the
    // write was refused (reported only).
    virtual bool set_tdc_flag0(bool on) = 0;

    // The FLIM pixel trigger mode in use and, for writing the line
    // correction file, a copy of the table with the values it holds.
    virtual int flim_pixel_trigger_mode() const = 0;
    struct LineCorrection {
        uint16_t pixels_per_line = 0;
        bool both_way_scan = false;
        std::vector<double> table;
    };
    virtual LineCorrection flim_line_correction() const = 0;
    // The scanner settings a measurement starts with (a copy: allocates).
    virtual vocabulary::FlimScanSettings flim_scan_settings() const = 0;

    // ------------------------------------------------------- data path
    // The byte pipe, or a producer that reports closed after shutdown or a
    // lost connection; fetched anew for every read.
    virtual IBytesProducer& current_producer() = 0;
    // True once the processing is to end: the device is going, or its
    // connection is lost.
    virtual bool processing_stopping() const = 0;
    // The pipe list the results go to.
    virtual udps::iProcessorDataOutput& pipes() = 0;
    // The event buffer of the older single-device interface.
    virtual vocabulary::ClientWordBuffer& client_words() = 0;
    // What the older processing loops share with the device's other
    // processing threads.
    virtual vocabulary::DLDCommonData& common_data() = 0;
    // The camera sensor; null without one.
    virtual cam::ICMOS* get_cmos() = 0;
    // The FPGA's status value, which the camera processing reports to the
    // used-memory pipes.
    virtual int fpga_status_info() = 0;

    // -------------------------------------------------------- reports
    // The data-processing thread's activation report, exactly one per thread.
    virtual void report_dp_activation(int processing) = 0;
    virtual void report_dp_activation_failure() = 0;
    // Where the end of a measurement is reported.
    virtual vocabulary::EOMAcceptor& control() = 0;
    // Where the starts lie in the stream.
    virtual vocabulary::StartLedger& start_ledger() = 0;
    // Stops the measurement when the client's buffer is full.
    virtual BufferFullSignalizer& buffer_full_signalizer() = 0;
    // Status bytes, channel counters and progress counters of the running
    // measurement.
    virtual vocabulary::MeasurementStatus& measurement_status() = 0;
    // The counters kept for zk_flim_get_counters.
    virtual vocabulary::FlimCounters& flim_counters() = 0;
    // Carries out a pending zero-master-reset request of the client: zeroes
    // `length` bytes at `buffer`.
    virtual void apply_zero_master_reset(void* buffer, size_t length) = 0;
};

} // namespace device
