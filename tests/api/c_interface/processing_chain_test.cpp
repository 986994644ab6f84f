// The chain of data processing one as the log shows it, on the simulated
// device through the C interface: which stages the device kind, its stream
// and its settings put in it, and which settings refuse it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/ScratchCurrentDirectory.h"
#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

const std::string kSink = "[data element acceptor]";
// Ends with an arrow so that a further stage or kSink can be appended directly. It heads the chain
// of the delay-line cases that leave DLD:SD_Format unset.
const std::string kPositions =
    "[format splitter] -> [shift] -> [transform] -> [shift] -> [xy calib] -> [time calib] -> ";
// Takes the place of kPositions when SD_Format is -1 on a 2DDLD, behind the start counter. It ends
// with an arrow for the same reason.
const std::string kQuadRow = "[quad finder] -> [transform] -> [shift] -> [xy calib] -> [time calib] -> ";

// A case fills either chain or refusal. With both empty the search for the refusal would match at
// position 0 and prove nothing.
struct ChainCase {
    // Serves as the ini file's name too, so it must keep to characters a file name may hold.
    const char* name;
    const char* det_type;
    std::string sections; // after [control]: more control lines, then other sections
    // The logged chain, or empty when the set-up is refused with `refusal`.
    std::string chain;
    std::string refusal;
};

std::string ini_of(const SimulatedDeviceFiles& files, const ChainCase& c) {
    const std::string name = std::string(c.name) + ".ini";
    // The sections text lands directly behind dpType=1, so a key ahead of its first header belongs
    // to [control], as DebugLevel=1 does in the bulk case. A case may open [TDC] a second time to
    // add keys to the first one.
    files.write(name, "[TDC]\nConfVsn=1\nSimulationDataFile=" + files.path("sim.txt") +
                          "\n[device]\ndev_count=1\ndev_class=2\ndet_type=" + c.det_type +
                          "\n[control]\nSimulation=1\nLog1Level=INFO\ndpType=1\n" + c.sections);
    return files.path(name);
}

TEST(ProcessingChain, the_log_shows_the_chain_each_device_builds) {
    // Neighbouring cases differ by few keys to isolate a condition. The chrono stack needs
    // ReferenceMeasurement and ExtendedTimeRange beside ChronoDepth, and the two cases that each
    // drop one of them lose the stage.
    const ChainCase cases[] = {
        {"tdc", "TDC", "", "[start counter 0] -> " + kSink, ""},
        {"tdc_reference_chrono_binning_burst", "TDC",
         "[TDC]\nReferenceMeasurement=YES\nReferenceChannel1=0\nChronoDepth=8\n"
         "ExtendedTimeRange=YES\nSoftTimeBinning=4\nBurstValue=2\nBurstShift=1\n",
         "[chrono stack] -> [start counter 0] -> [burst] -> [soft time binning] -> [ref measurement] -> " + kSink,
         ""},
        {"chrono_depth_without_reference_measurement", "TDC", "[TDC]\nChronoDepth=8\nExtendedTimeRange=YES\n",
         "[start counter 0] -> " + kSink, ""},
        {"chrono_depth_without_extended_time_range", "TDC", "[TDC]\nReferenceMeasurement=YES\nChronoDepth=8\n",
         "[start counter 0] -> [ref measurement] -> " + kSink, ""},
        {"bulk_saving_on_the_simulated_device", "TDC", "DebugLevel=1\nSaveBulk=1\n", "[start counter 0] -> " + kSink,
         ""},
        {"1ddld_hits", "1DDLD", "[DLD]\nSD_Format=-1\n",
         "[start counter 0] -> [pair finder] -> [shift] -> [dld pixel from ram data] -> " + kSink, ""},
        {"1ddld_positions", "1DDLD", "", kPositions + "[dld pixel from ram data] -> " + kSink, ""},
        {"2ddld_positions", "2DDLD", "", kPositions + kSink, ""},
        {"2ddld_positions_soft_binning", "2DDLD", "[TDC]\nSoftTimeBinning=2\n",
         kPositions + "[soft time binning] -> " + kSink, ""},
        {"2ddld_hits_single_hit", "2DDLD", "[DLD]\nSD_Format=-1\nMultiHitDepth=0\n",
         "[start counter 0] -> " + kQuadRow + kSink, ""},
        {"2ddld_hits_with_a_histogram_modulo", "2DDLD",
         "[DLD]\nSD_Format=-1\nMultiHitDepth=0\n[histograms]\ntime_modulo=320\n",
         "[start counter 0] -> " + kQuadRow + "[modulo] -> " + kSink, ""},
        {"2ddld_hits_default_multi_hit", "2DDLD", "[DLD]\nSD_Format=-1\n", "",
         "(II): dp::InitError dp\\DataElementsAcceptorChainBuilder[124]: Multihit is not yet supported\n"},
        {"8sdld_positions", "8SDLD", "", kPositions + kSink, ""},
        {"4qdld_positions", "4QDLD", "", kPositions + kSink, ""},
        {"flim_hits", "FLIM", "", "[start counter 0] -> [flim] -> " + kSink, ""},
        {"dca_hits", "DCA", "", "", "(II): dp\\DataElementsAcceptorChainBuilder[139]: dca is unimplemented\n"},
    };
    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    std::vector<std::string> outs;
    for (const ChainCase& c : cases) {
        const std::string ini = ini_of(files, c);
        // Each device opens in its own child, whose stderr comes back as text. The handle is
        // printed because that text is all the parent gets to check.
        outs.push_back(stderr_of_child([&] {
            const int h = zk_tdc_init_inifile(ini.c_str());
            std::fprintf(stderr, "result=%d\n", h);
            if (h >= 0) zk_tdc_deinit2(h);
        }));
    }
    // Outputs pair with cases by index, which holds because the loop above pushes exactly one per
    // case.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ChainCase& c = cases[i];
        const std::string& out = outs[i];
        SCOPED_TRACE(c.name);
        if (!c.chain.empty()) {
            // The prefix and the newline are part of the search, so an extra stage at either end
            // of the chain fails the case.
            EXPECT_NE(out.find("(II): proc chain: " + c.chain + "\n"), std::string::npos) << out;
            EXPECT_NE(out.find("result=0\n"), std::string::npos) << out;
            EXPECT_EQ(out.find("could not activate data processing one"), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find("proc chain:"), std::string::npos) << out;
            const size_t refused = out.find(c.refusal);
            ASSERT_NE(refused, std::string::npos) << out;
            // Each search starts where the previous one matched, which pins the order: refusal,
            // fallback, activation failure. The assertions stop the test before npos could serve
            // as a start position.
            const size_t fallback = out.find("(II): could not activate data processing one\n", refused);
            ASSERT_NE(fallback, std::string::npos) << out;
            EXPECT_NE(out.find("(EE): DLD[471]: dp activation failure\n", fallback), std::string::npos) << out;
            // Only the sign is pinned, so any negative result passes.
            EXPECT_NE(out.find("result=-"), std::string::npos) << out;
        }
    }
}

} // namespace
