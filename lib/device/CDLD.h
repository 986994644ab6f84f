#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/mt.h"
#include "core/pipes/BytesPipe.h"
#include "device/ClientWordBuffer.h"
#include "device/DeferredSettings.h"
#include "device/DeviceParams.h"
#include "device/DevicePipes.h"
#include "device/FlimCounters.h"
#include "device/FlimScanner.h"
#include "device/MeasurementStatus.h"
#include "device/plinth/PlinthConfigViews.h"
#include "device/plinth/PlinthViews.h"
#include "device/iCmosBlobConfig.h"
#include "device/iDLD.h"
#include "device/fpga/iFpgaErrorAcceptor.h"
#include "device/ProcessingFactories.h"
#include "device/threads/iProcessingThread.h"

class BufferFullSignalizer;
class CFPGA;
class CI2C;
class CbfThread;
class ControlThread;
class DLDCommonData;
class FpgaReader;
class IConfiguration;
class IICAdapterForExternal;
class Pipe3;
class iConnectionLostListener;
class iControlRunningIdle;
class iDLDStateControl;
class iGpx;
class iPlinthLoader;
class iTransformation;

namespace Fpga_ {
class Capabilities;
class iCapabilities;
} // namespace Fpga_

namespace device {
class TotCorrectionTable;
}

// The device object: one per open detector. Its constructor brings the whole
// device up from the configuration (hardware access, EEPROM records,
// capabilities, GPX, camera sensor, I2C, stream format, byte pipe, the four
// acquisition threads, the outside library) and returns a running device or
// raises the library error that stopped it; whatever was started by then is
// stopped again in the destructor's order. The destructor stops the threads
// and releases everything.
//
// Threads: the FPGA reader, the callback thread, the control thread and the
// data-processing thread, started in this order. The facade calls iDLD on
// client threads, the reader reports a failed read through
// iFpgaErrorAcceptor, plinth1 calls the three views from its own threads and
// the camera exports come through iCmosBlobConfig.
class CDLD final : public iFpgaErrorAcceptor,
                   public iDLD,
                   public plinth::iConfigRAdj,
                   public plinth::iConfigRWValues,
                   public plinth::iConfigChannels,
                   public iCmosBlobConfig {
public:
    // Opens the FPGA of a real device: (class number, device serial, FPGA
    // init text). Raises the transport binding's errors.
    using FpgaOpener = std::function<std::shared_ptr<CFPGA>(unsigned class_number, const std::string& serial,
                                                            const std::string& init)>;

    // The reading side the data processing sees before the byte pipe exists
    // and after it has been taken away: nothing buffered, every read closed.
    class NotInitializedPipe final : public IBytesProducer {
    public:
        uint64_t available() override { return 0; }
        int read(void*, size_t, unsigned) override { return -10; }
    };

    // `config` may be changed by the EEPROM merge. `device_index` is the
    // device's slot in the common data (0 to 3; the facade passes 0).
    // `factories` make the processing thread and the transformation.
    CDLD(IConfiguration& config, DLDCommonData& common, iDLDStateControl& state, DevicePipes pipes, int device_index,
         ProcessingFactories factories);
    // The same, with the FPGA of a real device opened by `open_fpga` in place
    // of the transport module binding.
    CDLD(IConfiguration& config, DLDCommonData& common, iDLDStateControl& state, DevicePipes pipes, int device_index,
         ProcessingFactories factories, FpgaOpener open_fpga);
    ~CDLD() override;

    // ------------------------------------------------------ iFpgaErrorAcceptor
    // On the FPGA reader thread after a failed read: the facade switches to
    // its placeholder device, the byte pipe is closed and taken away from the
    // data processing, the pipe list learns of the loss and the completion
    // callback receives -90. Returns what a connection-lost listener answers
    // (0 without one).
    int fpga_error(int code) override;

    // -------------------------------------------------------------------- iDLD
    int get_format(zk_tdc_format* format) override;
    void get_state_values(int* counter, int* state) override;
    int set_complete_callback(void* priv, zk_complete_callback_t callback) override;
    int start_measure(uint32_t milliseconds) override;
    int interrupt() override;
    int get_binsize(double* binsize) override;
    int is_idle() override;
    statistics_t* get_common_block() override;
    CI2C* get_i2c() override;
    cam::ICMOS* get_cmos() override;
    int set_epot(unsigned index, unsigned number, unsigned value) override;
    int set_flim_scanner(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4, int weight,
                         const double* table) override;
    int set_flim_scanner_ex(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4, int weight,
                            const double* table, int flags) override;
    int get_hardware_size(zk_dld_hardware_size_t* size) override;
    int get_roi(zk_dld_roi_t* roi) override;
    int set_roi(const zk_dld_roi_t& roi) override;
    int get_hardware_binning(zk3du_t* binning) override;
    int set_hardware_binning(const zk3du_t& binning) override;
    void set_connection_lost_listener(iConnectionLostListener* listener) override;
    int get_property2() override;
    int set_corrections(const std::vector<int>& shifts, const std::vector<uint8_t>* channel_masks) override;
    int get_corrections(std::vector<int>& shifts) override;
    int set_common_shift(int shift) override;
    int set_modulo(unsigned modulo) override;
    int get_auto_start_period(int* start_period, int* modulo) override;
    int get_tag_period(int* period) override;
    int get_modulo(unsigned* start_period, unsigned* modulo) override;
    bool set_iteration_number(uint16_t count) override;
    int set_output_buffer(void* buffer, int size) override;
    int set_blob(const std::string& name) override;
    std::string get_blob() override;
    void zero_master_reset_counter() override;
    int set_pulse_id(uint8_t to_stream, int latency) override;
    void flim_get_counters(zk_flim_counters_t* counters) override;
    bool set_start_sim_params(unsigned count, unsigned period, unsigned delay, int train_count, int train_period,
                              int mask) override;
    void get_start_sim_params(int* count, int* period, int* delay, int* train_count, int* train_period,
                              int* mask) override;

    // ---------------------------------------------------------- plinth views
    void set_r_adj0(int value, plinth::iResult& result) override;
    void set_r_adj1(int value, plinth::iResult& result) override;
    void set_rdn1_start(int value, plinth::iResult& result) override;
    void set_rdn1_stop(int value, plinth::iResult& result) override;
    void set_rdn2_start(int value, plinth::iResult& result) override;
    void set_rdn2_stop(int value, plinth::iResult& result) override;
    void set_wrn1_start(int value, plinth::iResult& result) override;
    void set_wrn1_stop(int value, plinth::iResult& result) override;
    void set_wrn2_start(int value, plinth::iResult& result) override;
    void set_wrn2_stop(int value, plinth::iResult& result) override;
    int channel_count() override;
    void set_common_shift(int value, plinth::iResult& result) override;
    void get_common_shift(plinth::iResult& result) override;
    void set_channel_shift(unsigned index, int value, plinth::iResult& result) override;
    void get_channel_shift(unsigned index, plinth::iResult& result) override;
    void get_channel_mask_bit(unsigned bit, plinth::iResult& result) override;
    void set_channel_mask_bit(unsigned bit, plinth::iResult& result) override;
    void clear_channel_mask_bit(unsigned bit, plinth::iResult& result) override;

    // ------------------------------------------------------- iCmosBlobConfig
    void set_cmos_params(const zk_CmosSmootherParameters& params) override;
    void set_blob_params(const zk_BlobParameters& params) override;
    void set_exposure(unsigned exposure, unsigned frames) override;

    // ------------------------------------------------------------ callbacks
    // Event callback installed in the CFPGA (context: the device object):
    // event 4 tells the control thread that an acquisition ended.
    static void fpga_cbf(void* context, int event);
    // The completion callback until the client sets one: it only formats the
    // reason's text.
    static void end_reason_text(void* priv, int reason);

    // ------------------------------------------------- for the processing
    const IConfiguration& configuration() const { return config_; }
    const TdcParams& tdc_params() const { return tdc_; }
    const DevParams& dev_params() const { return dev_; }
    const DldParams& dld_params() const { return dld_; }
    const DeviceSettings& settings() const { return settings_; }
    int device_index() const { return device_index_; }
    // control:dpType as read when the processing thread started.
    int wanted_dp_type() const { return wanted_dp_type_; }
    // The device kind, which a FLIM set-up changes while other threads look.
    int device_type() const;
    // What the data processing reads: the byte pipe, or the
    // NotInitializedPipe after shutdown or a lost connection.
    IBytesProducer& current_producer() { return *producer_.load(); }
    // Walk corrections of time-over-threshold pulses, reloaded at every
    // start; made before the processing starts.
    const device::TotCorrectionTable& tot_table() const { return *tot_table_; }
    // The control thread: end-of-measurement notices, starts and stops.
    iControlRunningIdle& control();
    BufferFullSignalizer& buffer_full_signalizer();
    // The data-processing thread's activation report.
    void report_dp_activation(int processing);
    void report_dp_activation_failure();
    bool connection_lost() const { return connection_lost_.load(); }
    // The coordinate transformation of the older processing loops; set
    // before the processing starts.
    iTransformation& transformation() const { return *transformation_; }
    // Where the processing delivers its results: the pipe list.
    iProcessorDataOutput& pipes() { return pipes_.output(); }
    // What the firmware can do; set before the processing starts.
    const Fpga_::iCapabilities& capabilities() const;
    // The FPGA's status value (for USB 3 devices the packets the last read
    // found waiting), which the camera processing reports to the used-memory
    // pipes.
    int fpga_status_info();

    // One bit of the TDC flags word, then the word to the FPGA: flag 0 the
    // multi-iteration keep-open bit, flag 3 the internal GPX start (cleared
    // for an external start), flag 4 the chrono stack (left alone on a
    // Counter1 device). False when the write was refused (reported only).
    bool set_tdc_flag0(bool on);
    bool set_tdc_flag3(bool external_start);
    bool set_tdc_flag4(bool on);
    uint16_t tdc_flags() const;

    // Carries out a zero-master-reset request of the client: when one is
    // pending, clears it and zeroes `length` bytes of the processing's
    // master-reset counters.
    void apply_zero_master_reset(void* buffer, size_t length);

    // Status bytes, channel counters and progress counters of the running
    // measurement.
    MeasurementStatus& measurement_status() { return status_; }

    // Event buffer of the older single-device interface: start, size,
    // capacity in words and write index.
    using OutputBuffer = ClientWordBuffer::State;
    OutputBuffer output_buffer() const { return client_words_.state(); }
    ClientWordBuffer& client_words() { return client_words_; }

    // What the older processing loops share with the device's other
    // processing threads.
    DLDCommonData& common_data() { return common_; }
    // Several iterations with keep-open: a start sets TDC flag bit 0 so the
    // device stays open across them, and the processing clears it when the
    // measurement ends.
    bool clears_tdc_flag0_at_end() const;
    // The FLIM pixel trigger mode in use and, for writing the line
    // correction file, a copy of the table with the values it holds.
    int flim_pixel_trigger_mode() const;
    struct LineCorrection {
        uint16_t pixels_per_line = 0;
        bool both_way_scan = false;
        std::vector<double> table;
    };
    LineCorrection flim_line_correction() const;
    // Runs `f` (tdc, dld, dev, settings) under the device lock, so that a
    // processing takes a consistent copy of what client calls may change.
    template <class F>
    auto with_params(F&& f) const {
        return deferred_settings_.locked([&] { return f(tdc_, dld_, dev_, settings_); });
    }
    // The scanner settings a measurement starts with (a copy: allocates),
    // and the counters the processing keeps for zk_flim_get_counters.
    FlimScanSettings flim_scan_settings() const;
    FlimCounters& flim_counters() { return flim_counters_; }
    // True once the processing is to end: the device is going, or its
    // connection is lost.
    bool processing_stopping() const { return producer_.load() == &not_initialized_pipe_; }

private:
    struct CompletionCallback {
        zk_complete_callback_t function;
        void* priv;
    };

    // Automatic start period and modulo; not valid without a start divider.
    struct AutoStartPeriod {
        bool valid = false;
        int period = 0;
        int modulo = 0;
    };

    void construct();
    // Merges the EEPROM's configuration records when `eeprom_configuration`.
    void open_real_fpga(bool eeprom_configuration);
    void open_simulated_device();
    void set_up_real_device();
    void check_stream_support() const;
    void set_up_i2c();
    bool write_sim_start_params(const SimStartParams& params);
    void start_threads();
    void wait_for_dp_activation();
    // Stops the threads in shutdown order and releases everything; safe on a
    // partly built device.
    void shutdown();
    void release_callback_thread();

    // Run by the FPGA reader at the beginning of every measurement.
    void prepare_measurement(int value);
    // Steps of start_measure after the checks.
    void reset_measurement_status();
    void reapply_settings();
    bool write_tdc_flag(uint16_t bit, bool on);

    // Parts of client operations that run under the device lock.
    double binsize_locked();
    // Checks the ROI against the binning, then stores it and its blocks.
    void store_roi(const zk_dld_roi_t& roi);
    AutoStartPeriod auto_start_period_locked(uint32_t counter, uint32_t timer) const;
    void call_completion_callback(int code);
    int write_channel_corrections();
    bool on_own_callback_thread() const;

    // Outside collaborators.
    IConfiguration& config_;
    DLDCommonData& common_;
    iDLDStateControl& state_;
    const DevicePipes pipes_;
    const int device_index_;
    FpgaOpener open_fpga_;
    const ProcessingFactories factories_;

    // Hardware.
    std::shared_ptr<CI2C> i2c_;
    std::shared_ptr<iGpx> gpx_;
    std::shared_ptr<cam::ICMOS> cmos_;
    std::shared_ptr<CFPGA> fpga_;
    std::unique_ptr<Fpga_::Capabilities> capabilities_;

    // Threads. The callback thread is held by pointer so that a client that
    // closes the device from its completion callback does not destroy the
    // thread it is running on.
    std::unique_ptr<CbfThread> cbf_;
    std::unique_ptr<ControlThread> control_;
    std::shared_ptr<FpgaReader> reader_;
    std::unique_ptr<iProcessingThread> dp_thread_;

    // Byte pipe. After a lost connection it is closed but kept until the
    // device goes, since the data processing may still hold it.
    std::unique_ptr<Pipe3> pipe_;
    NotInitializedPipe not_initialized_pipe_;
    std::atomic<IBytesProducer*> producer_{&not_initialized_pipe_};
    std::atomic<bool> connection_lost_{false};

    // Settings and parameter records. What client calls change after
    // construction (iteration count, binning, ROI, start period and modulo,
    // the device kind, the bin size and what the measurement start re-reads)
    // is written and read under the device lock below.
    DeviceSettings settings_;
    TdcParams tdc_;
    DldParams dld_;
    DevParams dev_;
    double binsize_ = 0.0;
    std::unique_ptr<device::TotCorrectionTable> tot_table_;
    // Reloaded at measurement starts while the processing applies it; it
    // publishes its reloads itself.
    std::unique_ptr<iTransformation> transformation_;

    // Completion callback: written by client threads, read by the callback
    // thread.
    mutable std::mutex completion_mutex_;
    CompletionCallback completion_{&CDLD::end_reason_text, nullptr};
    std::atomic<iConnectionLostListener*> connection_lost_listener_{nullptr};

    // Device lock with the queued settings of the plinth views. The device's
    // own threads never take it, so nothing under it waits for them.
    DeferredSettings deferred_settings_;
    PlinthConfigViews views_{tdc_, deferred_settings_};
    // The set-up at construction has no scanner values yet and writes its
    // zeros to the start generator; afterwards a scanner needs pixels.
    bool flim_scanner_needs_pixels_ = false;
    FlimCounters flim_counters_;

    // Activation report of the data-processing thread.
    std::unique_ptr<mt::Semaphore> dp_activation_semaphore_;
    std::atomic<int> activated_dp_type_{-1};
    int wanted_dp_type_ = 0;
    std::atomic<bool> dp_activation_failed_{false};

    // Starts are taken one at a time, so that the idle check and the control
    // thread's own refusal cannot be told apart by another client thread.
    std::mutex start_mutex_;
    MeasurementStatus status_;
    // The TDC flags word is changed by client calls, the reader's
    // preparation hook and the data processing.
    mutable std::mutex flags_mutex_;
    std::mutex zero_request_mutex_;
    bool zero_master_reset_requested_ = false;
    ClientWordBuffer client_words_;

    std::unique_ptr<BufferFullSignalizer> signalizer_;
    std::unique_ptr<IICAdapterForExternal> iic_adapter_;
    std::unique_ptr<iPlinthLoader> plinth_;
};
