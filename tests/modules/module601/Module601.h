#pragma once

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zkModule/FpgaIface.h"

// libzkDeviceClass6010.so opened by path, as the library would open it,
// with its exports looked up.
class Module601 {
public:
    Module601() : library_(dlopen(ZK_MODULE601_PATH, RTLD_NOW | RTLD_LOCAL)) {
        if (!library_) return;
        version = reinterpret_cast<ModuleVersionFunction>(dlsym(library_, "module_version"));
        const auto entry = reinterpret_cast<ModuleEntryFunction>(dlsym(library_, "module_entry"));
        const auto entry1 = reinterpret_cast<ModuleEntry1Function>(dlsym(library_, "module_entry1"));
        const auto entry2 = reinterpret_cast<ModuleEntry2Function>(dlsym(library_, "module_entry2"));
        handle_form = entry ? entry() : nullptr;
        object_form = entry1 ? entry1() : nullptr;
        status_form = entry2 ? entry2() : nullptr;
    }
    ~Module601() {
        if (library_) dlclose(library_);
    }
    Module601(const Module601&) = delete;
    Module601& operator=(const Module601&) = delete;

    bool loaded() const { return library_ && version && handle_form && object_form && status_form; }

    ModuleVersionFunction version = nullptr;
    const FpgaIface* handle_form = nullptr;
    const FpgaIface1* object_form = nullptr;
    const FpgaIface2* status_form = nullptr;

private:
    void* library_;
};

// A device of the status form, destroyed with the object.
class Device601 {
public:
    Device601(const FpgaIface2& table, const char* init) : table_(table) { result_ = table.create(init, &device_); }
    ~Device601() {
        if (result_ == 0) table_.destroy(device_);
    }
    Device601(const Device601&) = delete;
    Device601& operator=(const Device601&) = delete;

    // What create returned.
    int result() const { return result_; }
    void* get() const { return device_; }

    int reg_set(unsigned address, unsigned value) const { return table_.reg_set(device_, address, value); }
    int reg_get(unsigned address, unsigned* value) const { return table_.reg_get(device_, address, value); }
    int read_data(void* buffer, unsigned size) const { return table_.read_data(device_, buffer, size); }

private:
    const FpgaIface2& table_;
    void* device_ = nullptr;
    int result_;
};

// A scratch folder with the scenario file that ZK_USB3_SIM names for this
// process, and the transcript the simulated bridge writes there.
class Usb3Scenario {
public:
    Usb3Scenario() {
        char pattern[] = "/tmp/zk_usb3_XXXXXX";
        dir_ = mkdtemp(pattern);
        setenv("ZK_USB3_SIM", path("scenario.txt").c_str(), 1);
    }
    ~Usb3Scenario() {
        unsetenv("ZK_USB3_SIM");
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    Usb3Scenario(const Usb3Scenario&) = delete;
    Usb3Scenario& operator=(const Usb3Scenario&) = delete;

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    void write_file(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }

    // The scenario for the next device list; a transcript line is added.
    void set(const std::string& text) const { write_file("scenario.txt", text + "\ntranscript transcript.txt\n"); }

    std::vector<std::string> transcript() const {
        std::ifstream file(path("transcript.txt"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }

    // The lines written since `mark` lines were there.
    std::vector<std::string> transcript_since(size_t mark) const {
        auto lines = transcript();
        if (mark >= lines.size()) return {};
        return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end());
    }

    // The serial of the device opened for good: the open that the reading
    // of the pipe time-outs follows; empty when there is none.
    std::string opened_serial() const {
        const auto lines = transcript();
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            const auto& line = lines[i];
            const auto open = line.find(" (");
            if (line.rfind("open ", 0) == 0 && open != std::string::npos && lines[i + 1].rfind("get_timeout", 0) == 0)
                return line.substr(open + 2, line.find(')') - open - 2);
        }
        return {};
    }

    size_t count_lines_starting(const std::string& head) const {
        size_t count = 0;
        for (const auto& line : transcript()) count += line.rfind(head, 0) == 0 ? 1 : 0;
        return count;
    }

private:
    std::string dir_;
};
