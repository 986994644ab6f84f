/*
 * Drives an IMX174 camera head: head registers and sensor registers are both written through
 * access_, and blob positions come from blobs_. The constructor applies the whole configuration
 * and raises if a required step fails; later calls report failure by return code. Public methods
 * that change the settings kept here lock mutex_ and then use lower-case helpers, which expect the
 * lock to be held and must not take it again. Settings that need a sleeping sensor are written
 * between enter_standby and exit_standby, with standby_ remembering which state the sensor was
 * last put in.
 */
#include "cam/CIMX174.h"

#include <string>

#include "cam/CameraKeys.h"
#include "config/ConfigKeys.h"
#include "config/ReadNow.h"
#include "config/IConfiguration.h"
#include "core/Log1.h"
#include "core/errors.h"

namespace cam {

namespace {

// The codes of the exception types double as return values, so a refused call and a raised error
// give the client the same number.
constexpr int kFailed = error::CmosReg::kCode;
constexpr int kBadRegion = error::RoiBad::kCode;

// Head registers.
constexpr unsigned kStatus = 0;
constexpr unsigned kCommand = 1;
constexpr unsigned kShutter = 6;
constexpr unsigned kExposure = 7;
constexpr unsigned kFrameCount = 10;
constexpr unsigned kSmoother0 = 11; // mask high, mask low, shift
constexpr unsigned kLinePeriod = 14;
constexpr unsigned kHead15 = 15;
constexpr unsigned kFrameLines = 16;
// Same three-register layout as the first smoother, so it takes up 17 to 19.
constexpr unsigned kSmoother1 = 17;
constexpr unsigned kBlobFinder = 20;
constexpr unsigned kWhitePixelMin = 21;
constexpr unsigned kImageAccumulation = 26;
constexpr unsigned kBitShift = 29;
constexpr unsigned kFrameTime = 34;

constexpr uint32_t kCommandInitialise = 1;
constexpr uint32_t kCommandEnterStandby = 4;
constexpr uint32_t kCommandExitStandby = 8;

// Sensor registers.
constexpr uint32_t kSensorStandby = 0x0200;
constexpr uint32_t kSensorGainLow = 0x0404;
constexpr uint32_t kSensorGainHigh = 0x0405;
constexpr uint32_t kSensorBlackLow = 0x0458;
constexpr uint32_t kSensorBlackHigh = 0x0459;
constexpr uint32_t kSensorLinesLow = 0x0217;
constexpr uint32_t kSensorLinesHigh = 0x0218;
// Window n starts at 0x0300 + 9 x n, so the four windows begin at 0x0300, 0x0309, 0x0312 and
// 0x031B.
constexpr uint32_t kSensorWindows = 0x0300; // nine registers per window

// Limits write_list puts on each entry before it writes it.
constexpr uint32_t kLastListAddress = 4095;
constexpr uint32_t kLastListValue = 255;

// Sensor geometry.
constexpr int kWidth = 1950;
constexpr int kHeight = 1250;
// The width less the smallest side: 1950 - 8.
constexpr int kLastXMin = 1942;
// The height less the smallest side: 1250 - 8.
constexpr int kLastYMin = 1242;
constexpr int kSmallestSide = 8;
// Below this many lines one window covers the region; above, four stacked
// windows read it faster.
constexpr int kFourWindowLines = 200;

// One sensor register with its value for each bit mode; setup_list picks one of the two columns.
struct SetupValue {
    uint32_t address;
    uint32_t twelve_bit;
    uint32_t ten_bit;
};

// Sensor set-up of both bit modes, written at initialisation in this order.
// clang-format off
constexpr SetupValue kSetupList1[] = {
    {0x0205, 0x00, 0x00}, {0x0213, 0x01, 0x01}, {0x0214, 0x01, 0x00}, {0x0215, 0x00, 0x00},
    {0x0217, 0xE6, 0xE6}, {0x0218, 0x04, 0x04}, {0x021A, 0xCE, 0x68}, {0x021B, 0x01, 0x01},
    {0x021C, 0x11, 0x10}, {0x021F, 0x00, 0x00}, {0x0221, 0x00, 0x00}, {0x0228, 0x30, 0x30},
    {0x022E, 0x00, 0x00}, {0x0292, 0x10, 0x10}, {0x0293, 0x00, 0x00}, {0x0294, 0x10, 0x10},
    {0x0295, 0x00, 0x00}, {0x02A0, 0xA4, 0xA4}, {0x02A5, 0x08, 0x08}, {0x02A9, 0x0C, 0x0C},
    {0x02BC, 0x10, 0x30}, {0x02BE, 0x45, 0x45}, {0x02BF, 0x20, 0x40}, {0x02C0, 0x02, 0x01},
    {0x02C2, 0xA0, 0xA0}, {0x02C6, 0x03, 0x01}, {0x02D2, 0x0F, 0x05}, {0x02D7, 0x00, 0x00},
};
// clang-format on

// clang-format off
constexpr SetupValue kSetupList2[] = {
    {0x0404, 0x00, 0x00}, {0x0405, 0x00, 0x00}, {0x0412, 0x20, 0x40}, {0x0413, 0x20, 0x40},
    {0x041A, 0x08, 0x0F}, {0x0425, 0x34, 0x34}, {0x0426, 0xF3, 0xF3}, {0x0458, 0x00, 0x60},
    {0x0459, 0x00, 0x00}, {0x0567, 0x04, 0x04}, {0x0568, 0x11, 0x22}, {0x056C, 0x05, 0x05},
    {0x0573, 0x0C, 0x0C}, {0x0575, 0x0F, 0x0B}, {0x058F, 0x7C, 0x7C}, {0x07B7, 0x04, 0x04},
    {0x07C5, 0x85, 0x85}, {0x07D5, 0x5A, 0x5A}, {0x0825, 0x10, 0x10}, {0x082B, 0xE0, 0xE0},
    {0x082C, 0x0A, 0x0A}, {0x0830, 0xAF, 0xAF}, {0x0831, 0x10, 0x10},
};
// clang-format on

// A test pattern in place of gain and black level, for debug levels above 256.
const std::vector<std::pair<uint32_t, uint32_t>> kTestList = {
    {0x043D, 0x05}, {0x043E, 0x04}, {0x0440, 0x03}, {0x0442, 0x09}, {0x0443, 0x0B},
    {0x0444, 0xD0}, {0x0445, 0x64}, {0x0446, 0x01}, {0x0447, 0x40}, {0x0449, 0x01},
};

// Turns a set-up table into the address and value pairs write_list takes, keeping the table's
// order. The array length is deduced, so a table can grow without a count to adjust.
template <std::size_t N>
std::vector<std::pair<uint32_t, uint32_t>> setup_list(const SetupValue (&values)[N], bool ten_bit) {
    std::vector<std::pair<uint32_t, uint32_t>> list;
    list.reserve(N);
    for (const SetupValue& v : values) list.emplace_back(v.address, ten_bit ? v.ten_bit : v.twelve_bit);
    return list;
}

// Appends a 16-bit value as two byte registers, low byte at the lower address: 1950 is 0x079E, so
// 0x9E goes to address and 0x07 to address + 1.
void add_16(std::vector<std::pair<uint32_t, uint32_t>>& list, uint32_t address, int value) {
    const auto bits = static_cast<uint32_t>(value);
    list.emplace_back(address, bits & 0xFF);
    list.emplace_back(address + 1, (bits >> 8) & 0xFF);
}

// Used for margins and image limits from the configuration; a negative limit becomes 0, which
// GetMaxSize takes as not set.
int non_negative(int value) { return value < 0 ? 0 : value; }

// Unsigned comparison: negative values are beyond every limit.
bool above(int value, unsigned limit) { return static_cast<unsigned>(value) > limit; }

// The number goes into the message only and tells the failing steps apart, for example 240 for the
// shutter mode and 243 for the exposure.
[[noreturn]] void fail_initialisation(int line) {
    throw error::CmosReg("imx174[" + std::to_string(line) + "]: IMX174: Initialization failed");
}

} // namespace

// Applies the configuration in a fixed order. debug_level_ and ten_bit_ must be set before
// initialise, which picks register values and read-backs by them. The lock is held throughout, so
// only the lower-case helpers may be called from here.
CIMX174::CIMX174(std::shared_ptr<iFpgaRegisters> fpga, const IConfiguration& config) : access_(fpga), blobs_(config) {
    if (!fpga) throw error::CmosReg("imx174: IMX174: Initialization failed without an FPGA");
    std::lock_guard<std::mutex> lock(mutex_);
    debug_level_ = config::read_now(config, config::keys::control::kDebugLevel);
    crop_left_ = non_negative(config.get_int(cam::keys::kCropLeftMargin, 0));
    crop_top_ = non_negative(config.get_int(cam::keys::kCropTopMargin, 0));
    // 0 here, not the margin + 800 x 600 the IMX426 driver takes for the image bounds.
    max_width_ = non_negative(config.get_int(cam::keys::kMaxImageWidth, 0));
    // Left at 0, it makes GetMaxSize fall back to the sensor height of 1250.
    max_height_ = non_negative(config.get_int(cam::keys::kMaxImageHeight, 0));

    if (set_bit_shift(config.get_int(cam::keys::kBitShift, 0)) != 0) fail_initialisation(230);
    // 10 here, not the 8 the IMX426 driver uses.
    const int bit_mode = config.get_int(cam::keys::kBitMode, 10);
    log1().log_d2("SetBitMode(%d)\n", bit_mode);
    // Every value other than 10 selects the twelve-bit column of the set-up tables.
    ten_bit_ = bit_mode == 10;
    if (initialise(config) != 0) fail_initialisation(237);
    if (set_shutter_mode(config.get_int(cam::keys::kShutterMode, 0)) != 0) fail_initialisation(240);
    // Only the first of the three times reaches the head, so the other two are given as 0.
    if (set_exposure(config.get_int(cam::keys::kSingleSlopeUs, 1000), 0, 0) != 0) fail_initialisation(243);
    if (set_frame_count(config.get_int(cam::keys::kFrameCount, 1)) != 0) fail_initialisation(246);

    const int relax = config.get_int(cam::keys::kBlobRelax, 0);
    // Kept for the one-argument SetWhitePixelMin, which reuses it; nothing is written to the head
    // here.
    white_pixel_relax_ = config.get_int(cam::keys::kWhitePixelRelax, 0);
    const bool between_lines = config.get_bool(cam::keys::kBlobDataBetweenLines, false);
    const int bottom = config.get_int(cam::keys::kBlobDifMinBottom, 0);
    const int top = config.get_int(cam::keys::kBlobDifMinTop, 0);
    // This also takes the sensor through standby and back, so it has to come after initialise has
    // set the sensor up.
    if (set_blob_finder(top, bottom, relax, between_lines) != 0) fail_initialisation(253);
    // A head without a fan still takes pictures.
    access_.set_fan_speed(config.get_int(cam::keys::kFanSpeed, 255));
}

CIMX174::~CIMX174() {
    try {
        // Locking can raise as well, so it belongs inside the try: an exception leaving a
        // destructor ends the program.
        std::lock_guard<std::mutex> lock(mutex_);
        if (enter_standby() == 0) log_status("CIMX174::Deinit : CMOS status : 0x%02x\n");
    } catch (...) {
        // A head that went away cannot be put to sleep.
    }
}

// Brings the head from its initialise command to a running sensor: timing, set-up tables, gain and
// black level or the test pattern, region, wake-up. Returns kFailed when a required register write
// fails; the caller holds mutex_ and has set ten_bit_.
int CIMX174::initialise(const IConfiguration& config) {
    blobs_.build_blob_table(config.get_int(cam::keys::kUnbinning, 1));
    if (access_.write(kCommand, kCommandInitialise) != 0) return kFailed;
    // Older heads have no line-period register.
    access_.write(kLinePeriod, ten_bit_ ? 359 : 461);
    // Starting value for the frame time. Once set_region succeeds further down, this register and
    // kFrameLines hold the values computed for the region.
    if (access_.write(kFrameTime, ten_bit_ ? 6004 : 7644) != 0) return kFailed;
    if (access_.write(kHead15, 16) != 0) return kFailed;
    if (access_.write(kFrameLines, 1256) != 0) return kFailed;
    log_status("CIMX174::Init : CMOS status (#1): 0x%02x\n");

    if (write_list(setup_list(kSetupList1, ten_bit_)) != 0) return kFailed;
    if (write_list(setup_list(kSetupList2, ten_bit_)) != 0) return kFailed;
    // Level 256 itself still gets gain and black level; from 257 on the test pattern is written
    // instead.
    if (debug_level_ <= 256) {
        // Raises directly rather than returning kFailed, so the message names this step and not
        // initialisation as a whole.
        if (write_gain(config.get_int(cam::keys::kAnalogGain, 1)) != 0) fail_initialisation(326);
        // 0 here, not the 8 of the blob parameters.
        if (write_black_offset(config.get_int(cam::keys::kBlackOffset, 0)) != 0) fail_initialisation(329);
    } else if (write_list(kTestList) != 0) {
        return kFailed;
    }

    // The maxima default to this head's size, not to the IMX426 driver's image bounds.
    const int xmin = config.get_int(cam::keys::kXMin, 0);
    const int xmax = config.get_int(cam::keys::kXMax, kWidth);
    const int ymin = config.get_int(cam::keys::kYMin, 0);
    const int ymax = config.get_int(cam::keys::kYMax, kHeight);
    // A region that does not take is logged and start-up goes on, so bad limits in a configuration
    // do not keep the camera from coming up.
    if (set_region(xmin, xmax, ymin, ymax) != 0)
        log1().log_ee("IMX174: region {%d, %d, %d, %d} of the configuration refused\n", xmin, xmax, ymin, ymax);
    // A region refused by the range checks returns before set_region touches standby, so the
    // wake-up is asked for here. After a region that took, the sensor is already awake and this
    // writes nothing.
    if (exit_standby() != 0) return kFailed;
    log_status("CIMX174::Init : CMOS status (#2): 0x%02x\n");
    return 0;
}

// The format needs exactly one conversion for an unsigned value. A failed read is passed over,
// since the status serves the log only.
void CIMX174::log_status(const char* format) {
    unsigned status = 0;
    if (access_.read(kStatus, &status) == 0) log1().log_d2(format, status);
}

// ------------------------------------------------------------------ checks

void CIMX174::CheckAnalogGain(int gain, iResult& result) {
    // Accepts 0 to 479; a negative gain turns into a huge unsigned number and is refused by the
    // same comparison.
    if (above(gain, 479))
        result.out_of_range();
    else
        result.in_range();
}

// Any value passes, as SetDigitalGain ignores its argument.
void CIMX174::CheckDigitalGain(double, iResult& result) { result.in_range(); }

void CIMX174::CheckBlackOffset(int offset, iResult& result) {
    // Accepts 0 to 240, negatives being refused as for the gain.
    if (above(offset, 240))
        result.out_of_range();
    else
        result.in_range();
}

// Any value passes, as SetBlackCalOffset ignores its argument.
void CIMX174::CheckBlackCalOffset(int, iResult& result) { result.in_range(); }

// ------------------------------------------------------------------ standby

int CIMX174::ExitStandby() {
    std::lock_guard<std::mutex> lock(mutex_);
    return exit_standby();
}

int CIMX174::EnterStandby() {
    std::lock_guard<std::mutex> lock(mutex_);
    return enter_standby();
}

// Wakes the sensor first and then tells the head, the reverse of enter_standby. Does nothing when
// the sensor is awake. standby_ changes only after both writes succeeded, so after a failure the
// next call tries both again.
int CIMX174::exit_standby() {
    if (!standby_) return 0;
    if (write_list({{kSensorStandby, 0}}) != 0) return kFailed;
    if (access_.write(kCommand, kCommandExitStandby) != 0) return kFailed;
    standby_ = false;
    log1().log_d4("IMX174: exit standby\n");
    return 0;
}

// Tells the head first and then puts the sensor to sleep. Calling it while already in standby
// costs no register access, so each setter can ask for it without checking.
int CIMX174::enter_standby() {
    if (standby_) return 0;
    if (access_.write(kCommand, kCommandEnterStandby) != 0) return kFailed;
    if (write_list({{kSensorStandby, 1}}) != 0) return kFailed;
    standby_ = true;
    log1().log_d4("IMX174: enter standby\n");
    return 0;
}

// ------------------------------------------------------------------ sensor registers

int CIMX174::write_list(const RegisterList& list) {
    for (const auto& [address, value] : list) {
        if (address > 0xFFFF) return 0; // end mark
        if (address > kLastListAddress || value > kLastListValue) return kFailed;
        if (access_.sensor_write(address, value) != 0) return kFailed;
        // With any debug level set, each register is read back and logged. A differing value is
        // not an error here; only a read that fails is.
        if (debug_level_ != 0) {
            unsigned read = 0;
            if (access_.sensor_read(address, &read) != 0) return kFailed;
            log1().log_d4("CMOS reg %04x\twrite: %04x\tread: %04x\n", address, value, read);
        }
    }
    return 0;
}

// Logs the written value next to the one read, for comparison by eye; the return code tells only
// whether the read worked.
int CIMX174::read_back(const char* what, uint32_t address, uint32_t written) {
    unsigned read = 0;
    if (access_.sensor_read(address, &read) != 0) return kFailed;
    log1().log_d4("CIMX174::%s CMOS reg 0x%04x\twrite: %04x\tread: %04x\n", what, address, written, read);
    return 0;
}

// Splits the gain over two registers, eight bits and one bit: 300 is 0x12C, so 0x2C goes low and 1
// goes high. It does not handle standby itself; SetAnalogGain does that around it.
int CIMX174::write_gain(int gain) {
    if (above(gain, 480)) return kFailed;
    const auto low = static_cast<uint32_t>(gain) & 0xFF;
    const auto high = (static_cast<uint32_t>(gain) >> 8) & 1;
    if (access_.sensor_write(kSensorGainLow, low) != 0) return kFailed;
    if (access_.sensor_write(kSensorGainHigh, high) != 0) return kFailed;
    if (debug_level_ != 0) {
        if (read_back("SetAnalogGainStandby", kSensorGainLow, low) != 0) return kFailed;
        if (read_back("SetAnalogGainStandby", kSensorGainHigh, high) != 0) return kFailed;
    }
    return 0;
}

int CIMX174::write_black_offset(int offset) {
    // 511 is the largest value that fits the eight low bits and the single high bit.
    if (above(offset, 511)) return kFailed;
    const auto low = static_cast<uint32_t>(offset) & 0xFF;
    const auto high = (static_cast<uint32_t>(offset) >> 8) & 1;
    if (access_.sensor_write(kSensorBlackLow, low) != 0) return kFailed;
    if (access_.sensor_write(kSensorBlackHigh, high) != 0) return kFailed;
    if (debug_level_ != 0) {
        if (read_back("SetBlackOffsetStandby", kSensorBlackLow, low) != 0) return kFailed;
        if (read_back("SetBlackOffsetStandby", kSensorBlackHigh, high) != 0) return kFailed;
    }
    return 0;
}

// ------------------------------------------------------------------ settings

int CIMX174::SetShutterMode(int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_shutter_mode(code);
}

int CIMX174::set_shutter_mode(int code) {
    // Codes 0 to 3 are accepted; a refused code is neither logged nor written.
    if (above(code, 3)) return kFailed;
    log1().log_d2("SetShutterMode(%d)\n", code);
    return access_.write(kShutter, static_cast<unsigned>(code));
}

int CIMX174::SetExposureTime_us(int single_slope, int dual_slope, int triple_slope) {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_exposure(single_slope, dual_slope, triple_slope);
}

// The dual and triple slope times appear in the log only; the head gets the single slope time.
int CIMX174::set_exposure(int single_slope, int dual_slope, int triple_slope) {
    log1().log_d2("SetExposureTime_us(%d, %d, %d)\n", single_slope, dual_slope, triple_slope);
    return access_.write(kExposure, static_cast<unsigned>(single_slope));
}

int CIMX174::SetFrameCount(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_frame_count(count);
}

// The count is stored before the write, so GetFrameCount gives the count last asked for, even if
// the head did not take it.
int CIMX174::set_frame_count(int count) {
    log1().log_d2("SetFrameCount(%d)\n", count);
    frame_count_.store(count);
    return access_.write(kFrameCount, static_cast<unsigned>(count));
}

int CIMX174::GetFrameCount(int* count) {
    // frame_count_ is atomic, so no lock is needed and a reader does not wait for a slow register
    // sequence. A null pointer is skipped and still gives 0.
    if (count) *count = frame_count_.load();
    return 0;
}

int CIMX174::SetAnalogGain(int gain) {
    std::lock_guard<std::mutex> lock(mutex_);
    log1().log_d2("SetAnalogGain(%d)\n", gain);
    // The gain registers are written with the sensor in standby; a failure to get there ends the
    // call before any gain register is touched.
    if (const int result = enter_standby()) return result;
    if (const int result = write_gain(gain)) return result;
    return exit_standby();
}

// Returns 0 although nothing is set, so a client that sets every gain in turn is not stopped here.
int CIMX174::SetDigitalGain(double gain) {
    log1().log_d2("SetDigitalGain(%f) (ignored)\n", gain);
    return 0;
}

int CIMX174::SetBlackOffset(int offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    log1().log_d2("SetBlackOffset(%d)\n", offset);
    if (const int result = enter_standby()) return result;
    if (const int result = write_black_offset(offset)) return result;
    return exit_standby();
}

int CIMX174::SetBlackCalOffset(int offset) {
    log1().log_d2("SetBlackCalOffset(%d) (ignored)\n", offset);
    return 0;
}

// Writes a 64-bit mask and a shift to three consecutive head registers, high half of the mask
// first. For smoother 1, mask 0x0000000100000002 puts 1 into register 17, 2 into 18 and the shift
// into 19.
int CIMX174::SetSmoother(int which, uint64_t mask, int shift) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto high = static_cast<uint32_t>(mask >> 32);
    const auto low = static_cast<uint32_t>(mask);
    log1().log_d2("SetSmoother(smoother=%d, mask=%08x%08x, shift=%d)\n", which, high, low, shift);
    if (const int result = enter_standby()) return result;
    if (above(which, 1)) return kFailed;
    const unsigned base = which == 0 ? kSmoother0 : kSmoother1;
    if (access_.write(base, high) != 0) return kFailed;
    if (access_.write(base + 1, low) != 0) return kFailed;
    if (access_.write(base + 2, static_cast<unsigned>(shift)) != 0) return kFailed;
    return exit_standby();
}

int CIMX174::SetWhitePixelMin(int minimum, int relax) {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_white_pixel_min(minimum, relax);
}

// Changes the minimum alone and passes on the relax value last accepted, or the configured one.
int CIMX174::SetWhitePixelMin(int minimum) {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_white_pixel_min(minimum, white_pixel_relax_);
}

// relax is checked and stored first, so it is kept even when the minimum is then refused. Both
// must lie in 0 to 255.
int CIMX174::set_white_pixel_min(int minimum, int relax) {
    log1().log_d2("SetWhitePixelMin(%d, %d)\n", minimum, relax);
    if (above(relax, 255)) return kFailed;
    // The relax value is kept for the sensor's records only; the head has no
    // register for it.
    white_pixel_relax_ = relax;
    if (above(minimum, 255)) return kFailed;
    if (const int result = enter_standby()) return result;
    if (access_.write(kWhitePixelMin, static_cast<unsigned>(minimum)) != 0) return kFailed;
    return exit_standby();
}

int CIMX174::SetBlobFinder(int top, int bottom, int relax, bool between_lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_blob_finder(top, bottom, relax, between_lines);
}

// Keeps the between-lines setting that the head last accepted.
int CIMX174::SetBlobFinder(int top, int bottom, int relax) {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_blob_finder(top, bottom, relax, blob_between_lines_.load());
}

// Keeps both the relax value and the between-lines setting of earlier calls.
int CIMX174::SetBlobFinder(int top, int bottom) {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_blob_finder(top, bottom, blob_relax_, blob_between_lines_.load());
}

int CIMX174::set_blob_finder(int top, int bottom, int relax, bool between_lines) {
    blob_relax_ = relax;
    log1().log_d2("SetBlobFinder(%d, %d, %d, %d)\n", top, bottom, relax, between_lines ? 1 : 0);
    if (const int result = enter_standby()) return result;
    if (above(top, 127) || above(bottom, 127)) return kFailed;
    // Only top decides: with top 0 the blob finder counts as off, whatever bottom is.
    blob_finder_enabled_.store(top != 0);
    // Packs all settings into one word: top from bit 0, bottom from bit 8, relax from bit 16 and
    // the between-lines flag at bit 25. Top 5, bottom 3, relax 1 and the flag set give 0x02010305.
    const uint32_t word = static_cast<uint32_t>(top) | static_cast<uint32_t>(bottom) << 8 |
                          static_cast<uint32_t>(relax) << 16 | (between_lines ? 1u : 0u) << 25;
    if (access_.write(kBlobFinder, word) != 0) return kFailed;
    // Stored only after the write worked, so the shorter overloads repeat what the head really
    // has.
    blob_between_lines_.store(between_lines);
    return exit_standby();
}

// Changes the flag alone. The next region uses it for its frame time; the set-up tables are chosen
// by it only in initialise.
int CIMX174::SetBitMode(int bits) {
    std::lock_guard<std::mutex> lock(mutex_);
    log1().log_d2("SetBitMode(%d)\n", bits);
    ten_bit_ = bits == 10;
    return 0;
}

int CIMX174::SetBitTransferMode(int bits) {
    log1().log_d2("SetBitTransferMode(%d) (ignored)\n", bits);
    return 0;
}

int CIMX174::SetBitShift(int shift) {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_bit_shift(shift);
}

int CIMX174::set_bit_shift(int shift) {
    log1().log_d2("SetBitShift(%d)\n", shift);
    // Only the two low bits are sent, so a shift of 5 arrives as 1.
    return access_.write(kBitShift, static_cast<unsigned>(shift) & 3u);
}

int CIMX174::SetImgAccu(int accumulation) {
    std::lock_guard<std::mutex> lock(mutex_);
    log1().log_d2("SetImgAccu(%d)\n", accumulation);
    if (const int result = enter_standby()) return result;
    // Cut to 16 bits: 65537 would be written as 1.
    if (access_.write(kImageAccumulation, static_cast<unsigned>(accumulation) & 0xFFFFu) != 0) return kFailed;
    return exit_standby();
}

// ------------------------------------------------------------------ region

int CIMX174::SetROI(int xmin, int xmax, int ymin, int ymax) {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_region(xmin, xmax, ymin, ymax);
}

// Checks, stores and programs a region, with the sensor in standby while its windows change. The
// maxima are exclusive: 0 to 1950 is the full width. The caller holds mutex_.
int CIMX174::set_region(int xmin, int xmax, int ymin, int ymax) {
    // Checked whole before the sensor is touched; the limits leave room for
    // the smallest region of 8 x 8 pixels.
    if (xmin < 0 || ymin < 0 || xmin > kLastXMin || xmax > kWidth || ymin > kLastYMin || ymax > kHeight)
        return kBadRegion;
    // Also catches a maximum below its minimum, as the difference is then negative.
    if (xmax - xmin < kSmallestSide || ymax - ymin < kSmallestSide) return kBadRegion;
    if (const int result = enter_standby()) return result;

    log1().log_d2("CIMX174::SetROI(xmin = %d, xmax = %d, ymin = %d, ymax = %d)\n", xmin, xmax, ymin, ymax);
    region_ = {xmin, xmax, ymin, ymax};
    region_set_ = true;
    if (const int result = program_region(region_)) {
        // Not left asleep by a region that did not take.
        exit_standby();
        // Returns the error of the programming step; the outcome of the wake-up is dropped so that
        // it cannot hide the cause.
        return result;
    }
    if (const int result = exit_standby()) return result;
    unsigned status = 0;
    // The status value itself is not used; the read makes the call fail if the head no longer
    // answers.
    return access_.read(kStatus, &status);
}

// Writes the sensor windows, then the line count and frame time that go with them. Expects a
// region already checked by set_region and a sensor in standby.
int CIMX174::program_region(const Region& region) {
    const int width = region.xmax - region.xmin;
    const int height = region.ymax - region.ymin;
    RegisterList list;
    int lines = 0;
    // A height of 199 still uses one window; 200 is the first to use four.
    if (height < kFourWindowLines) {
        list.emplace_back(kSensorWindows, 3);
        add_16(list, kSensorWindows + 1, region.xmin);
        add_16(list, kSensorWindows + 3, region.ymin);
        add_16(list, kSensorWindows + 5, width);
        add_16(list, kSensorWindows + 7, height);
        // Windows 1 to 3 are switched off explicitly, because an earlier, taller region may have
        // left them on.
        for (uint32_t window = 1; window < 4; ++window) list.emplace_back(kSensorWindows + 9 * window, 0);
        lines = height;
    } else {
        // The shift drops remainders: 1950 x 1250 gives quarters of 487 x 312, so the last two
        // columns and lines are not covered.
        const int quarter_width = width >> 2;
        const int quarter_height = height >> 2;
        for (int window = 0; window < 4; ++window) {
            const uint32_t base = kSensorWindows + 9 * static_cast<uint32_t>(window);
            list.emplace_back(base, 3);
            // Each window is offset in both directions: for the full region they start at (0, 0),
            // (487, 312), (974, 624) and (1461, 936).
            add_16(list, base + 1, region.xmin + window * quarter_width);
            add_16(list, base + 3, region.ymin + window * quarter_height);
            add_16(list, base + 5, quarter_width);
            add_16(list, base + 7, quarter_height);
        }
        // Counts the lines really read, 1248 for a height of 1250, because the timing below
        // depends on it.
        lines = 4 * quarter_height;
    }
    list.emplace_back(kSensorLinesLow, static_cast<uint32_t>(lines) & 0xFF);
    // lines is at most 1250, so the high part is at most 4 and passes the byte limit of
    // write_list.
    list.emplace_back(kSensorLinesHigh, static_cast<uint32_t>(lines) >> 8);
    if (write_list(list) != 0) return kFailed;

    if (access_.write(kFrameLines, static_cast<unsigned>(lines + 2)) != 0) return kFailed;
    const uint32_t line_period = ten_bit_ ? 360u : 462u;
    // Multiplied before dividing to keep precision: 1248 lines in ten-bit mode give 1261 x 360 /
    // 75 = 6052, the fraction being dropped.
    return access_.write(kFrameTime, (static_cast<uint32_t>(lines) + 13u) * line_period / 75u);
}

int CIMX174::GetROI(int* xmin, int* xmax, int* ymin, int* ymax) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Until a region has been stored, the whole sensor is reported. Working on a copy under the
    // lock keeps the four limits from one and the same region.
    const Region region = region_set_ ? region_ : Region{0, kWidth, 0, kHeight};
    if (xmin) *xmin = region.xmin;
    if (xmax) *xmax = region.xmax;
    if (ymin) *ymin = region.ymin;
    if (ymax) *ymax = region.ymax;
    return 0;
}

int CIMX174::GetMaxSize(int* width, int* height) {
    // Wide enough for any margin the configuration holds.
    const long long w = (max_width_ != 0 ? max_width_ : kWidth) - (crop_left_ + 1LL);
    // With no limit and no margin this is 1250 - 1 = 1249; a margin larger than the image would go
    // negative and is reported as 0 below.
    const long long h = (max_height_ != 0 ? max_height_ : kHeight) - (crop_top_ + 1LL);
    if (width) *width = w < 0 ? 0 : static_cast<int>(w);
    if (height) *height = h < 0 ? 0 : static_cast<int>(h);
    return 0;
}

// ------------------------------------------------------------------ blob table, head

void CIMX174::setZScaleFactor(double factor) {
    log1().log_d2("setZScaleFactor(%f)\n", factor);
    // Applies from the next z lookup without new tables, as the scale is not part of them.
    blobs_.set_z_scale_factor(factor);
}

void CIMX174::setBlob(const std::string& name) {
    log1().log_d2("setBlob(%s)\n", name.c_str());
    // Raises if the plug-in cannot be loaded, and the previous one then stays bound. Shift and z
    // values keep coming from the old tables until these are built again.
    blobs_.set_blob_plugin(name);
}

// Uses access_ without taking mutex_, so a temperature query does not wait for a setter in
// progress.
int CIMX174::GetTemperatures(double* t1, double* t2) { return access_.read_temperatures(t1, t2); }

int CIMX174::SetFanSpeed(int speed) { return access_.set_fan_speed(speed); }

// No named parameter is known here: every name gives an empty value and success, and clearing
// keeps the caller from seeing an old text.
int CIMX174::GetParameter(const std::string&, std::string& value) {
    value.clear();
    return 0;
}

} // namespace cam
