#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "zkTDC1.h"

// A scratch folder with an ini file for the simulated device and its word
// file; removed with the object.
class SimulatedDeviceFiles {
public:
    SimulatedDeviceFiles() {
        char pattern[] = "/tmp/zk_e2e_XXXXXX";
        dir_ = mkdtemp(pattern);
        write("sim.txt", "FFFFFFFC\n00000011\n00000012\nFFFFFFF0\n");
    }
    ~SimulatedDeviceFiles() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& dir() const { return dir_; }

    void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }

    // An ini file for a simulated device of the given kind, with extra lines
    // appended to the [control] section's neighbours as given.
    std::string ini(const std::string& extra = "", const std::string& det_type = "TDC") const {
        const std::string name = "device.ini";
        write(name, "[TDC]\nConfVsn=1\nSimulationDataFile=" + path("sim.txt") +
                        "\n[device]\ndev_count=1\ndet_type=" + det_type + "\n[control]\nSimulation=1\n" + extra);
        return path(name);
    }

private:
    std::string dir_;
};
