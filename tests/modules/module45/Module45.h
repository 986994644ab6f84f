#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "zkModule/FpgaIface.h"
#include "modules/module45/emulator/BoardEmulator.h"

// libzkDeviceClass450.so opened by path, as the library would open it.
class Module45 {
public:
    Module45() : library_(dlopen(ZK_MODULE45_PATH, RTLD_NOW | RTLD_LOCAL)) {
        if (!library_) return;
        version = reinterpret_cast<ModuleVersionFunction>(dlsym(library_, "module_version"));
        const auto entry = reinterpret_cast<ModuleEntryFunction>(dlsym(library_, "module_entry"));
        const auto entry1 = reinterpret_cast<ModuleEntry1Function>(dlsym(library_, "module_entry1"));
        handle_form = entry ? entry() : nullptr;
        object_form = entry1 ? entry1() : nullptr;
        has_status_form = dlsym(library_, "module_entry2") != nullptr;
    }
    ~Module45() {
        if (library_) dlclose(library_);
    }
    Module45(const Module45&) = delete;
    Module45& operator=(const Module45&) = delete;

    bool loaded() const { return library_ && version && handle_form && object_form; }

    ModuleVersionFunction version = nullptr;
    const FpgaIface* handle_form = nullptr;
    const FpgaIface1* object_form = nullptr;
    bool has_status_form = false;

private:
    void* library_;
};

// A device of the object form, destroyed with the object.
class Device45 {
public:
    Device45(const FpgaIface1& table, const std::string& init) : table_(table) {
        result_ = table.create(init.c_str(), &device_);
    }
    ~Device45() {
        if (result_ == 0) table_.destroy(device_);
    }
    Device45(const Device45&) = delete;
    Device45& operator=(const Device45&) = delete;

    int result() const { return result_; }
    void* get() const { return device_; }

    int reg_set(unsigned address, unsigned value) const { return table_.reg_set(device_, address, value); }
    int reg_get(unsigned address, unsigned* value) const { return table_.reg_get(device_, address, value); }
    int read_data(void* buffer, unsigned size) const { return table_.read_data(device_, buffer, size); }
    int fpga_reset() const { return table_.fpga_reset(device_); }
    int set_callback(void* context, FpgaCbf callback) const {
        return table_.set_callback(device_, context, callback, 0);
    }

private:
    const FpgaIface1& table_;
    void* device_ = nullptr;
    int result_;
};

// The fields of a command datagram as a board received it.
struct Command {
    std::uint16_t sequence;
    std::uint8_t board;
    std::uint32_t word;
    std::uint32_t data;
};

inline std::uint32_t le32_at(const std::vector<std::uint8_t>& bytes, size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

inline Command command_of(const std::vector<std::uint8_t>& bytes) {
    return Command{static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8), bytes[6],
                   static_cast<std::uint32_t>(bytes[8]) << 8 | le32_at(bytes, 14), le32_at(bytes, 10)};
}

// The commands a board received, in order.
inline std::vector<Command> commands_received(const board45::Board& board) {
    std::vector<Command> out;
    for (const auto& record : board.transcript())
        if (record.incoming && record.bytes.size() >= 18) out.push_back(command_of(record.bytes));
    return out;
}

// Commands other than acknowledges.
inline std::vector<Command> requests_received(const board45::Board& board) {
    std::vector<Command> out;
    for (const auto& command : commands_received(board))
        if (command.word != 9) out.push_back(command);
    return out;
}

// Words 0, 1, 2, ... packed little-endian, `packets` packets of them, each
// word tagged with the board in its top byte.
inline std::vector<std::uint32_t> counting_words(size_t packets, int board = 0) {
    std::vector<std::uint32_t> words(packets * 256);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint32_t>(i & 0xFFFFFF) | static_cast<std::uint32_t>(board) << 24;
    return words;
}

inline std::vector<std::uint8_t> bytes_of(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> out(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            out[4 * i + static_cast<size_t>(b)] = static_cast<std::uint8_t>(words[i] >> (8 * b));
    return out;
}

// The block read_data returns for one board: header, then the payload.
inline std::vector<std::uint8_t> board_block(int board, const std::vector<std::uint8_t>& payload) {
    const std::uint8_t header[] = {0xF2, 0xFF, 0xFF, 0xFF, static_cast<std::uint8_t>(board), 0, 0, 0};
    std::vector<std::uint8_t> out(sizeof header + payload.size());
    std::copy(std::begin(header), std::end(header), out.begin());
    std::copy(payload.begin(), payload.end(), out.begin() + sizeof header);
    return out;
}

// Removes a board's filters when it goes out of scope; declared after the
// locals a filter captures, so that the board's thread stops calling the
// filter before they are gone.
struct FiltersCleared {
    board45::Board& board;
    ~FiltersCleared() {
        board.set_outgoing_filter(nullptr);
        board.set_incoming_filter(nullptr);
    }
};
