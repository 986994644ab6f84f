/*
 * Checks device::BadDLD, the device object that answers for a lost connection, grouped by how its
 * operations respond. Some raise error::ConnectionLost, some return -90, and the rest give an
 * empty, false or stored value. The raising and the returning operations sit in two tables of
 * lambdas, each run by one loop test, so a further operation is covered by adding a row. The table
 * calls go through the device::iDLD interface, as a holder of the interface would make them. Each
 * test builds its own BadDLD, so the stored simulation values do not carry over from one test to
 * the next.
 */
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "device/BadDLD.h"
#include "device/threads/iConnectionLostListener.h"

namespace {

// ------------------------------------------------ operations that raise

struct RaiseCase {
    const char* operation;
    std::function<void(device::iDLD&)> call;
    // The whole what() text, compared character by character. The number in brackets is part of
    // it, so changing it in BadDLD means changing it here too.
    const char* message;
};

// Exists so that set_connection_lost_listener can be given a real object; no test here checks its
// result.
struct NoListener : device::iConnectionLostListener {
    int notify_connection_lost(int) override { return 0; }
};

// Does nothing: it only supplies a non-null function pointer for set_complete_callback, which is
// expected to raise.
void on_complete(void*, int) {}

// The lambdas drop any return value, which lets operations with different result types share one
// void signature. The loop test judges them by the raised error alone.
const RaiseCase kRaising[] = {
    {"get_format",
     [](device::iDLD& d) {
         zk_tdc_format f{};
         d.get_format(&f);
     },
     "BadDLD[16]: Connection lost"},
    {"get_state_values",
     [](device::iDLD& d) {
         int a = 0, b = 0;
         d.get_state_values(&a, &b);
     },
     "BadDLD[21]: Connection lost"},
    {"set_complete_callback", [](device::iDLD& d) { d.set_complete_callback(nullptr, on_complete); },
     "BadDLD[26]: Connection lost"},
    {"start_measure", [](device::iDLD& d) { d.start_measure(100); }, "BadDLD[31]: Connection lost"},
    {"is_idle", [](device::iDLD& d) { d.is_idle(); }, "BadDLD[46]: Connection lost"},
    {"get_common_block", [](device::iDLD& d) { d.get_common_block(); }, "BadDLD[52]: Connection lost"},
    {"set_flim_scanner", [](device::iDLD& d) { d.set_flim_scanner(1, 2, 3, 4, 5, nullptr); },
     "BadDLD[75]: Connection to the device lost"},
    {"set_flim_scanner_ex", [](device::iDLD& d) { d.set_flim_scanner_ex(1, 2, 3, 4, 5, nullptr, 3); },
     "BadDLD[84]: Connection to the device lost"},
    {"set_roi", [](device::iDLD& d) { d.set_roi(zk_dld_roi_t{}); }, "BadDLD[99]: Connection to the device lost"},
    {"set_connection_lost_listener",
     [](device::iDLD& d) {
         // The listener ends with this lambda, also when the call raises, so the test relies on
         // BadDLD not using the pointer later.
         NoListener listener;
         d.set_connection_lost_listener(&listener);
     },
     "BadDLD[114]: Connection lost"},
    {"get_property2", [](device::iDLD& d) { d.get_property2(); }, "BadDLD[119]: Connection lost"},
    {"set_blob", [](device::iDLD& d) { d.set_blob("trel30"); }, "BadDLD[170]: Connection lost"},
    {"get_blob", [](device::iDLD& d) { d.get_blob(); }, "BadDLD[174]: Connection lost"},
    {"zero_master_reset_counter", [](device::iDLD& d) { d.zero_master_reset_counter(); },
     "BadDLD[178]: Connection lost"},
};

TEST(BadDldRaises, EveryRaisingOperationGivesConnectionLostWithItsMessage) {
    device::BadDLD bad;
    device::iDLD& device = bad;
    for (const RaiseCase& c : kRaising) {
        // All rows share the same assertion lines, so the operation's name is added to each
        // failure message to tell which row it came from.
        SCOPED_TRACE(c.operation);
        try {
            c.call(device);
            // Reached only when the call returned normally. ADD_FAILURE records that and lets the
            // loop go on, so one run reports on every row; FAIL would leave the test at the first.
            ADD_FAILURE() << "no error raised";
        } catch (const error::ConnectionLost& e) {
            EXPECT_EQ(e.code(), -90);
            EXPECT_STREQ(e.what(), c.message);
        } catch (const std::exception& e) {
            // Handlers are tried in order, so a ConnectionLost has already been taken by the one
            // above. Another std::exception ends up here and is reported with its text, and the
            // loop continues.
            ADD_FAILURE() << "wrong error: " << e.what();
        }
    }
}

// Catches by the base type, which shows that ConnectionLost derives from Exception and that code
// and text can be read without knowing the derived type.
TEST(BadDldRaises, ErrorReachesTheExportAsPlainExceptionWithCodeMinus90) {
    // The exports catch `Exception` and return its code.
    device::BadDLD bad;
    try {
        bad.start_measure(1);
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), -90);
        EXPECT_STREQ(e.what(), "BadDLD[31]: Connection lost");
    }
}

// ------------------------------------------------ operations that return -90

// Every output a -90 operation could write to, filled with values the
// placeholder has no reason to produce.
struct Outputs {
    double binsize = 1234.5;
    zk_dld_hardware_size_t size{11, 12, 13};
    zk_dld_roi_t roi{1, 2, 3, 4, 5, 6};
    zk3du_t binning{21, 22, 23};
    std::vector<int> corrections{7, 8, 9};
    int first = 31;
    int second = 32;
    unsigned ufirst = 41;
    unsigned usecond = 42;
    // The 64 words share one bit pattern, and their number is also the length handed to
    // set_output_buffer. A different value stored in any of them makes the comparison with the
    // untouched copy fail.
    std::vector<uint32_t> buffer = std::vector<uint32_t>(64, 0xA5A5A5A5u);

    // The three C structs are compared byte by byte, the rest by value. binsize can be compared
    // exactly because 1234.5 is only copied, never computed. Comparing the vectors also catches a
    // changed length, such as corrections being cleared. A field added to Outputs must be added
    // here too, or a write to it goes unnoticed.
    bool operator==(const Outputs& o) const {
        return binsize == o.binsize && std::memcmp(&size, &o.size, sizeof size) == 0 &&
               std::memcmp(&roi, &o.roi, sizeof roi) == 0 && std::memcmp(&binning, &o.binning, sizeof binning) == 0 &&
               corrections == o.corrections && first == o.first && second == o.second && ufirst == o.ufirst &&
               usecond == o.usecond && buffer == o.buffer;
    }
};

struct LostCase {
    const char* operation;
    // Hands back the operation's own result code, unlike the call in RaiseCase. The Outputs
    // argument supplies the targets to write to; operations that have none leave it unnamed.
    std::function<int(device::iDLD&, Outputs&)> call;
};

const LostCase kReturningLost[] = {
    {"interrupt", [](device::iDLD& d, Outputs&) { return d.interrupt(); }},
    {"get_binsize", [](device::iDLD& d, Outputs& o) { return d.get_binsize(&o.binsize); }},
    {"set_epot", [](device::iDLD& d, Outputs&) { return d.set_epot(0, 1, 200); }},
    {"get_hardware_size", [](device::iDLD& d, Outputs& o) { return d.get_hardware_size(&o.size); }},
    {"get_roi", [](device::iDLD& d, Outputs& o) { return d.get_roi(&o.roi); }},
    {"get_hardware_binning", [](device::iDLD& d, Outputs& o) { return d.get_hardware_binning(&o.binning); }},
    {"set_hardware_binning",
     [](device::iDLD& d, Outputs&) {
         return d.set_hardware_binning(zk3du_t{1, 1, 1});
     }},
    {"set_corrections",
     [](device::iDLD& d, Outputs&) {
         const std::vector<uint8_t> masks{0xFF, 0xFF};
         return d.set_corrections(std::vector<int>(16, 3), &masks);
     }},
    {"set_corrections without masks",
     [](device::iDLD& d, Outputs&) { return d.set_corrections(std::vector<int>(16, 3), nullptr); }},
    {"get_corrections", [](device::iDLD& d, Outputs& o) { return d.get_corrections(o.corrections); }},
    {"set_common_shift", [](device::iDLD& d, Outputs&) { return d.set_common_shift(-5); }},
    {"set_modulo", [](device::iDLD& d, Outputs&) { return d.set_modulo(100); }},
    {"get_auto_start_period",
     [](device::iDLD& d, Outputs& o) { return d.get_auto_start_period(&o.first, &o.second); }},
    {"get_tag_period", [](device::iDLD& d, Outputs& o) { return d.get_tag_period(&o.first); }},
    {"get_modulo", [](device::iDLD& d, Outputs& o) { return d.get_modulo(&o.ufirst, &o.usecond); }},
    {"set_output_buffer",
     [](device::iDLD& d, Outputs& o) {
         return d.set_output_buffer(o.buffer.data(), static_cast<int>(o.buffer.size()));
     }},
    {"set_pulse_id", [](device::iDLD& d, Outputs&) { return d.set_pulse_id(1, 5); }},
};

TEST(BadDldReturnsLost, EachGivesMinus90WithoutRaisingAndLeavesOutputsUntouched) {
    device::BadDLD bad;
    device::iDLD& device = bad;
    const Outputs untouched;
    for (const LostCase& c : kReturningLost) {
        SCOPED_TRACE(c.operation);
        // Made anew for each row, so that a write by one operation cannot show up as a failure of
        // the next.
        Outputs out;
        // Starts at 0 so that a call that raises, and therefore never assigns, fails the -90 check
        // as well.
        int result = 0;
        EXPECT_NO_THROW(result = c.call(device, out));
        EXPECT_EQ(result, -90);
        EXPECT_TRUE(out == untouched) << "an output was written";
    }
}

// Writing through one of these null pointers would be undefined behaviour, typically a crash, so
// getting -90 back shows that the outputs are not used at all.
TEST(BadDldReturnsLost, NullOutputsAreAcceptedToo) {
    device::BadDLD bad;
    EXPECT_EQ(bad.get_binsize(nullptr), -90);
    EXPECT_EQ(bad.get_hardware_size(nullptr), -90);
    EXPECT_EQ(bad.get_roi(nullptr), -90);
    EXPECT_EQ(bad.get_hardware_binning(nullptr), -90);
    EXPECT_EQ(bad.get_auto_start_period(nullptr, nullptr), -90);
    EXPECT_EQ(bad.get_tag_period(nullptr), -90);
    EXPECT_EQ(bad.get_modulo(nullptr, nullptr), -90);
    EXPECT_EQ(bad.set_output_buffer(nullptr, 0), -90);
}

// ------------------------------------------------ empty values

TEST(BadDldEmpty, HasNeitherI2cMasterNorSensor) {
    // The facade then answers its I2C and camera calls as for a device
    // without them.
    device::BadDLD bad;
    device::iDLD& device = bad;
    EXPECT_EQ(device.get_i2c(), nullptr);
    EXPECT_EQ(device.get_cmos(), nullptr);
}

TEST(BadDldEmpty, RefusesEveryIterationCount) {
    device::BadDLD bad;
    // Both ends of the uint16_t range and the smallest non-zero count: 0, 1 and 65535. The refusal
    // is a plain false here, neither a raised error nor -90.
    for (uint16_t count : {uint16_t{0}, uint16_t{1}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(count);
        EXPECT_FALSE(bad.set_iteration_number(count));
    }
}

TEST(BadDldEmpty, FlimCountersReadAsThreeZerosRatherThanAnError) {
    device::BadDLD bad;
    // Starts with non-zero values so that the zeros below prove all three fields were written;
    // left alone they would still read 5, 6 and 7.
    zk_flim_counters_t counters{5, 6, 7};
    EXPECT_NO_THROW(bad.flim_get_counters(&counters));
    EXPECT_EQ(counters.pixel_marks, 0u);
    EXPECT_EQ(counters.line_marks, 0u);
    EXPECT_EQ(counters.frames, 0u);
    EXPECT_NO_THROW(bad.flim_get_counters(nullptr));
}

// ------------------------------------------------ start-simulation values

struct SimValues {
    // Slots in the argument order of get_start_sim_params, so v[0] belongs to the first pointer
    // and v[5] to the last.
    int v[6];
};

SimValues read_sim(device::iDLD& device) {
    // Filled with -1 first, so that an output the device leaves alone is not mistaken for a zero
    // it wrote.
    SimValues s{{-1, -1, -1, -1, -1, -1}};
    device.get_start_sim_params(&s.v[0], &s.v[1], &s.v[2], &s.v[3], &s.v[4], &s.v[5]);
    return s;
}

TEST(BadDldStartSim, AllZeroBeforeAnySet) {
    device::BadDLD bad;
    const SimValues s = read_sim(bad);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.v[i], 0) << "value " << i;
}

TEST(BadDldStartSim, KeepsWhatItIsGivenInOrderAndTheLastSetWins) {
    device::BadDLD bad;
    device::iDLD& device = bad;
    // The nines would show through wherever the second call failed to replace a value. That call
    // uses six different numbers, so two swapped places are noticed as well.
    EXPECT_TRUE(device.set_start_sim_params(9, 9, 9, 9, 9, 9));
    EXPECT_TRUE(device.set_start_sim_params(1, 2, 3, -4, -5, 6));
    const SimValues s = read_sim(device);
    const int expected[6] = {1, 2, 3, -4, -5, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.v[i], expected[i]) << "value " << i;
}

TEST(BadDldStartSim, UnsignedValuesComeBackWithTheirBitPattern) {
    device::BadDLD bad;
    EXPECT_TRUE(bad.set_start_sim_params(0xFFFFFFFFu, 0x80000000u, 7, INT_MIN, INT_MAX, 0));
    const SimValues s = read_sim(bad);
    // The getter writes through int pointers, so a large unsigned value comes back as a negative
    // int: 0x80000000 reads as INT_MIN. Casting to unsigned works modulo 2^32 and restores the
    // pattern that was set.
    EXPECT_EQ(static_cast<unsigned>(s.v[0]), 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<unsigned>(s.v[1]), 0x80000000u);
    EXPECT_EQ(s.v[2], 7);
    EXPECT_EQ(s.v[3], INT_MIN);
    EXPECT_EQ(s.v[4], INT_MAX);
}

TEST(BadDldStartSim, NullOutputsAreSkippedAndTheOthersWritten) {
    // The facade hands the client's pointers on; any of them may be null.
    device::BadDLD bad;
    bad.set_start_sim_params(10, 20, 30, 40, 50, 60);
    int period = 0, train_count = 0, mask = 0;
    // Null and real pointers alternate, so places two, four and six must still receive their own
    // values, 20, 40 and 60, rather than ones moved up over a skipped place.
    bad.get_start_sim_params(nullptr, &period, nullptr, &train_count, nullptr, &mask);
    EXPECT_EQ(period, 20);
    EXPECT_EQ(train_count, 40);
    EXPECT_EQ(mask, 60);
}

} // namespace
