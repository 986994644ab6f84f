/*
 * Drives an IMX426 or IMX421 sensor and its camera head through register writes, keeping the
 * sensor in step with a parameter cache. Most simple settings go into the cache, which reaches the
 * hardware through callbacks installed at the end of construction, while regions, pixel modes and
 * conversion gain are written at once. Sensor writes are read back, and values that did not stick
 * can be parked in a repeat list that ApplyParameters() works through before and after the cache's
 * pending changes. Region programming is bracketed by EnterStandby() and ExitStandby(). Separate
 * mutexes guard the repeat list, the mode word and the region.
 */
#include "cam/CIMX426.h"

#include <algorithm>

#include "cam/BlobTable.h"
#include "cam/CameraKeys.h"
#include "cam/IMX426ParamCache.h"
#include "cam/IMX426_Regdata.h"
#include "cam/SensorRegisterAccess.h"
#include "cam/iFpgaRegisters.h"
#include "config/ConfigKeys.h"
#include "config/ReadNow.h"
#include "config/IConfiguration.h"
#include "core/Log1.h"
#include "core/errors.h"
#include "core/mt.h"

namespace cam {

namespace {

// Setters report these as return values. Only construction and setUpscaling() turn a failure into
// an exception.
constexpr int kFailed = error::CmosReg::kCode;
constexpr int kBadRegion = error::RoiBad::kCode;
constexpr uint32_t kLastSensorRegister = 8191;

// Head registers.
constexpr unsigned kStatus = 0;
constexpr unsigned kCommand = 1;
constexpr unsigned kLinePeriod = 14;
constexpr unsigned kVerticalMargin = 15;
constexpr unsigned kFrameLength = 16;
constexpr unsigned kRegionMarker = 22;
constexpr unsigned kFrameTime = 27;
constexpr unsigned kHead28 = 28;
constexpr unsigned kCropX = 29;
constexpr unsigned kCropY = 30;
constexpr unsigned kModeWord = 31;

constexpr uint32_t kCommandInitialise = 1;
constexpr uint32_t kCommandStandbyPrepare = 4;
constexpr uint32_t kCommandStandby = 16;
constexpr uint32_t kCommandWakePrepare = 32;
constexpr uint32_t kCommandWake = 8;

// Layout of the mode word: bit 0 selects 12-bit pixels, bit 4 selects 12-bit transfer and bits 8
// to 10 hold the bit shift. The fields must not overlap, since write_mode_word() replaces one and
// keeps the others.
constexpr uint32_t kMode12BitPixels = 1u << 0;
constexpr uint32_t kMode12BitTransfer = 1u << 4;
constexpr uint32_t kModeShiftMask = 7u << 8;

uint32_t non_negative(int value) { return value < 0 ? 0u : static_cast<uint32_t>(value); }

// Integer division drops the remainder after step - 1 was added: round_up(814, 32) is 845 / 32 *
// 32 = 832. Exact multiples and 0 stay as they are; step must not be 0.
uint32_t round_up(uint32_t value, uint32_t step) { return (value + step - 1) / step * step; }

// Frame time register of the head: line period x (frame length - vertical
// margin - 9) / 75 + 1, in 32-bit unsigned arithmetic as the head expects.
uint32_t frame_time(int line_period, int frame_length, int vertical_margin) {
    // The product is formed before the division so that the fraction is lost only once. A line
    // period of 300, frame length 1000 and margin 16 give 300 * 975 / 75 + 1 = 3901. The frame
    // length must be at least the margin plus 9, or the unsigned span wraps.
    const auto lp = static_cast<uint32_t>(line_period);
    const auto span = static_cast<uint32_t>(frame_length - vertical_margin - 9);
    return lp * span / 75u + 1u;
}

// The number is only text in the message that tells the failing set-up steps apart. Thrown from
// the constructor, the exception also means that the destructor, with its EnterStandby(), does not
// run.
[[noreturn]] void fail_initialisation(int line, const char* what) {
    throw error::CmosReg("imx426[" + std::to_string(line) + "]: IMX426: Initialization failed" + what);
}

} // namespace

// Set-up order matters: register tables, then access, blob table and cache, then the sensor
// itself, then region and modes, and the cached parameters last. The configuration is kept in
// config_ because ApplyParameters() rereads it when debugging is on.
CIMX426::CIMX426(std::shared_ptr<iFpgaRegisters> fpga, const IConfiguration& config, Wait wait)
    : config_(config), wait_(std::move(wait)) {
    debug_level_ = config::read_now(config, config::keys::control::kDebugLevel);
    // Defaults to "" here, where the typed view takes "NONE"; each reader keeps its own.
    const std::string type = config::read_now<std::string>(config, config::keys::cmos::kCmosType, "");
    const int bit_mode = config.get_int(cam::keys::kBitMode, 8);
    const int gsdly_override = config.get_int(cam::keys::kGsdlyOverride, -1);
    imx421_ = type == "IMX421";
    // A bit mode without register tables is refused before the head or the
    // blob table is touched.
    regdata_ =
        make_imx426_regdata(imx421_ ? Imx426Sensor::IMX421 : Imx426Sensor::IMX426, bit_mode, 8, gsdly_override);
    log1().log_d1(imx421_ ? "CMOS type IMX421 selected.\n" : "CMOS type IMX426 selected.\n");

    access_ = std::make_unique<SensorRegisterAccess>(std::move(fpga));
    blobs_ = std::make_unique<BlobTable>(config);
    // Built last of the three because it is handed references to the blob table and the register
    // access, which must exist by then.
    cache_ = std::make_unique<ParamCache>(*blobs_, *access_);

    if (initialise() != 0) fail_initialisation(56, "");

    blob_relax_.store(config.get_int(cam::keys::kBlobRelax, 0));
    blob_between_lines_.store(config.get_bool(cam::keys::kBlobDataBetweenLines, false));
    const int bottom = config.get_int(cam::keys::kBlobDifMinBottom, 0);
    const int top = config.get_int(cam::keys::kBlobDifMinTop, 0);
    // A top threshold of 0 means that the blob finder is off, here and in each SetBlobFinder()
    // overload.
    blob_finder_enabled_.store(top != 0);
    cache_->set_int("BlobDifMinTop", top);
    if (cache_->set_int("BlobDifMinBottom", bottom) != 0) fail_initialisation(63, " (SetBlobFinder)");

    crop_left_ = non_negative(config.get_int(cam::keys::kCropLeftMargin, 0));
    // The extra 8 columns must be added before max_width_ is read, because its default is built on
    // crop_left_. With a margin of 0 in 12-bit mode, crop_left_ is 8 and the default width 808, so
    // max_size() still yields 799.
    if (!imx421_ && bit_mode == 12) crop_left_ += 8;
    crop_top_ = non_negative(config.get_int(cam::keys::kCropTopMargin, 0));
    max_width_ = non_negative(config.get_int(cam::keys::kMaxImageWidth, static_cast<int>(crop_left_ + 800)));
    max_height_ = non_negative(config.get_int(cam::keys::kMaxImageHeight, static_cast<int>(crop_top_ + 600)));
    const int transfer_mode = config.get_int(cam::keys::kBitTransferMode, 8);

    // The configured maxima are exclusive while request_region() takes inclusive ones, hence the -
    // 1 below. The default height of 600 with no top margin becomes a ymax of 599. A configured
    // maximum of 0 becomes -1, is refused and ends construction.
    const int y_max = config.get_int(cam::keys::kYMax, static_cast<int>(max_height_));
    const int y_min = config.get_int(cam::keys::kYMin, 0);
    const int x_max = config.get_int(cam::keys::kXMax, static_cast<int>(max_width_));
    const int x_min = config.get_int(cam::keys::kXMin, 0);
    log1().log_d2("SetROI(xmin = %d, xmax = %d, ymin = %d, ymax = %d) %s\n", x_min, x_max - 1, y_min, y_max - 1,
                  "[sensor]");
    if (request_region(x_min, x_max - 1, y_min, y_max - 1) != 0) fail_initialisation(82, " (SetROI)");

    log1().log_d2("SetBitMode(%d)\n", bit_mode);
    // The pixel width goes into the head's mode word here; the matching sensor tables were already
    // chosen by make_imx426_regdata() from the same bit_mode.
    if (write_mode_word(kMode12BitPixels, bit_mode == 8 ? 0u : kMode12BitPixels) != 0)
        fail_initialisation(86, " (SetBitMode)");
    // A configured value other than 12 falls back to 8, so the check inside SetBitTransferMode()
    // cannot refuse it. The region is already requested at this point, so a real change of mode
    // programs it a second time.
    if (SetBitTransferMode(transfer_mode == 12 ? 12 : 8) != 0) fail_initialisation(90, " (SetBitTransferMode)");
    if (SetBitShift(config.get_int(cam::keys::kBitShift, 0)) != 0) fail_initialisation(94, " (SetBitShift)");

    // The callbacks must be in place before load() and apply_all(), so that the cache can bracket
    // its writes in standby and send them through write_with_repeat(). They capture this, which
    // holds because cache_ belongs to this object.
    cache_->set_standby_hook([this](bool enter) { return enter ? EnterStandby() : ExitStandby(); });
    cache_->set_register_writer([this](uint32_t address, uint32_t value) {
        return write_with_repeat(address, value);
    });
    // Keeps the flag right when the blob finder is changed by name through SetParameter(), which
    // does not pass through SetBlobFinder().
    cache_->set_blob_finder_notifier([this](bool enabled) { blob_finder_enabled_.store(enabled); });
    cache_->load(config);
    cache_->apply_all();
}

CIMX426::~CIMX426() {
    // An exception that left the destructor would end the program, so everything is caught here,
    // including errors from logging.
    try {
        EnterStandby();
        unsigned status = 0;
        if (access_->read(kStatus, &status) == 0) log1().log_d4("CMOS status: 0x%02x\n", status);
    } catch (...) {
        // A head that went away cannot be put to sleep.
    }
}

// Uses the wait function given to the constructor, or sleep_ms() when that is empty, so a caller
// can replace the real delays.
void CIMX426::wait_ms(unsigned milliseconds) const {
    if (wait_)
        wait_(milliseconds);
    else
        sleep_ms(milliseconds);
}

// ------------------------------------------------------------------ checks

void CIMX426::CheckAnalogGain(int gain, iResult& result) {
    // The cast folds both limits into one comparison: -1 becomes 4294967295 and is refused along
    // with 481, while 0 and 480 pass.
    if (static_cast<unsigned>(gain) <= 480)
        result.in_range();
    else
        result.out_of_range();
}

void CIMX426::CheckDigitalGain(double, iResult& result) { result.in_range(); }

void CIMX426::CheckBlackOffset(int offset, iResult& result) {
    if (static_cast<unsigned>(offset) <= 240)
        result.in_range();
    else
        result.out_of_range();
}

void CIMX426::CheckBlackCalOffset(int, iResult& result) { result.in_range(); }

// ------------------------------------------------------------------ standby

int CIMX426::ExitStandby() {
    // Every step runs even after an earlier one failed, so the wake command is still sent; the
    // first error is the one returned. The waits separate the prepare command, the register list
    // and the wake command, and the last one gives the sensor time before the caller goes on.
    int result = access_->write(kCommand, kCommandWakePrepare);
    wait_ms(10);
    const int list = write_list(regdata_->exit_standby_list());
    if (result == 0) result = list;
    wait_ms(10);
    const int wake = access_->write(kCommand, kCommandWake);
    if (result == 0) result = wake;
    log1().log_d3("IMX426: exit standby\n");
    wait_ms(10);
    return result;
}

int CIMX426::EnterStandby() {
    log1().log_d3("EnterStandby\n");
    // The pause comes before the first command, so each standby bracket costs at least 50 ms here
    // plus 30 ms in ExitStandby(). As there, later steps run after a failure and the first error
    // is returned.
    wait_ms(50);
    int result = access_->write(kCommand, kCommandStandbyPrepare);
    const int list = write_list(regdata_->enter_standby_list());
    if (result == 0) result = list;
    const int sleep = access_->write(kCommand, kCommandStandby);
    if (result == 0) result = sleep;
    log1().log_d3("IMX426: enter standby\n");
    return result;
}

void CIMX426::ApplyParameters() {
    // The first pass retries values left over from earlier calls, before newer ones are applied.
    // The second retries at once what the writes of apply_pending() have just parked.
    execute_repeated_settings();
    // The configuration is looked at again only with a debug level other than 0; otherwise changes
    // arrive through the setters alone.
    if (debug_level_ != 0) cache_->reread_changed(config_);
    cache_->apply_pending();
    execute_repeated_settings();
}

// ------------------------------------------------------------------ initialisation

int CIMX426::program_head_timing(int frame_length) {
    // Adapts the head to a new frame length after a region change. The vertical margin register is
    // not written, because the margin does not depend on the region and keeps the value from
    // initialise().
    const int line_period = regdata_->line_period();
    int result = access_->write(kLinePeriod, static_cast<unsigned>(line_period - 1));
    if (result == 0) result = access_->write(kFrameLength, static_cast<unsigned>(frame_length + 2));
    if (result == 0)
        result = access_->write(kFrameTime, frame_time(line_period, frame_length, regdata_->vertical_margin()));
    return result;
}

// Loads the head registers and then the sensor tables while the sensor is in standby, and wakes it
// only when all of them went through. An error returns before ExitStandby(). Status reads serve
// the log, so a failed one does not fail the set-up.
int CIMX426::initialise() {
    EnterStandby();
    access_->write(kCommand, kCommandInitialise);
    const int line_period = regdata_->line_period();
    const int frame_length = regdata_->frame_length();
    const int margin = regdata_->vertical_margin();
    int result = access_->write(kLinePeriod, static_cast<unsigned>(line_period - 1));
    if (result == 0) result = access_->write(kVerticalMargin, static_cast<unsigned>(margin + 10));
    if (result == 0) result = access_->write(kFrameLength, static_cast<unsigned>(frame_length + 2));
    if (result == 0) result = access_->write(kFrameTime, frame_time(line_period, frame_length, margin));
    if (result == 0) result = access_->write(kHead28, 0);
    if (result != 0) return result;
    unsigned status = 0;
    if (access_->read(kStatus, &status) == 0) log1().log_d4("CMOS status: 0x%02x\n", status);
    result = write_list(regdata_->bit_mode_list());
    if (result == 0) result = write_list(regdata_->computed_list());
    if (result == 0) result = write_list(regdata_->setup_list());
    // program_region() later writes 3 to this register, so 0 holds only until the first region is
    // set.
    if (result == 0) result = write_with_repeat(0x0304, 0);
    if (result == 0) result = ExitStandby();
    if (result != 0) return result;
    if (access_->read(kStatus, &status) == 0) log1().log_d4("CMOS status: 0x%02x\n", status);
    return 0;
}

// ------------------------------------------------------------------ sensor registers

int CIMX426::sensor_write(uint32_t address, uint32_t value) {
    // Addresses end at 0x1FFF and a register holds one byte, so wider values must be split by the
    // caller, as program_region() does.
    if (address > kLastSensorRegister || value > 255) return kFailed;
    const int result = access_->sensor_write(address, value);
    if (result != 0) return result;
    uint32_t read_back = 0;
    // A value that reads back differently is only logged, and the call still returns 0. Callers
    // that need a later retry use write_with_repeat().
    if (sensor_read(address, read_back) == 0 && read_back != value)
        log1().log_d1("CMOS reg not written %04x\twrite: %04x\tread: %04x\n", address, value, read_back);
    return 0;
}

int CIMX426::sensor_read(uint32_t address, uint32_t& value) {
    if (address > kLastSensorRegister) return kFailed;
    unsigned fetched = 0;
    const int result = access_->sensor_read(address, &fetched);
    // The output is left alone on failure, which is why callers set their variable to 0 before
    // reading.
    if (result == 0) value = fetched;
    return result;
}

int CIMX426::write_with_repeat(uint32_t address, uint32_t value) {
    {
        std::lock_guard<std::mutex> lock(repeat_mutex_);
        // An older parked value for the same address is dropped first. Otherwise, with 0x40 parked
        // and 0x80 written now, the next retry would put 0x40 back over the newer value.
        repeat_.erase(std::remove_if(repeat_.begin(), repeat_.end(),
                                     [address](const std::pair<uint32_t, uint32_t>& p) {
                                         return p.first == address;
                                     }),
                      repeat_.end());
    }
    int result = sensor_write(address, value);
    if (result != 0) return result;
    uint32_t read_back = 0;
    result = sensor_read(address, read_back);
    if (result != 0) return result;
    // A mismatch is parked for execute_repeated_settings() and the result stays 0, so success
    // means that the transfers worked, not that the sensor already holds the value. The mutex is
    // not held during the transfers, only while the list is changed.
    if (read_back != value) {
        std::lock_guard<std::mutex> lock(repeat_mutex_);
        repeat_.emplace_back(address, value);
        log1().log_d4("\nreg_set to emplace back: %04x\twrite: %04x\tread: %04x\n", address, value, read_back);
    }
    log1().log_d4("CMOS reg %04x\twrite: %04x\tread: %04x\n", address, value, read_back);
    return 0;
}

int CIMX426::write_list(const std::vector<std::pair<uint32_t, uint32_t>>& list) {
    // Pairs are written in table order and the first failed transfer ends the list, leaving the
    // earlier registers changed.
    for (const auto& pair : list) {
        const int result = sensor_write(pair.first, pair.second);
        if (result != 0) return result;
        if (debug_level_ != 0) {
            uint32_t first = 0;
            uint32_t second = 0;
            // With debugging on, the register is read twice so the log shows whether its value is
            // stable; both results serve the log only.
            sensor_read(pair.first, first);
            sensor_read(pair.first, second);
            log1().log_d4("CMOS reg %04x\twrite: %04x\tread: %04x ", pair.first, pair.second, first);
            log1().log_d4(" %04x\n", second);
        }
    }
    return 0;
}

void CIMX426::execute_repeated_settings() {
    std::vector<std::pair<uint32_t, uint32_t>> settings;
    {
        std::lock_guard<std::mutex> lock(repeat_mutex_);
        // Taking the whole list by swap keeps the lock short and lets other threads park new
        // values during the slow transfers.
        settings.swap(repeat_);
    }
    for (const auto& pair : settings) {
        log1().log_d1("ExecuteRepeatedRegisterSettings\n");
        // Calls sensor_write() rather than write_with_repeat(), so each parked value gets one
        // retry and is not parked again if it still reads back differently.
        sensor_write(pair.first, pair.second);
        uint32_t read_back = 0;
        if (sensor_read(pair.first, read_back) != 0)
            log1().log_d2("repeat setting CMOS register 0x%04x to %d : read-back failed\n", pair.first,
                          static_cast<int>(pair.second));
        else if (read_back == pair.second)
            log1().log_d2("repeat setting CMOS register 0x%04x to %d : ok\n", pair.first,
                          static_cast<int>(pair.second));
        else
            log1().log_d2("repeat setting CMOS register 0x%04x to %d : failed (read-back %d)\n", pair.first,
                          static_cast<int>(pair.second), static_cast<int>(read_back));
    }
}

int CIMX426::WriteRegisters(const IConfiguration& config) {
    for (uint32_t address : regdata_->write_list()) {
        // 256 lies just outside a byte and so marks a register without a configured value; it is
        // skipped like other values out of range. The key ends in the decimal address: register
        // 0x0304 is looked up as the prefix followed by 772.
        const int value = config.get_int(cam::keys::kRegPrefix + std::to_string(address), 256);
        if (value < 0 || value >= 256) continue;
        const int result = sensor_write(address, static_cast<uint32_t>(value));
        if (result != 0) return result;
        uint32_t read_back = 0;
        sensor_read(address, read_back);
        log1().log_d4("CMOS reg %04x\twrite: %04x\tread: %04x\n", address, static_cast<unsigned>(value), read_back);
    }
    return 0;
}

int CIMX426::ReadRegisters() {
    // The values go to the log only, and the first failed read ends the dump with its error.
    for (uint32_t address : regdata_->read_list()) {
        uint32_t value = 0;
        const int result = sensor_read(address, value);
        if (result != 0) return result;
        log1().log_d4("CMOS reg %d\tread: %04x\n", static_cast<int>(address), value);
    }
    return 0;
}

// ------------------------------------------------------------------ parameters through the cache

int CIMX426::SetShutterMode(int code) { return cache_->set_int("ShutterMode", code); }

// Only the first slope is used; the other two are accepted for the common interface.
int CIMX426::SetExposureTime_us(int single_slope, int, int) {
    return cache_->set_int("SingleSlope_us", single_slope);
}

int CIMX426::SetFrameCount(int count) { return cache_->set_int("FrameCount", count); }

int CIMX426::GetFrameCount(int* count) {
    if (count) *count = cache_->frame_count();
    return 0;
}

int CIMX426::SetAnalogGain(int gain) { return cache_->set_int("AnalogGain", gain); }

int CIMX426::SetDigitalGain(double gain) {
    log1().log_d2("SetDigitalGain(%f) (ignored)\n", gain);
    return 0;
}

int CIMX426::SetBlackOffset(int offset) { return cache_->set_int("BlackOffset", offset); }

int CIMX426::SetBlackCalOffset(int offset) {
    log1().log_d2("SetBlackCalOffset(%d) (ignored)\n", offset);
    return 0;
}

int CIMX426::SetSmoother(int which, uint64_t mask, int shift) {
    // Selectors 0 and 1 set a mask with its shift, while 2 and 3 take the mask and ignore the
    // shift. Any other selector changes nothing and still returns 0.
    switch (which) {
    case 0:
        cache_->set_u64("SmootherPixelMask", mask);
        cache_->set_int("SmootherShift", shift);
        break;
    case 1:
        cache_->set_u64("SmootherPixelMask2", mask);
        cache_->set_int("SmootherShift2", shift);
        break;
    case 2: cache_->set_u64("_ConvolutionSignBit", mask); break;
    case 3: cache_->set_u64("_Convolution2Bit", mask); break;
    default: break;
    }
    return 0;
}

int CIMX426::SetWhitePixelMin(int minimum, int relax) {
    // Both values are passed on even if the first is refused; the first negative result takes
    // precedence.
    const int first = cache_->set_int("WhitePixelMin", minimum);
    const int second = cache_->set_int("WhitePixelRelax", relax);
    return first < 0 ? first : second;
}

int CIMX426::SetWhitePixelMin(int minimum) { return cache_->set_int("WhitePixelMin", minimum); }

int CIMX426::SetBlobFinder(int top, int bottom, int relax, bool between_lines) {
    log1().log_d2("SetBlobFinder(%d, %d, %d, %d)\n", top, bottom, relax, between_lines ? 1 : 0);
    // The flags are atomics stored directly, so they change at once, without waiting for
    // ApplyParameters(). The shorter overloads leave the relax value or the between-lines flag
    // they do not take as it was.
    blob_finder_enabled_.store(top != 0);
    blob_between_lines_.store(between_lines);
    blob_relax_.store(relax);
    cache_->set_int("BlobDifMinTop", top);
    cache_->set_int("BlobDifMinBottom", bottom);
    cache_->set_int("BlobRelax", relax);
    return cache_->set("BlobDataBetweenLines", between_lines ? "1" : "0");
}

int CIMX426::SetBlobFinder(int top, int bottom, int relax) {
    blob_finder_enabled_.store(top != 0);
    blob_relax_.store(relax);
    cache_->set_int("BlobDifMinTop", top);
    cache_->set_int("BlobDifMinBottom", bottom);
    return cache_->set_int("BlobRelax", relax);
}

int CIMX426::SetBlobFinder(int top, int bottom) {
    blob_finder_enabled_.store(top != 0);
    cache_->set_int("BlobDifMinTop", top);
    return cache_->set_int("BlobDifMinBottom", bottom);
}

int CIMX426::SetImgAccu(int accumulation) {
    log1().log_d2("SetImgAccu(%d) (ignored)\n", accumulation);
    return 0;
}

void CIMX426::setUpscaling(int factor) {
    log1().log_d2("setUpscaling(%d)\n", factor);
    // This setter has no return value, so a factor the cache refuses is reported as an exception.
    if (cache_->set_int("Upscaling", factor) != 0)
        throw error::Parameter("imx426[620]: upscaling factor " + std::to_string(factor) + " is outside 1 to 128");
}

void CIMX426::setZScaleFactor(double factor) {
    log1().log_d2("setZScaleFactor(%f)\n", factor);
    cache_->set_double("ZScaleFactor", factor);
}

int CIMX426::SetFanSpeed(int speed) { return cache_->set_int("FanSpeed", speed); }

int CIMX426::SetParameter(const std::string& name, const std::string& value) { return cache_->set(name, value); }

int CIMX426::GetParameter(const std::string& name, std::string& value) { return cache_->get(name, value); }

// ------------------------------------------------------------------ modes

int CIMX426::write_mode_word(uint32_t clear, uint32_t set) {
    std::lock_guard<std::mutex> lock(mode_mutex_);
    // mode_word_ is the driver's copy of the register, which is never read from the head. Clearing
    // before setting replaces a single field: with 0x011 stored, a shift of 3 clears 0x700 and
    // sets 0x300, giving 0x311. Bits in set must also be in clear, or old bits would remain in the
    // field.
    mode_word_ = (mode_word_ & ~clear) | set;
    return access_->write(kModeWord, mode_word_);
}

int CIMX426::SetBitMode(int bits) {
    log1().log_d2("SetBitMode(%d)\n", bits);
    if (bits != 8 && bits != 12) {
        log1().log_ee("SetBitMode(%d) : only 8 or 12 are allowed\n", bits);
        return kFailed;
    }
    // Changes only the head's side; the sensor's register tables stay those chosen in the
    // constructor.
    return write_mode_word(kMode12BitPixels, bits == 8 ? 0u : kMode12BitPixels);
}

int CIMX426::SetBitTransferMode(int bits) {
    log1().log_d2("SetBitTransferMode(%d)\n", bits);
    if (bits != 8 && bits != 12) {
        log1().log_ee("SetBitTransferMode(%d) : only 8 or 12 are allowed\n", bits);
        return kFailed;
    }
    const uint32_t wanted = bits == 12 ? kMode12BitTransfer : 0u;
    int result;
    {
        std::lock_guard<std::mutex> lock(mode_mutex_);
        // Compared and changed under one lock, so no other mode change can slip in between. The
        // early return also spares the sensor the standby bracket of a region that need not be
        // sent again.
        if ((mode_word_ & kMode12BitTransfer) == wanted) {
            log1().log_d2(" ... skipped (was already set)\n");
            return 0;
        }
        mode_word_ = (mode_word_ & ~kMode12BitTransfer) | wanted;
        result = access_->write(kModeWord, mode_word_);
    }
    Region requested;
    bool reprogram = false;
    {
        std::lock_guard<std::mutex> lock(region_mutex_);
        // The request is copied and the lock released before program_region(), which takes the
        // same non-recursive mutex and would otherwise deadlock.
        requested = requested_;
        reprogram = region_requested_;
    }
    if (reprogram) program_region(requested);
    return result;
}

int CIMX426::SetBitShift(int shift) {
    log1().log_d2("SetBitShift(%d)\n", shift);
    // Unlike the two bit modes, a wrong shift is replaced and not refused. Through the unsigned
    // cast a negative shift counts as too large, so -1 also becomes 5.
    if (static_cast<unsigned>(shift) > 5) {
        log1().log_ee("SetBitShift(%d) : exceeds valid range from 0 to 5\n", shift);
        shift = 5;
    }
    return write_mode_word(kModeShiftMask, static_cast<uint32_t>(shift) << 8);
}

int CIMX426::SetConvGain(int on) {
    // Checked before standby, so that a refused value leaves the sensor
    // running.
    if (on < 0 || on > 1) {
        log1().log_ee("SetConvGain(%d) : only 0 or 1 are allowed\n", on);
        return kFailed;
    }
    EnterStandby();
    log1().log_d2("SetConvGain(%d)\n", on);
    const auto value = static_cast<uint32_t>(on != 0 ? 1 : 0);
    int result = sensor_write(0x0710, value);
    uint32_t read_back = 0;
    if (result == 0) result = sensor_read(0x0710, read_back);
    // The value is parked for ApplyParameters() when the register does not show it yet; the sensor
    // is woken whether or not the write worked.
    if (result == 0 && read_back != value) {
        std::lock_guard<std::mutex> lock(repeat_mutex_);
        repeat_.emplace_back(0x0710, value);
    }
    log1().log_d4("CMOS reg 0x0710\twrite: %04x\tread: %04x\n", value, read_back);
    ExitStandby();
    return result;
}

// ------------------------------------------------------------------ region

void CIMX426::max_size(uint32_t& width, uint32_t& height) const {
    // A stored maximum of 0, which a negative configured one also becomes, selects the fallback
    // size. The results are the largest inclusive coordinates, not pixel counts: a width of 800
    // without a margin gives 799. A margin that uses up the whole size gives 0 and does not wrap.
    const uint32_t full_width = max_width_ == 0 ? 1965u : max_width_;
    const uint32_t full_height = max_height_ == 0 ? 1465u : max_height_;
    width = full_width > crop_left_ + 1 ? full_width - (crop_left_ + 1) : 0u;
    height = full_height > crop_top_ + 1 ? full_height - (crop_top_ + 1) : 0u;
}

int CIMX426::GetMaxSize(int* width, int* height) {
    uint32_t w = 0;
    uint32_t h = 0;
    max_size(w, h);
    if (width) *width = static_cast<int>(w);
    if (height) *height = static_cast<int>(h);
    return 0;
}

int CIMX426::GetROI(int* xmin, int* xmax, int* ymin, int* ymax) {
    Region region;
    {
        std::lock_guard<std::mutex> lock(region_mutex_);
        // Until a region has been programmed the outputs are left untouched and the result is
        // still 0. Afterwards the caller gets the clipped and aligned region, which can differ
        // from the one requested. The call may block while program_region() holds the lock.
        if (!in_force_valid_) return 0;
        region = in_force_;
    }
    if (xmin) *xmin = static_cast<int>(region.xmin);
    if (xmax) *xmax = static_cast<int>(region.xmax);
    if (ymin) *ymin = static_cast<int>(region.ymin);
    if (ymax) *ymax = static_cast<int>(region.ymax);
    return 0;
}

int CIMX426::SetROI(int xmin, int xmax, int ymin, int ymax) {
    log1().log_d2("SetROI(xmin = %d, xmax = %d, ymin = %d, ymax = %d) %s\n", xmin, xmax, ymin, ymax, "[sensor]");
    return request_region(xmin, xmax, ymin, ymax);
}

int CIMX426::request_region(int xmin, int xmax, int ymin, int ymax) {
    // Every bound is checked before the sensor enters standby: unsigned
    // arithmetic below would turn a reversed or negative region into a huge
    // one.
    if (xmin < 0 || ymin < 0 || xmax < xmin || ymax < ymin) {
        log1().log_ee("SetROI(%d, %d, %d, %d) : bounds must be 0 or more with maxima not below minima\n", xmin, xmax,
                      ymin, ymax);
        return kBadRegion;
    }
    const Region requested{static_cast<uint32_t>(xmin), static_cast<uint32_t>(xmax), static_cast<uint32_t>(ymin),
                           static_cast<uint32_t>(ymax)};
    {
        std::lock_guard<std::mutex> lock(region_mutex_);
        // Stored only after the checks, so a refused region does not replace the one
        // SetBitTransferMode() sends again. The block ends before program_region() because that
        // locks the same mutex.
        requested_ = requested;
        region_requested_ = true;
    }
    return program_region(requested);
}

// Clips the request to the usable area, aligns it, and writes frame timing, sensor window and head
// crop in one standby bracket. For an IMX426 with a usable 799 by 599, the full region 0 to 799 by
// 0 to 599 gives sizex = round_up(814, 32) = 832 and sizey = round_up(609, 8) = 616.
int CIMX426::program_region(const Region& requested) {
    const uint32_t corr_x = imx421_ ? 31 : 15;
    const uint32_t corr_y = imx421_ ? 15 : 10;
    uint32_t sx = 0;
    uint32_t sy = 0;
    max_size(sx, sy);
    log1().log_d3("MaxROI used sx = %d, sy = %d\n", static_cast<int>(sx), static_cast<int>(sy));

    // Pulled inside the usable area; a usable area below 4 pixels leaves an
    // offset of 0.
    uint32_t w = requested.xmax - requested.xmin;
    uint32_t h = requested.ymax - requested.ymin;
    uint32_t offx = sx >= 4 ? std::min(requested.xmin, sx - 4) : 0u;
    uint32_t offy = sy >= 4 ? std::min(requested.ymin, sy - 4) : 0u;
    // Both terms come from non-negative ints, so the sum cannot wrap. With sx = 799, a request
    // from 900 to 950 starts at 795 and keeps a width of 4.
    if (offx + w > sx) w = sx > offx ? sx - offx : 0u;
    if (offy + h > sy) h = sy > offy ? sy - offy : 0u;
    // Offsets are aligned down to multiples of 4 after the width is fixed, so the whole region
    // moves: 101 to 200 has w = 99 and becomes 100 to 199.
    offx &= ~3u;
    offy &= ~3u;
    const uint32_t sizex = round_up(w + corr_x, 32);
    const uint32_t sizey = round_up(h + corr_y, 8);
    log1().log_d3("SetRoiSensor limiter: offx = %d, sizex = %d, offy = %d, sizey = %d)\n", static_cast<int>(offx),
                  static_cast<int>(sizex), static_cast<int>(offy), static_cast<int>(sizey));

    // Held until the function returns, so two regions cannot mix their register writes or standby
    // brackets.
    std::lock_guard<std::mutex> lock(region_mutex_);
    in_force_ = Region{offx, offx + w, offy, offy + h};
    in_force_valid_ = true;

    EnterStandby();
    // The frame length follows the aligned height, so a change of region also changes the head's
    // timing.
    int result = program_head_timing(regdata_->frame_length_for(static_cast<int>(sizey)));
    if (result == 0) result = write_with_repeat(0x0304, 3);
    if (result == 0) result = access_->write(kRegionMarker, 127);
    // Each value is split into a low and a high byte, since sensor_write() takes at most 255: a
    // sizex of 832 (0x340) is sent as 0x40 and 0x03. The masks limit horizontal values to 12 bits
    // and vertical ones to 11.
    const std::pair<uint32_t, uint32_t> window[] = {
        {0x0320, offx & 0xFF},         {0x0321, (offx & 0xFFF) >> 8},  {0x0322, offy & 0xFF},
        {0x0323, (offy & 0x7FF) >> 8}, {0x0324, sizex & 0xFF},         {0x0325, (sizex & 0xFFF) >> 8},
        {0x0326, sizey & 0xFF},        {0x0327, (sizey & 0x7FF) >> 8},
    };
    for (const auto& pair : window)
        if (result == 0) result = write_with_repeat(pair.first, pair.second);
    if (result == 0) {
        // The horizontal crop end is in units of 16 pixels. Setting bit 4 before the shift makes
        // the result odd, and adding 2 keeps it so: sizex 832 at offset 0 gives (848 >> 4) + 2 =
        // 55, logged as 880 pixels. The limit is 125.
        const uint32_t x = std::min((((sizex + offx) | 16u) >> 4) + 2u, 125u);
        const uint32_t y0 = imx421_ ? 11 : 15;
        const uint32_t y1 = sizey + offy + (imx421_ ? 12 : 32);
        log1().log_d3("send to FPGA with left/upper cut: xmin = %d, xmax = %d, ymin = %d, ymax = %d\n", 2,
                      static_cast<int>(x), static_cast<int>(y0), static_cast<int>(y1));
        log1().log_d3("that is xmin = %d, xmax = %d\n", 32, static_cast<int>(16 * x));
        log1().log_d3("x_size = %d, y_size = %d\n", static_cast<int>(16 * x - 16), static_cast<int>(y1 - y0 + 1));
        // Each crop register packs the end into the upper 16 bits and the start into the lower 16.
        result = access_->write(kCropX, x << 16 | 2u);
        if (result == 0) result = access_->write(kCropY, y1 << 16 | y0);
    }
    if (result == 0) {
        log1().log_d3("last_roi_setting_: offx = %d, sizex = %d, offy = %d, sizey = %d\n", static_cast<int>(offx),
                      static_cast<int>(sizex), static_cast<int>(offy), static_cast<int>(sizey));
        log1().log_d3("last_roi_setting_: correction: x = %d, y = %d\n", static_cast<int>(corr_x),
                      static_cast<int>(corr_y));
    }
    // Failed or not, the sensor leaves standby again.
    ExitStandby();
    if (result != 0) return result;
    // Only a region that was written completely is given this extra time before the caller
    // continues.
    wait_ms(50);
    return 0;
}

// ------------------------------------------------------------------ blobs and head

int CIMX426::getBlobShift(unsigned code) { return blobs_->shift(code); }
// Blob queries go straight to the blob table and bypass the parameter cache, which was given the
// same table.
std::pair<double, double> CIMX426::calcBlob(unsigned code) { return blobs_->calc_blob(code); }
int CIMX426::getZ(unsigned code, unsigned ref) { return blobs_->z(code, ref); }
double CIMX426::getBlobR2(unsigned code) { return blobs_->third_value(code); }
int CIMX426::getUpscalingExponent() { return blobs_->exponent(); }
void CIMX426::setBlob(const std::string& name) { blobs_->set_blob_plugin(name); }
std::string CIMX426::getBlob() { return blobs_->name(); }

int CIMX426::GetTemperatures(double* t1, double* t2) { return access_->read_temperatures(t1, t2); }

} // namespace cam
