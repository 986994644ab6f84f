/*
 * Pins down the library's error model: the fixed text behind each numeric code, and the exception
 * classes that carry such codes. The first two tests look texts up through error_text, while the
 * class tests expand ZK_ERROR_CLASSES, whose rows give a class name, a code and a visitor slot.
 * Because checks and visitor overrides are generated from those rows, a class added there is
 * covered without editing the tests. Codes and slots written out as numbers guard against a change
 * in the rows themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/error_messages.h"
#include "core/errors.h"

namespace {

struct CodeCase {
    int code;
    const char* text;
};

// Codes are not contiguous, so the gaps matter as much as the entries: -18 has a text, -19 and -20
// fall back to "Unknown error", and -21 has a text again. The last rows probe both ends of int.
// The minimum is written as a subtraction because the literal 2147483648 does not fit a 32-bit
// int.
const CodeCase kCodeTable[] = {
    {3, "Buffer full"},
    {2, "User interrupt"},
    {1, "Measurement complete"},
    {0, "Success"},
    {-1, "Initialization file not found"},
    {-2, "Unexpected initialization value"},
    {-3, "Could not open TDC"},
    {-4, "Could not allocate buffer"},
    {-5, "Device with a given serial number is not found or already open"},
    {-6, "No open TDC"},
    {-7, "Wrong initialization parameter"},
    {-8, "Too small buffer size"},
    {-9, "Bad configuration file"},
    {-10, "Not initialized"},
    {-11, "Not ready"},
    {-12, "Could not load device class module"},
    {-13, "Device class module has wrong version"},
    {-14, "Initialization of device class module interface failed"},
    {-15, "Could not initialize FPGA"},
    {-16, "Already initialized"},
    {-17, "Timeout"},
    {-18, "Simulation data file is not found"},
    {-21, "GPX could not be reset"},
    {-22, "GPX PLL not locked"},
    {-30, "USB communication failed"},
    {-41, "Could not set Binning"},
    {-42, "Could not set ROI"},
    {-43, "Could not set Transfer Format"},
    {-44, "Unsupported Transfer Format"},
    {-45, "Invalid ROI"},
    {-46, "ROI exceeds fields length specified by format"},
    {-47, "Invalid buffer size"},
    {-48, "Unsupported GPX format"},
    {-49, "Could not set GPX format"},
    {-50, "The format is not defined"},
    {-51, "Bad arguments in function call"},
    {-60, "Unable to set fifo reading address"},
    {-61, "Unable to set mode"},
    {-62, "Unable to start reading"},
    {-63, "Unable to set timer"},
    {-64, "Unable to set time range extender"},
    {-65, "Unable to set start frequency divider"},
    {-67, "Unable to get start frequency period"},
    {-68, "Invalid start frequency period"},
    {-69, "Unable to set modulo"},
    {-70, "TWI module is not available"},
    {-71, "Unable to operate TWI module"},
    {-72, "No acknowledge received from TWI slave"},
    {-73, "Digital potentiometer is not available"},
    {-74, "Cannot set digital potentiometer"},
    {-80, "Cannot set FLIM scanner parameters"},
    {-81, "Cannot open line_cor.txt file"},
    {-82, "Wrong line_cor.txt file"},
    {-90, "Connection lost. Restart required."},
    {-96, "Could not load library"},
    {-97, "Could not find library symbol"},
    {-98, "No device found"},
    {-99, "A non-existent resource handle was specified"},
    {-110, "No intensity calibration available"},
    {-120, "Unable to get TAG input period"},
    {-1000, "System has not enough resources"},
    {-9000, "Feature is not implemented"},
    // Codes without a text of their own, some of them raised by error classes.
    {4, "Unknown error"},
    {-19, "Unknown error"},
    {-20, "Unknown error"},
    {-66, "Unknown error"},
    {-95, "Unknown error"},
    {-9001, "Unknown error"},
    {-2147483647 - 1, "Unknown error"},
    {2147483647, "Unknown error"},
};

TEST(ErrorText, every_code_has_its_fixed_text) {
    // The streamed code names the failing row, since many rows share the same fallback text.
    for (const auto& c : kCodeTable) EXPECT_STREQ(error_text(c.code), c.text) << "code " << c.code;
}

TEST(ErrorText, longest_text_fits_in_63_bytes) {
    // 62 characters plus the terminating zero make 63 bytes, and code -5 has exactly that length.
    // A longer text would break callers that rely on this bound.
    EXPECT_EQ(std::strlen(error_text(-5)), 62u);
    // ASSERT stops at the first offending code, so one fault does not produce thousands of reports
    // over the 10011 codes scanned.
    for (int code = -10000; code <= 10; ++code) ASSERT_LE(std::strlen(error_text(code)), 62u);
}

// Throws E and catches it as Exception, so it also proves that E derives from that base. A class
// outside the hierarchy would escape the handler and fail the calling test.
template <class E>
void expect_error_class(int code) {
    const std::string message = "DLD[2135]: device type is not supported";
    try {
        throw E(message.c_str());
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), code);
        EXPECT_EQ(message, e.what());
        // The copy has the static type Exception, so the derived part is sliced off. Code and
        // message must therefore be held by the base.
        const Exception copy = e; // copies keep message and code
        EXPECT_EQ(copy.code(), code);
        EXPECT_EQ(message, copy.what());
    }
}

TEST(ErrorClasses, each_class_carries_its_fixed_code_and_message) {
// Drops the slot column, as only the name and code matter here; the visitor below uses the slot.
#define ZK_CHECK_CLASS(name, code, slot) expect_error_class<error::name>(code);
    ZK_ERROR_CLASSES(ZK_CHECK_CLASS)
#undef ZK_CHECK_CLASS
}

TEST(ErrorClasses, message_with_trailing_line_end_is_kept_whole) {
    // For this class the message matters more than the code: -9001 has no text of its own in the
    // table above.
    error::NotSupported e("DeviceDescriptor[774]: Cmos params are not supported in given configuration\n");
    EXPECT_STREQ(e.what(), "DeviceDescriptor[774]: Cmos params are not supported in given configuration\n");
    EXPECT_EQ(e.code(), -9001);
}

// Records which slot was visited, by recovering it from the class's table row.
class SlotRecorder : public error::iExceptionVisitor {
public:
    int visited = 0;
// Each row becomes one overload of visit, chosen by the class's type. The override keyword turns a
// row without a matching function in iExceptionVisitor into a compile error.
#define ZK_VISIT(name, code, slot)     \
    int visit(error::name&) override { \
        visited = slot;                \
        return slot;                   \
    }
    ZK_ERROR_CLASSES(ZK_VISIT)
#undef ZK_VISIT
};

TEST(ErrorClasses, accept_calls_the_visit_slot_of_the_concrete_class) {
    SlotRecorder recorder;
    error::RoiBad roi_bad("DLD[1544]: Not applicable roi");
    error::iException& as_interface = roi_bad;
    // The result checks that accept passes on what visit returned, and the recorder's field checks
    // that the overload for RoiBad really ran.
    EXPECT_EQ(as_interface.accept(recorder), 30);
    EXPECT_EQ(recorder.visited, 30);

    error::ConnectionLost lost("BadDLD[16]: Connection lost");
    EXPECT_EQ(static_cast<error::iException&>(lost).accept(recorder), 9);
}

} // namespace
