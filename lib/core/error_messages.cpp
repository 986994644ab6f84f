/*
 * Translates a numeric return code into a fixed English text by searching a constant table from
 * the top. The table covers the failures, which are negative, as well as zero and the positive
 * status codes. Nothing is allocated or changed, so threads may call the lookup at the same time.
 */
#include "core/error_messages.h"

namespace {

// The text points to a string literal, which lives as long as the program.
struct CodeText {
    int32_t code;
    const char* text;
};

// The codes are distinct, and the order does not affect the result; with a duplicate, the upper
// entry would win. The longest text, that of -5, has exactly the 62 characters promised in the
// header, so a longer one would break that promise. Gaps in the numbering are allowed.
constexpr CodeText kTexts[] = {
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
};

} // namespace

// For example, -17 gives "Timeout", while -66 matches no entry and gives the fallback. The error
// classes with codes -95 and -9001 also have no entry here and get the fallback. The caller must
// not free the result.
const char* error_text(int32_t code) noexcept {
    for (const auto& entry : kTexts)
        if (entry.code == code) return entry.text;
    return "Unknown error";
}
