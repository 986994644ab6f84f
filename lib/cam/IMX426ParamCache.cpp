/*
 * Holds the run-time parameters of the camera head as one record of values and writes them to the
 * hardware in numbered groups, the appliers. A static table gives each parameter name its default
 * text, its applier and a setter and getter that convert between text and record. set() parses a
 * text through that table and marks the applier as pending; apply_pending() and apply_all() take a
 * snapshot of the record and pass it through run() to run_one(), which packs the values into
 * registers. Sensor registers, standby and the blob-finder notice go through hooks, the remaining
 * registers through SensorRegisterAccess, and upscaling and z scale to the BlobTable.
 */
#include "cam/IMX426ParamCache.h"

#include <cctype>
#include <cinttypes>
#include <iterator>
#include <limits>
#include <locale>
#include <sstream>

#include "cam/BlobTable.h"
#include "cam/CameraKeys.h"
#include "cam/SensorRegisterAccess.h"
#include "config/IConfiguration.h"
#include "core/Log1.h"

namespace cam {

namespace {

using Values = CIMX426::ParamCache::Values;

// Marks a parameter that set() passes on at once instead of leaving it for an apply.
constexpr int kNoApplier = -1;

// The leading decimal number of a text; blanks before it are skipped and
// anything after it is ignored. A sign is not a digit: "-1" does not read.
bool read_u64(const std::string& text, uint64_t& out) {
    std::istringstream in(text);
    // The classic locale keeps digit grouping of the global locale out of the parsing.
    in.imbue(std::locale::classic());
    in >> std::ws;
    // Unsigned extraction would accept "-1" and wrap it to a huge number, so the first character
    // is tested beforehand. An empty text fails here too, as peek() then gives EOF.
    if (!std::isdigit(in.peek())) return false;
    uint64_t value = 0;
    in >> value;
    // Extraction fails on overflow, for example for 18446744073709551616, and the caller's value
    // stays as it was.
    if (in.fail()) return false;
    out = value;
    return true;
}

// Both limits are inclusive. The cast loses nothing as long as max fits in 32 bits, which callers
// must keep to; `out` is written on success only.
bool read_ranged(const std::string& text, uint64_t min, uint64_t max, unsigned& out) {
    uint64_t value = 0;
    if (!read_u64(text, value) || value < min || value > max) return false;
    out = static_cast<unsigned>(value);
    return true;
}

// Reads a leading number and ignores what follows, so "1.5x" gives 1.5. A sign is accepted here,
// unlike in read_u64, and the decimal separator is a point whatever the global locale.
bool read_double(const std::string& text, double& out) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    if (in.fail()) return false;
    out = value;
    return true;
}


std::string decimal(uint64_t value) { return std::to_string(value); }

// Lower-case digits without leading zeros: 255 gives "0xff".
std::string hexadecimal(uint64_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

// Six significant digits, not six decimals: 1.23456789 gives "1.23457" and 1.0 gives "1".
std::string six_digits(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(6);
    out << value;
    return out.str();
}

// A ranged unsigned setter with its two log lines (either may be null).
bool set_number(const std::string& text, uint64_t min, uint64_t max, unsigned& field, const char* done,
                const char* refused) {
    unsigned value = 0;
    if (!read_ranged(text, min, max, value)) {
        if (refused) log1().log_d2(refused, text.c_str());
        return false;
    }
    field = value;
    if (done) log1().log_d2(done, static_cast<int>(value));
    return true;
}

// Takes the whole 64-bit range, so only a text that does not read is refused. `refused` must not
// be null, while `done` may be. The value is logged as two 32-bit halves, upper half first, to
// suit a "%08x%08x" format.
bool set_mask(const std::string& text, uint64_t& field, const char* done, const char* refused) {
    uint64_t value = 0;
    if (!read_u64(text, value)) {
        log1().log_d2(refused, text.c_str());
        return false;
    }
    field = value;
    if (done) log1().log_d2(done, static_cast<unsigned>(value >> 32), static_cast<unsigned>(value & 0xFFFFFFFFu));
    return true;
}

// The same as set_mask but without log lines.
bool set_bits(const std::string& text, uint64_t& field) {
    uint64_t value = 0;
    if (!read_u64(text, value)) return false;
    field = value;
    return true;
}

// One row per parameter name. Two names may share a field, and several names may share an applier
// when their values go into the same registers.
struct Parameter {
    const char* name;
    // Goes through the same setter as a configured text, so it has to be readable and within the
    // range of its own row.
    const char* default_text;
    // A case number of run_one(), or kNoApplier.
    int applier;
    // Returns false for a refused text. It works on the copy that set() hands it, so a refusal
    // cannot disturb the stored values.
    bool (*set)(Values&, const std::string&);
    std::string (*get)(const Values&);
};

// Upper limit for fields bounded only by their 32-bit storage.
constexpr uint64_t kAny = std::numeric_limits<uint32_t>::max();

// In load order: Unbinning before Upscaling, so that the latter's key wins.
const Parameter kParameters[] = {
    {"ShutterMode", "0", 0,
     [](Values& v, const std::string& t) {
         return set_number(t, 0, 3, v.shutter_mode, "SetShutterMode (%d)\n", "SetShutterMode invalid argument: %s\n");
     },
     [](const Values& v) { return decimal(v.shutter_mode); }},
    {"SingleSlope_us", "1000", 1,
     [](Values& v, const std::string& t) {
         // Zero is refused; the smallest exposure is 1 microsecond.
         return set_number(t, 1, kAny, v.single_slope_us, "SetExposureTime_us(%d)\n",
                           "SetExposureTime_us invalid argument: %s\n");
     },
     [](const Values& v) { return decimal(v.single_slope_us); }},
    {"FrameCount", "1", 2,
     [](Values& v, const std::string& t) {
         return set_number(t, 1, kAny, v.frame_count, "SetFrameCount(%d)\n", "SetFrameCount invalid argument: %s\n");
     },
     [](const Values& v) { return decimal(v.frame_count); }},
    {"AnalogGain", "1", 7,
     [](Values& v, const std::string& t) {
         // The maximum of 480 needs nine bits, which is what applier 7 writes: eight in one
         // register and one in the next.
         return set_number(t, 0, 480, v.analog_gain, "SetAnalogGain(%d)\n", "SetAnalogGain invalid argument: %s\n");
     },
     [](const Values& v) { return decimal(v.analog_gain); }},
    {"BlackOffset", "0", 8,
     [](Values& v, const std::string& t) {
         // The maximum of 4095 fills the twelve bits that applier 8 splits into eight and four.
         return set_number(t, 0, 4095, v.black_offset, "SetBlackOffset(%d)\n",
                           "SetBlackOffset invalid argument: %s\n");
     },
     [](const Values& v) { return decimal(v.black_offset); }},
    {"SmootherPixelMask", "1", 9,
     [](Values& v, const std::string& t) {
         return set_mask(t, v.smoother_mask, "SetSmootherPixelMask1(%08x%08x)\n",
                         "SetSmootherPixelMask1 invalid argument: %s\n");
     },
     [](const Values& v) { return hexadecimal(v.smoother_mask); }},
    {"SmootherPixelMask2", "1", 10,
     [](Values& v, const std::string& t) {
         return set_mask(t, v.smoother_mask2, "SetSmootherPixelMask2(%08x%08x)\n",
                         "SetSmootherPixelMask2 invalid argument: %s\n");
     },
     [](const Values& v) { return hexadecimal(v.smoother_mask2); }},
    {"SmootherShift", "0", 9,
     [](Values& v, const std::string& t) {
         return set_number(t, 0, 31, v.smoother_shift, "SetSmootherShift1(%d)\n",
                           "SetSmootherShift1 invalid argument: %s\n");
     },
     [](const Values& v) { return decimal(v.smoother_shift); }},
    {"SmootherShift2", "0", 10,
     [](Values& v, const std::string& t) {
         return set_number(t, 0, 31, v.smoother_shift2, "SetSmootherShift2(%d)\n",
                           "SetSmootherShift2 invalid argument: %s\n");
     },
     [](const Values& v) { return decimal(v.smoother_shift2); }},
    {"_ConvolutionSignBit", "0", 11, [](Values& v, const std::string& t) { return set_bits(t, v.convolution_sign); },
     [](const Values& v) { return decimal(v.convolution_sign); }},
    {"_Convolution2Bit", "0", 12, [](Values& v, const std::string& t) { return set_bits(t, v.convolution_2bit); },
     [](const Values& v) { return decimal(v.convolution_2bit); }},
    {"WhitePixelMin", "20", 4,
     [](Values& v, const std::string& t) {
         return set_number(t, 0, 255, v.white_pixel_min, "SetWhitePixelMin(%d)\n",
                           "SetWhitePixelMin invalid argument: %s\n");
     },
     [](const Values& v) { return decimal(v.white_pixel_min); }},
    {"WhitePixelRelax", "0", 4,
     [](Values& v, const std::string& t) {
         return set_number(t, 0, 255, v.white_pixel_relax, "SetWhitePixelRelax(%d)\n",
                           "SetWhitePixelRelax invalid argument: %s\n");
     },
     [](const Values& v) { return decimal(v.white_pixel_relax); }},
    {"BlobDifMinTop", "0", 3,
     [](Values& v, const std::string& t) { return set_number(t, 0, 63, v.blob_top, nullptr, nullptr); },
     [](const Values& v) { return decimal(v.blob_top); }},
    {"BlobDifMinBottom", "0", 3,
     [](Values& v, const std::string& t) { return set_number(t, 0, 63, v.blob_bottom, nullptr, nullptr); },
     [](const Values& v) { return decimal(v.blob_bottom); }},
    {"BlobRelax", "0", 3,
     [](Values& v, const std::string& t) { return set_number(t, 0, 3, v.blob_relax, nullptr, nullptr); },
     [](const Values& v) { return decimal(v.blob_relax); }},
    {"BlobDataBetweenLines", "NO", 3,
     [](Values& v, const std::string& t) {
         // No text is refused here: the result of text_to_bool is stored as it comes. The getter
         // answers "1" or "0", not the words of the default.
         v.blob_between_lines = text_to_bool(t);
         return true;
     },
     [](const Values& v) { return decimal(v.blob_between_lines ? 1 : 0); }},
    // An upscaling factor below 1 has no blob table: it is refused here,
    // before the table is asked to build one.
    {"Unbinning", "1", 13,
     [](Values& v, const std::string& t) { return set_number(t, 1, 128, v.upscaling, nullptr, nullptr); },
     [](const Values& v) { return decimal(v.upscaling); }},
    {"Upscaling", "1", 13,
     [](Values& v, const std::string& t) { return set_number(t, 1, 128, v.upscaling, nullptr, nullptr); },
     [](const Values& v) { return decimal(v.upscaling); }},
    {"ZScaleFactor", "1.0", 14,
     [](Values& v, const std::string& t) {
         double value = 0;
         // The negated comparison also refuses a NaN, which a plain `value < 1.0` would let
         // through.
         if (!read_double(t, value) || !(value >= 1.0)) return false;
         v.z_scale = value;
         return true;
     },
     [](const Values& v) { return six_digits(v.z_scale); }},
    {"FanSpeed", "255", kNoApplier,
     [](Values& v, const std::string& t) {
         return set_number(t, 0, 255, v.fan_speed, "SetFanSpeed(%d)\n", "SetFanSpeed invalid argument: %s\n");
     },
     [](const Values& v) { return decimal(v.fan_speed); }},
    {"SkipFrameEnable", "0", 5,
     [](Values& v, const std::string& t) {
         v.skip_enable = text_to_bool(t);
         return true;
     },
     [](const Values& v) { return decimal(v.skip_enable ? 1 : 0); }},
    {"SkipFrameBrightnessThreshold", "32768", 5,
     [](Values& v, const std::string& t) { return set_number(t, 0, 65535, v.skip_brightness, nullptr, nullptr); },
     [](const Values& v) { return decimal(v.skip_brightness); }},
    {"SkipFrameCounterThreshold", "1024", 6,
     [](Values& v, const std::string& t) { return set_number(t, 0, kAny, v.skip_counter, nullptr, nullptr); },
     [](const Values& v) { return decimal(v.skip_counter); }},
    {"SkipFrameCounterInvert", "0", 5,
     [](Values& v, const std::string& t) {
         v.skip_invert = text_to_bool(t);
         return true;
     },
     [](const Values& v) { return decimal(v.skip_invert ? 1 : 0); }},
    {"SkipFrameOutputSelect", "0", 5,
     [](Values& v, const std::string& t) { return set_number(t, 0, 1, v.skip_output, nullptr, nullptr); },
     [](const Values& v) { return decimal(v.skip_output); }},
};

// Names match exactly, including case and a leading underscore. The pointer refers to the static
// table and stays valid, and the table is constant, so no lock is needed.
const Parameter* find(const std::string& name) {
    for (const Parameter& p : kParameters)
        if (name == p.name) return &p;
    return nullptr;
}

// The newer of two failures wins, not the larger one: -95 followed by -3 gives -3, and -95
// followed by 0 stays -95.
int worst(int last_negative, int result) { return result < 0 ? result : last_negative; }

} // namespace

// With every applier pending and standby_needed_ starting as true, the first apply_pending() does
// the same work as apply_all(), even if no parameter was ever set.
CIMX426::ParamCache::ParamCache(BlobTable& blobs, SensorRegisterAccess& access) : blobs_(blobs), access_(access) {
    for (int applier = 0; applier < kApplierCount; ++applier) pending_.insert(applier);
}

// Storing and marking happen under one lock, so an apply sees either both or neither. Setting a
// value equal to the stored one still marks its applier, and the registers are written again.
int CIMX426::ParamCache::set(const std::string& name, const std::string& text) {
    const Parameter* parameter = find(name);
    if (!parameter) return kUnknownName;
    std::lock_guard<std::mutex> lock(mutex_);
    // The setter works on a copy that is stored only after it succeeds, so a refused text leaves
    // all values and the pending set alone.
    Values changed = values_;
    if (!parameter->set(changed, text)) return kRefused;
    values_ = changed;
    if (parameter->applier == kNoApplier) {
        // The fan runs apart from any measurement; its write result is not
        // the setting's.
        access_.set_fan_speed(static_cast<int>(values_.fan_speed));
        return 0;
    }
    pending_.insert(parameter->applier);
    // Appliers 7 and 8 write the analog gain and the black offset, which are to be changed while
    // the sensor is in standby. The flag stays set until an apply takes it.
    if (parameter->applier == 7 || parameter->applier == 8) standby_needed_ = true;
    return 0;
}

// Goes through text so that the table's range check applies. A negative number becomes a large
// unsigned one: -1 turns into 4294967295, which AnalogGain refuses as it is above 480.
int CIMX426::ParamCache::set_int(const std::string& name, int value) {
    return set(name, decimal(static_cast<unsigned>(value)));
}

int CIMX426::ParamCache::set_u64(const std::string& name, uint64_t value) { return set(name, decimal(value)); }

// The value is rounded to six significant digits on its way through text, so 1.23456789 is stored
// as 1.23457.
int CIMX426::ParamCache::set_double(const std::string& name, double value) { return set(name, six_digits(value)); }

// Gives the stored value, which may still be waiting for an apply. `text` is not touched when the
// name is unknown.
int CIMX426::ParamCache::get(const std::string& name, std::string& text) const {
    const Parameter* parameter = find(name);
    if (!parameter) return kUnknownName;
    std::lock_guard<std::mutex> lock(mutex_);
    text = parameter->get(values_);
    return 0;
}

// Each parameter goes through set() in table order, so the appliers become pending and the fan
// speed is written immediately. The lock is taken per parameter, not for the whole load.
void CIMX426::ParamCache::load(const IConfiguration& config) {
    for (const Parameter& p : kParameters) {
        const std::string text = config.get_string(std::string(cam::keys::kParamPrefix) + p.name, p.default_text);
        // An empty text is skipped and leaves the stored value in place.
        if (!text.empty()) set(p.name, text);
    }
}

void CIMX426::ParamCache::reread_changed(const IConfiguration& config) {
    for (const Parameter& p : kParameters) {
        const std::string key = std::string(cam::keys::kParamPrefix) + p.name;
        // Unchanged keys are passed over, so values set by name since the load survive unless
        // their own key has changed.
        if (!config.is_changed(key)) continue;
        const std::string text = config.get_string(key, p.default_text);
        log1().log_d2("SetParameter(%s, %s)\n", p.name, text.c_str());
        // A refusal is logged and the loop goes on with the next key.
        if (set(p.name, text) != 0) log1().log_d2("  ... bad value or unknown parameter\n");
    }
}

int CIMX426::ParamCache::apply_all() {
    Values values;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        values = values_;
        // Every applier is about to run, so work left pending here would only be repeated by the
        // next apply_pending().
        pending_.clear();
        standby_needed_ = false;
    }
    std::set<int> all;
    for (int applier = 0; applier < kApplierCount; ++applier) all.insert(applier);
    // The hook must be installed by now, since calling an empty std::function throws
    // std::bad_function_call.
    standby_(true);
    const int result = run(all, values);
    standby_(false);
    return result;
}

// For example, after setting AnalogGain and then FrameCount, the pending set is {2, 7} and the
// standby flag is true: the sensor enters standby, applier 2 runs, then 7, and the sensor leaves
// standby. FrameCount alone would run applier 2 without a standby cycle.
int CIMX426::ParamCache::apply_pending() {
    Values values;
    std::set<int> work;
    bool standby_cycle = false;
    {
        // Values, pending work and the standby need are taken as one: a set
        // that comes after this is left pending for the next apply.
        std::lock_guard<std::mutex> lock(mutex_);
        values = values_;
        // `work` is empty before the swap, so this takes the pending set and clears it in one
        // step.
        work.swap(pending_);
        standby_cycle = standby_needed_;
        standby_needed_ = false;
    }
    if (standby_cycle) standby_(true);
    const int result = run(work, values);
    if (standby_cycle) standby_(false);
    return result;
}

// The stored count, whether or not it has reached the head yet.
int CIMX426::ParamCache::frame_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(values_.frame_count);
}

std::set<int> CIMX426::ParamCache::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_;
}

// A std::set iterates in ascending order, so appliers run by number and not in the order of the
// set() calls. A failure does not stop the ones after it.
int CIMX426::ParamCache::run(const std::set<int>& appliers, const Values& values) {
    int last_negative = 0;
    for (int applier : appliers) last_negative = worst(last_negative, run_one(applier, values));
    return last_negative;
}

// The case numbers are those in the parameter table. A new applier needs a case here, a table row
// that names it and a higher kApplierCount; without the case it ends in the default branch and
// reports success. Values come from the snapshot, so no lock is held during the register
// transfers.
int CIMX426::ParamCache::run_one(int applier, const Values& v) {
    switch (applier) {
    case 0:
        log1().log_d2("Applying ShutterMode = %d\n", static_cast<int>(v.shutter_mode));
        return verified_write(6, v.shutter_mode);
    case 1:
        log1().log_d2("Applying ExposureTime_us = %d\n", static_cast<int>(v.single_slope_us));
        return verified_write(7, v.single_slope_us);
    case 2:
        log1().log_d2("Applying FrameCount = %d\n", static_cast<int>(v.frame_count));
        return verified_write(10, v.frame_count);
    case 3:
        log1().log_d2(
            "Applying BlobDifMinTop = %d, BlobDifMinBottom = %d, BlobRelax = %d, BlobDataBetweenLines = %d\n",
            static_cast<int>(v.blob_top), static_cast<int>(v.blob_bottom), static_cast<int>(v.blob_relax),
            v.blob_between_lines ? 1 : 0);
        // Only the top threshold decides whether the blob finder counts as enabled; a bottom
        // threshold alone does not. The notice goes out before the write and does not depend on
        // its result.
        notify_blob_finder_(v.blob_top != 0);
        // Top sits in bits 0 to 6, bottom in bits 8 to 14, relax in bits 16 and 17 and the
        // between-lines flag in bit 25. Top 5, bottom 4, relax 1 with the flag set give
        // 0x02010405.
        return verified_write(20, (v.blob_top & 0x7F) | (v.blob_bottom & 0x7F) << 8 | (v.blob_relax & 3) << 16 |
                                      (v.blob_between_lines ? 1u : 0u) << 25);
    case 4:
        log1().log_d2("Applying WhitePixelMin = %d, WhitePixelRelax = %d\n", static_cast<int>(v.white_pixel_min),
                      static_cast<int>(v.white_pixel_relax));
        // Relax goes into the upper half and the minimum into the lower: relax 1 and minimum 20
        // give 0x00010014.
        return verified_write(21, v.white_pixel_relax << 16 | (v.white_pixel_min & 0xFFFF));
    case 5:
        log1().log_d2(
            "Applying SkipFrameEnable = %d, SkipFrameBrightnessThreshold = %d, SkipFrameCounterInvert = "
            "%d\n      SkipFrameOutputSelect = %d\n",
            v.skip_enable ? 1 : 0, static_cast<int>(v.skip_brightness), v.skip_invert ? 1 : 0,
            static_cast<int>(v.skip_output));
        // The three switches take bits 31, 30 and 29 and the brightness the lower 16 bits. Enabled
        // alone, with the default brightness of 32768, this gives 0x80008000.
        return write_head(36, (v.skip_enable ? 1u : 0u) << 31 | (v.skip_invert ? 1u : 0u) << 30 |
                                  (v.skip_output == 1 ? 1u : 0u) << 29 | (v.skip_brightness & 0xFFFF));
    case 6:
        log1().log_d2("Applying SkipFrameCounterThreshold = %d\n", static_cast<int>(v.skip_counter));
        return write_head(37, v.skip_counter);
    case 7: {
        log1().log_d2("Applying Analog Gain = %d\n", static_cast<int>(v.analog_gain));
        // A gain of 480 is 0x1E0, so 0xE0 goes to the first register and 1 to the second.
        const int low = write_sensor_(0x0714, v.analog_gain & 0xFF);
        const int high = write_sensor_(0x0715, (v.analog_gain >> 8) & 1);
        // Both bytes are attempted even if the first fails, and any negative result is reported as
        // kRefused.
        return low < 0 || high < 0 ? kRefused : 0;
    }
    case 8: {
        log1().log_d2("Applying Black Offset = %d\n", static_cast<int>(v.black_offset));
        // An offset of 300 is 0x12C: 0x2C goes to the first register and 1 to the second.
        const int low = write_sensor_(0x07C0, v.black_offset & 0xFF);
        const int high = write_sensor_(0x07C1, (v.black_offset >> 8) & 0xF);
        return low < 0 || high < 0 ? kRefused : 0;
    }
    case 9: {
        log1().log_d2("Applying Smoother%d settings\n", 0);
        // The 64-bit mask takes two registers, upper half first: the default mask 1 writes 0 to
        // register 11 and 1 to register 12.
        const int first = write_head(11, static_cast<unsigned>(v.smoother_mask >> 32));
        write_head(12, static_cast<unsigned>(v.smoother_mask & 0xFFFFFFFFu));
        write_head(13, v.smoother_shift);
        return first;
    }
    case 10: {
        log1().log_d2("Applying Smoother%d settings\n", 1);
        const int first = write_head(17, static_cast<unsigned>(v.smoother_mask2 >> 32));
        write_head(18, static_cast<unsigned>(v.smoother_mask2 & 0xFFFFFFFFu));
        write_head(19, v.smoother_shift2);
        return first;
    }
    case 11: {
        const int first = write_head(32, static_cast<unsigned>(v.convolution_sign >> 32));
        write_head(33, static_cast<unsigned>(v.convolution_sign & 0xFFFFFFFFu));
        return first;
    }
    case 12: {
        const int first = write_head(34, static_cast<unsigned>(v.convolution_2bit >> 32));
        write_head(35, static_cast<unsigned>(v.convolution_2bit & 0xFFFFFFFFu));
        return first;
    }
    // No register is involved: the factor goes to the blob table, which is rebuilt for it. The
    // setter has already kept it within 1 to 128.
    case 13: blobs_.build_blob_table(static_cast<int>(v.upscaling)); return 0;
    case 14: blobs_.set_z_scale_factor(v.z_scale); return 0;
    default: return 0;
    }
}

int CIMX426::ParamCache::write_head(unsigned head, unsigned value) { return access_.write(head, value); }

// A failed write returns its code at once, without a read-back. A mismatch is logged but still
// returns 0, and so does a read-back that itself fails, so the result tells only whether the write
// went through.
int CIMX426::ParamCache::verified_write(unsigned head, unsigned value) {
    const int result = access_.write(head, value);
    if (result != 0) return result;
    unsigned read_back = 0;
    if (access_.read(head, &read_back) == 0 && read_back != value) {
        const std::string line = "Register " + std::to_string(head) + " not set correctly! (" +
                                 std::to_string(value) + "!=" + std::to_string(read_back) + ")";
        log1().log_d2("%s", line.c_str());
    }
    return 0;
}

} // namespace cam
