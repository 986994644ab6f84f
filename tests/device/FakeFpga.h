#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/fpga/CFPGA.h"

// A CFPGA that logs every register access and answers reads from a small
// register model. Tests inject failures per address and can attach
// behaviour to writes (e.g. a window command that updates readable
// registers).
class FakeFpga : public device::CFPGA {
public:
    struct Access {
        char kind; // 'w' write, 'r' read
        uint32_t address;
        uint32_t value; // written value, or value answered
        bool operator==(const Access& other) const {
            return kind == other.kind && address == other.address && value == other.value;
        }
    };

    FakeFpga() { set_ready(); }

    // Register model: what a read answers (0 for an unknown address).
    std::map<uint32_t, uint32_t> registers;
    // Reads answered from a queue first, for registers that change between
    // reads (status polling); falls back to `registers` when empty.
    std::map<uint32_t, std::vector<uint32_t>> read_sequences;
    std::set<uint32_t> failing_reads;
    std::set<uint32_t> failing_writes;
    bool fail_everything = false;
    // Called after every successful write with (address, value).
    std::function<void(uint32_t, uint32_t)> on_write;

    std::vector<Access> log;
    int buffer_size_value = 0x100000;

    bool fpga_init(const std::string&) override { return true; }
    bool fpga_reset() override { return true; }

    bool reg_set_impl(uint32_t address, uint32_t value) override {
        if (fail_everything || failing_writes.count(address)) return false;
        log.push_back({'w', address, value});
        registers[address] = value;
        if (on_write) on_write(address, value);
        return true;
    }

    bool reg_get_impl(uint32_t address, uint32_t& value) override {
        if (fail_everything || failing_reads.count(address)) return false;
        auto sequence = read_sequences.find(address);
        if (sequence != read_sequences.end() && !sequence->second.empty()) {
            value = sequence->second.front();
            sequence->second.erase(sequence->second.begin());
        } else {
            auto it = registers.find(address);
            value = it == registers.end() ? 0 : it->second;
        }
        log.push_back({'r', address, value});
        return true;
    }

    int buffer_size() override { return buffer_size_value; }

    // Scripted data reads (called on the reader thread): when set, read_data
    // answers what it returns; unset, read_data delivers 0 bytes.
    std::function<int(void* buffer, int size)> read_script;
    int read_data(void* buffer, int size) override { return read_script ? read_script(buffer, size) : 0; }

    // Just the writes, in order.
    std::vector<std::pair<uint32_t, uint32_t>> writes() const {
        std::vector<std::pair<uint32_t, uint32_t>> result;
        for (const auto& a : log)
            if (a.kind == 'w') result.emplace_back(a.address, a.value);
        return result;
    }
};
