/*
 * Stands in for the FPGA in tests by splitting register traffic in two. Addresses the head model
 * owns go to the model; the others live in a map guarded by a mutex. There is no image data behind
 * it.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "device/fpga/CFPGA.h"
#include "support/CameraHeadModel.h"

// A CFPGA with a camera head behind it: the head's registers go to the
// model, every other register is a plain stored value.
class CameraHeadFpga : public device::CFPGA {
public:
    CameraHeadFpga() { set_ready(); }

    CameraHeadModel head;

    bool fpga_init(const std::string&) override { return true; }
    bool fpga_reset() override { return true; }

    bool reg_set_impl(uint32_t address, uint32_t value) override {
        if (CameraHeadModel::owns(address)) return head.fpga_write(address, value);
        std::lock_guard<std::mutex> lock(mutex_);
        others_[address] = value;
        return true;
    }

    bool reg_get_impl(uint32_t address, uint32_t& value) override {
        if (CameraHeadModel::owns(address)) return head.fpga_read(address, value);
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = others_.find(address);
        // A register that was never written reads as 0.
        value = it == others_.end() ? 0 : it->second;
        return true;
    }

    // Fills the map directly, so it has no effect on reads of addresses the head owns.
    void set_register(uint32_t address, uint32_t value) {
        std::lock_guard<std::mutex> lock(mutex_);
        others_[address] = value;
    }

    int buffer_size() override { return 0x100000; }
    int read_data(void*, int) override { return 0; }

private:
    std::mutex mutex_;
    std::map<uint32_t, uint32_t> others_;
};
