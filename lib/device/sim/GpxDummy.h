#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/gpx/InertGpx.h"

namespace device {

// The coupling between the simulated GPX and the simulated FPGA: the FPGA
// registers itself as the GPX's iterations listener, the GPX tells it when
// reading starts, and the iteration count reaches both.
namespace CGPX_Dummy_ {

class iFpgaIterationsListener {
public:
    virtual ~iFpgaIterationsListener() = default;
    // Reading starts: deliver the programmed number of iterations.
    virtual void start() = 0;
    // The acquisition timer was interrupted: end the current start, as the
    // firmware does, with the end of what the data processing has open.
    virtual void interrupt() = 0;
};

class iFpgaIterationsListenerAcceptor {
public:
    virtual ~iFpgaIterationsListenerAcceptor() = default;
    // nullptr stands for "no listener".
    virtual void set_listener(iFpgaIterationsListener* listener) = 0;
    virtual void set_iterations(int count) = 0;
    // Drops `listener` if it is the current one, so that a listener being
    // destroyed is never called again.
    virtual void remove_listener(const iFpgaIterationsListener* listener) = 0;
};

} // namespace CGPX_Dummy_

// GPX access of the simulated device. It keeps the FPGA and GPX registers
// it is given in maps and answers what a healthy chip would, so that the
// device object's bring-up and start sequences run unchanged. What it does
// not keep it answers as the inert GPX does.
class CGPX_Dummy : public InertGpx, public CGPX_Dummy_::iFpgaIterationsListenerAcceptor {
public:
    class EmptyListener : public CGPX_Dummy_::iFpgaIterationsListener {
    public:
        void start() override {}
        void interrupt() override {}
    };
    class FpgaDummy;

    // The index and serial identify the device; the simulation needs neither.
    CGPX_Dummy(int device_index, const std::string& device_serial);

    int set_mode(int mode, uint8_t word_bits, int time_tag) override;
    bool write_register(uint32_t address, uint32_t value) override;
    uint32_t read_register(uint32_t address) override;
    int start_reading() override;
    int set_timer(uint32_t time) override;
    bool fire_start() override;
    void interrupt_timer() override;
    bool set_corrections(const std::vector<uint32_t>& values) override;
    bool get_corrections(std::vector<uint32_t>& out) override;
    bool set_start_generator(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth,
                             uint32_t fifth) override;
    bool write_reg44(uint32_t value) override;
    int set_time_range_extender(uint32_t first, uint32_t second, uint32_t third) override;
    bool write_flags(uint32_t value) override;

    void set_listener(CGPX_Dummy_::iFpgaIterationsListener* listener) override;
    void set_iterations(int count) override;
    void remove_listener(const CGPX_Dummy_::iFpgaIterationsListener* listener) override;

    // What the simulation holds, for inspection: a simulated FPGA register
    // (16-bit), a simulated GPX register, the last iteration count. Never
    // written entries read 0.
    uint16_t fpga_register(uint32_t reg) const;
    uint32_t gpx_register(uint32_t address) const;
    int iterations() const { return iterations_; }

private:
    void set_fpga(uint32_t reg, uint32_t value); // keeps the low 16 bits
    uint16_t get_fpga(uint32_t reg) const;

    mutable std::mutex registers_mutex_; // the reader thread and the device object both program the chip
    std::map<uint32_t, uint16_t> fpga_registers_;
    std::map<uint16_t, uint32_t> gpx_registers_;
    uint64_t correction_count_ = 0;

    EmptyListener empty_listener_;
    std::atomic<CGPX_Dummy_::iFpgaIterationsListener*> listener_;
    std::atomic<int> iterations_{0};
};

} // namespace device
