#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/CameraFacade.h"
#include "device/DeferredSettings.h"
#include "device/DeviceHardware.h"
#include "device/DeviceParams.h"
#include "device/DevicePipes.h"
#include "device/DeviceThreads.h"
#include "device/FlimScanner.h"
#include "device/ProcessingFactories.h"
#include "device/SettingsReapplication.h"
#include "device/fpga/iFpgaErrorAcceptor.h"
#include "device/iDLD.h"
#include "device/iProcessingDevice.h"
#include "device/plinth/PlinthConfigViews.h"
#include "device/threads/ControlThread.h"
#include "vocabulary/shared/ClientWordBuffer.h"
#include "vocabulary/shared/FlimCounters.h"
#include "vocabulary/shared/MeasurementStatus.h"

namespace vocabulary {
class DLDCommonData;
class TotCorrectionTable;
class iCapabilities;
} // namespace vocabulary
class IConfiguration;

namespace device {

class BufferFullSignalizer;
class CI2C;
class iConnectionLostListener;
class iDLDStateControl;
class iPlinthLoader;
class iTransformation;

// The device object: one per open detector, the facade its clients call.
// Its constructor brings the whole device up from the configuration and
// returns a running device or raises the library error that stopped it;
// whatever was started by then is stopped again in the destructor's order.
// The work is done in rooms, each with one job: DeviceHardware brings the
// hardware up and owns it, DeviceThreads owns the four acquisition threads
// and the byte pipe, CameraFacade hands the camera calls on to the sensor,
// and SettingsReapplication re-applies the settings at a measurement start.
// The device object keeps the parameter records, the device lock and the
// client operations that change them under it.
//
// Threads: the FPGA reader, the callback thread, the control thread and the
// data-processing thread, started in this order. Client threads call iDLD,
// the reader reports a failed read through iFpgaErrorAcceptor, the
// processing sees the device as iProcessingDevice, plinth1 calls the views
// of SettingsReapplication from its own threads and the camera exports come
// through camera(). The device lock is taken by client calls and the views;
// the device's own threads never take it, so nothing under it waits for
// them.
class CDLD final : public iFpgaErrorAcceptor, public iDLD, public iProcessingDevice {
public:
    using FpgaOpener = DeviceHardware::FpgaOpener;

    // `config` may be changed by the EEPROM merge. `device_index` is the
    // device's slot in the common data (0 to 3; the facade passes 0).
    // `factories` make the processing thread, which makes the transformation.
    CDLD(IConfiguration& config, vocabulary::DLDCommonData& common, iDLDStateControl& state, DevicePipes pipes,
         int device_index, ProcessingFactories factories);
    // The same, with the FPGA of a real device opened by `open_fpga` in place
    // of the transport module binding.
    CDLD(IConfiguration& config, vocabulary::DLDCommonData& common, iDLDStateControl& state, DevicePipes pipes,
         int device_index, ProcessingFactories factories, FpgaOpener open_fpga);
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

    // -------------------------------------------------------- iProcessingDevice
    const IConfiguration& configuration() const override { return config_; }
    const TdcParams& tdc_params() const override { return tdc_; }
    const DevParams& dev_params() const override { return dev_; }
    const DldParams& dld_params() const override { return dld_; }
    const DeviceSettings& settings() const override { return settings_; }
    int device_index() const override { return device_index_; }
    int wanted_dp_type() const override { return threads_.wanted_processing(); }
    const vocabulary::iCapabilities& capabilities() const override;
    const vocabulary::TotCorrectionTable& tot_table() const override { return *tot_table_; }
    // The transformation the processing thread made for this device.
    iTransformation& transformation() const { return *transformation_; }
    void visit_params_locked(const ParamsVisitor& visit) const override;
    bool clears_tdc_flag0_at_end() const override;
    bool set_tdc_flag0(bool on) override;
    int flim_pixel_trigger_mode() const override;
    LineCorrection flim_line_correction() const override;
    vocabulary::FlimScanSettings flim_scan_settings() const override;
    IBytesProducer& current_producer() override { return threads_.producer(); }
    bool processing_stopping() const override { return threads_.processing_stopping(); }
    udps::iProcessorDataOutput& pipes() override { return pipes_.output(); }
    vocabulary::ClientWordBuffer& client_words() override { return client_words_; }
    vocabulary::DLDCommonData& common_data() override { return common_; }
    int fpga_status_info() override;
    void report_dp_activation(int processing) override { threads_.report_activation(processing); }
    void report_dp_activation_failure() override { threads_.report_activation_failure(); }
    // The control thread: end-of-measurement notices, starts and stops.
    iControlRunningIdle& control() override;
    vocabulary::StartLedger& start_ledger() override { return threads_.ledger(); }
    BufferFullSignalizer& buffer_full_signalizer() override { return threads_.buffer_full_signalizer(); }
    vocabulary::MeasurementStatus& measurement_status() override { return status_; }
    vocabulary::FlimCounters& flim_counters() override { return flim_counters_; }
    void apply_zero_master_reset(void* buffer, size_t length) override;

    // ------------------------------------------------------------ the rest
    // What the camera exports call.
    iCmosBlobConfig& camera() { return *camera_; }
    // What the outside library plinth1 calls.
    PlinthConfigViews& plinth_views() { return reapplication_.plinth_views(); }
    // The device kind, which a FLIM set-up changes while other threads look.
    int device_type() const;
    bool connection_lost() const { return connection_lost_.load(); }

    // One bit of the TDC flags word, then the word to the FPGA: flag 3 the
    // internal GPX start (cleared for an external start), flag 4 the chrono
    // stack (left alone on a Counter1 device); flag 0 above. False when the
    // write was refused (reported only).
    bool set_tdc_flag3(bool external_start);
    bool set_tdc_flag4(bool on);
    uint16_t tdc_flags() const;

    // Event buffer of the older single-device interface: start, size,
    // capacity in words and write index.
    using OutputBuffer = vocabulary::ClientWordBuffer::State;
    OutputBuffer output_buffer() const { return client_words_.state(); }

private:
    // Automatic start period and modulo; not valid without a start divider.
    struct AutoStartPeriod {
        bool valid = false;
        int period = 0;
        int modulo = 0;
    };

    void construct(const FpgaOpener& open_fpga);
    void start_threads();
    // Stops the threads in shutdown order and releases everything; safe on a
    // partly built device.
    void shutdown();

    // Steps of start_measure after the checks.
    void reset_measurement_status();
    bool write_tdc_flag(uint16_t bit, bool on);

    // Parts of client operations that run under the device lock.
    double binsize_locked() const;
    // Checks the ROI against the binning, then stores it and its blocks.
    void store_roi(const zk_dld_roi_t& roi);
    AutoStartPeriod auto_start_period_locked(uint32_t counter, uint32_t timer) const;
    int write_channel_corrections();

    // Outside collaborators.
    IConfiguration& config_;
    vocabulary::DLDCommonData& common_;
    iDLDStateControl& state_;
    const DevicePipes pipes_;
    const int device_index_;

    // Settings and parameter records. What client calls change after
    // construction (iteration count, binning, ROI, start period and modulo,
    // the device kind and what the measurement start re-reads) is written
    // and read under the device lock below.
    DeviceSettings settings_;
    TdcParams tdc_;
    DldParams dld_;
    DevParams dev_;

    // Device lock with the queued settings of the plinth views. The device's
    // own threads never take it, so nothing under it waits for them.
    DeferredSettings deferred_settings_;
    SettingsReapplication reapplication_{config_, tdc_, dld_, dev_, settings_, deferred_settings_};

    // The threads outlive the hardware: the FPGA reports its events to them.
    DeviceThreads threads_;
    std::unique_ptr<DeviceHardware> hardware_;
    std::unique_ptr<CameraFacade> camera_;

    std::unique_ptr<vocabulary::TotCorrectionTable> tot_table_;
    // Reloaded at measurement starts while the processing applies it; it
    // publishes its reloads itself. The processing thread in threads_ owns it.
    iTransformation* transformation_ = nullptr;

    std::atomic<bool> connection_lost_{false};
    std::atomic<iConnectionLostListener*> connection_lost_listener_{nullptr};

    // The set-up at construction has no scanner values yet and writes its
    // zeros to the start generator; afterwards a scanner needs pixels.
    bool flim_scanner_needs_pixels_ = false;
    vocabulary::FlimCounters flim_counters_;

    // Starts are taken one at a time, so that the idle check and the control
    // thread's own refusal cannot be told apart by another client thread.
    std::mutex start_mutex_;
    vocabulary::MeasurementStatus status_;
    // The TDC flags word is changed by client calls, the reader's
    // preparation hook and the data processing.
    mutable std::mutex flags_mutex_;
    std::mutex zero_request_mutex_;
    bool zero_master_reset_requested_ = false;
    vocabulary::ClientWordBuffer client_words_;

    std::unique_ptr<iPlinthLoader> plinth_;
};

} // namespace device
