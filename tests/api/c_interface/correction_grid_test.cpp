// A delay-line device whose correction grid file cannot be taken does not
// come up: the open returns the library's bad-file code and logs why.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/ChildProcess.h"
#include "support/ScratchCurrentDirectory.h"
#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

TEST(CorrectionGridDevice, a_grid_file_that_cannot_be_taken_refuses_the_device) {
    SimulatedDeviceFiles files;
    const std::string ini = files.ini("Log1Level=ERROR\n", "2DDLD");
    ScratchCurrentDirectory scratch;
    const std::string out = stderr_of_child([&] {
        // Three nodes spanning a million steps on both axes.
        std::ofstream("cal_xyt.txt") << "0 0 0 0\n1 1 0 0\n1000000 1000000 0 0\n";
        const int refused = zk_tdc_init_inifile(ini.c_str());
        std::fprintf(stderr, "result=%d\n", refused);
        if (refused >= 0) zk_tdc_deinit2(refused);

        // Nothing of the refused device is left: a usable grid lets it come up.
        std::ofstream("cal_xyt.txt") << "0 0 1 1\n10 0 1 1\n0 10 1 1\n";
        const int opened = zk_tdc_init_inifile(ini.c_str());
        std::fprintf(stderr, "then=%s\n", opened >= 0 ? "open" : "refused");
        if (opened >= 0) std::fprintf(stderr, "deinit=%d\n", zk_tdc_deinit2(opened));
    });
    EXPECT_NE(out.find("(EE): CorrectionGrid["), std::string::npos) << out;
    EXPECT_NE(out.find("]: cal_xyt.txt: lattice of 1000001 x 1000001 nodes is too large\nresult=-9\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("then=open\ndeinit=0\n"), std::string::npos) << out;
}

} // namespace
