#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "device/gpx/iGpx.h"

class IConfiguration;

namespace device {

class CFPGA;

// GPX access for firmware with 16-bit FPGA registers: 32-bit values are split
// into two register halves, and only chips 0 and 1 can be read.
class CGPX : public iGpx {
public:
    // Reads the firmware's start-measure counter.
    class iStartMeasureCounterExtractor {
    public:
        virtual ~iStartMeasureCounterExtractor() = default;
        virtual uint32_t extract() = 0;
    };
    // Reads FPGA register 46; a failed read raises error::ConnectionLost.
    class Impl;
    // Firmware without the counter: always 0xFFFFFFFF.
    class NoSupportImpl;

    // Attempts of read_stable_pair before it gives up on a counter whose
    // halves never agree.
    static constexpr int kStablePairAttempts = 1000;

    // firmware_features:measurement_counter selects the counter extractor.
    CGPX(std::shared_ptr<CFPGA> fpga, const IConfiguration& config);
    ~CGPX() override;

    int set_mode_words(uint32_t first, uint32_t second) override;
    void set_mode_offset(uint16_t offset) override;
    int set_mode(int mode, uint8_t word_bits, int time_tag) override;
    bool write_register(uint32_t address, uint32_t value) override;
    uint32_t read_register(uint32_t address) override;
    uint32_t read_flags() override;
    int start_reading() override;
    int set_timer(uint32_t time) override;
    bool read_segments(std::vector<uint16_t>& out, uint32_t count, bool alternate) override;
    bool fire_start() override;
    void interrupt_timer() override;
    bool set_corrections(const std::vector<uint32_t>& values) override;
    bool get_corrections(std::vector<uint32_t>& out) override;
    bool set_start_generator(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth,
                             uint32_t fifth) override;
    bool write_reg44(uint32_t value) override;
    int set_time_range_extender(uint32_t first, uint32_t second, uint32_t third) override;
    int set_start_divider(uint32_t divider) override;
    int get_start_frequency(uint32_t& low, uint32_t& high) override;
    int get_tag_frequency(uint32_t& low, uint32_t& high) override;
    bool write_flags(uint32_t value) override;
    uint32_t get_start_measure_counter() override;

    // Reads a counter whose two halves (`reg` and `reg` + 1) the FPGA updates
    // independently: a pair counts only when two consecutive readings agree.
    // 0, or `error` when a read fails or the halves keep changing.
    int read_stable_pair(uint32_t& low, uint32_t& high, uint32_t reg, const char* name, int error);

protected:
    CFPGA& fpga() const { return *fpga_; }
    // Plain register access; false when refused.
    bool set(uint32_t reg, uint32_t value) const;
    bool get(uint32_t reg, uint32_t& value) const;

private:
    std::shared_ptr<CFPGA> fpga_;
    std::unique_ptr<iStartMeasureCounterExtractor> counter_;
    std::optional<std::vector<uint32_t>> corrections_;
};

class CGPX::Impl : public CGPX::iStartMeasureCounterExtractor {
public:
    explicit Impl(CFPGA& fpga) : fpga_(fpga) {}
    uint32_t extract() override;

private:
    CFPGA& fpga_;
};

class CGPX::NoSupportImpl : public CGPX::iStartMeasureCounterExtractor {
public:
    uint32_t extract() override { return 0xFFFFFFFF; }
};

} // namespace device
