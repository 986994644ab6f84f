// Paths that name something other than a plain file of sensible size: a
// device, a pipe without a writer, an endless stream, a huge sparse file.
// Named as the ini file or the simulation data file, each is refused with
// that file's code instead of blocking the init or reading without end;
// found in the working directory as the database or the time-over-threshold
// table, each is passed over like a missing file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/ScratchCurrentDirectory.h"
#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

constexpr int kBadConfigurationFile = -9;
constexpr int kNoSimFile = -18;

struct HostileFile {
    const char* what;
    std::string path;
};

// Sparse: far above any size a real ini or word file reaches, yet it takes
// no disk space.
std::string make_huge_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, off_t{4} << 30), 0);
    ::close(fd);
    return path;
}

std::string make_fifo(const std::string& path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
}

class HostileFiles : public ::testing::Test {
protected:
    // The ones every named file must survive; no writer ever opens the FIFO.
    std::vector<HostileFile> hostile_files() const {
        return {
            {"a device without end", "/dev/zero"},
            {"a pipe without a writer", make_fifo(files.path("fifo"))},
            {"a huge sparse file", make_huge_file(files.path("huge"))},
            {"a folder", files.dir()},
        };
    }

    SimulatedDeviceFiles files;
};

TEST_F(HostileFiles, an_ini_file_that_is_not_a_plain_readable_file_is_a_bad_configuration_file) {
    for (const HostileFile& file : hostile_files()) {
        EXPECT_EQ(zk_tdc_init_inifile(file.path.c_str()), kBadConfigurationFile) << file.what;
        EXPECT_EQ(zk_tdc_init(file.path.c_str()), kBadConfigurationFile) << file.what;
    }
    EXPECT_EQ(zk_tdc_deinit(), -10); // nothing was left open
}

TEST_F(HostileFiles, a_simulation_data_file_that_is_not_a_plain_readable_file_is_refused_as_missing) {
    std::vector<HostileFile> cases = hostile_files();
    cases.push_back({"a random stream without end", "/dev/urandom"});
    for (const HostileFile& file : cases) {
        files.write("hostile.ini", "[TDC]\nConfVsn=1\nSimulationDataFile=" + file.path +
                                       "\n[device]\ndev_count=1\ndet_type=TDC\n[control]\nSimulation=1\n");
        EXPECT_EQ(zk_tdc_init_inifile(files.path("hostile.ini").c_str()), kNoSimFile) << file.what;
    }
}

// The database and the time-over-threshold table are looked up in the
// working directory, and their absence is no error: a pipe or an endless
// device there must not hold up the init either.
// The files a device looks up in the working directory while it is built
// (the overlay database, the walk-correction table, the position tables
// and grids, the calibration images of data processing one): a FIFO there
// would block the init, a device never end.
TEST_F(HostileFiles, working_directory_files_that_are_not_plain_files_are_passed_over) {
    const std::vector<std::pair<const char*, const char*>> targets = {
        {"a pipe without a writer", nullptr},
        {"a device without end", "/dev/zero"},
    };
    struct Device {
        const char* kind;
        const char* extra;
    };
    const Device devices[] = {
        {"TDC", ""},
        {"1DDLD", ""},
        {"2DDLD", "dpType=1\n[DLD]\nSD_Format=-1\nMultiHitDepth=0\n"},
    };
    for (const auto& [what, target] : targets) {
        for (const Device& device : devices) {
            SCOPED_TRACE(testing::Message() << what << ", " << device.kind);
            const std::string ini = files.ini(device.extra, device.kind);
            ScratchCurrentDirectory cwd;
            for (const char* name : {"databk.db", "cal_tot.cfg", "cal_xyt.txt", "cal_ml.cfg", "cal_time.tif",
                                     "cal_x.tif", "cal_y.tif", "cal_i.tif"}) {
                const std::string path = (cwd.path() / name).string();
                if (target) {
                    ASSERT_EQ(::symlink(target, path.c_str()), 0);
                } else {
                    make_fifo(path);
                }
            }
            const int handle = zk_tdc_init_inifile(ini.c_str());
            EXPECT_GE(handle, 0);
            if (handle >= 0) {
                EXPECT_EQ(zk_tdc_deinit2(handle), 0);
            }
        }
    }
}

} // namespace
