/*
 * Turns a configuration store into a read-only object with typed accessors. make_typed_config
 * builds a Config, whose section members each take the store in their constructor, read and
 * convert their keys there, and keep only the results. From then on the accessors work from those
 * fields alone, so later changes to the store do not show in an existing view. Settings that
 * select a variant are held as a pointer to an object of the matching class, chosen by comparing
 * the configured text or number. A key that gives no value leaves a default behind and, in most
 * cases, prints a check message.
 */
#include "config/TypedConfiguration.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "config/ConfigKeys.h"
#include "config/TypedConfigReaders.h"

// Every section reads all its keys in its constructor, through member
// initialisers in declaration order: the declaration order of the members is
// the order in which keys are read and in which their check messages appear.
// A key whose value the device parses elsewhere is only checked, by a
// `Reported` member at the place where the view used to read it.

namespace config {
namespace {

using Tdc_ = iIniFileStaticTypedConfig::iTdc;
using Dld_ = iIniFileStaticTypedConfig::iDld;

// Checks keys whose values are parsed elsewhere, each under its own name or
// all under one shown name, in the order given; keeps nothing.
class Reported final {
public:
    // The comma fold runs the checks strictly left to right, so messages appear in the order the
    // keys are passed. Keys of different types can be mixed, as each is checked against its own D.
    // Nothing is stored, so the object matters only for the moment at which it is constructed.
    template <typename... D>
    explicit Reported(const IConfiguration& store, const Key<D>&... keys) {
        (check(store, keys), ...);
    }
    // A string in front of the store selects this constructor. Every failing key prints the same
    // text: if three of the keys passed are missing, the same line appears three times.
    template <typename... D>
    Reported(const std::string& shown_name, const IConfiguration& store, const Key<D>&... keys) {
        (check(store, keys, shown_name), ...);
    }
};

// The low 32 bits of a 64-bit reading, as the 32-bit registers take them.
int low_32_bits(std::int64_t value) {
    // Goes through unsigned types so that the upper half is dropped as plain bits, whatever the
    // sign. For example, 4294967295 (0xFFFFFFFF) comes out as -1 and 0x100000005 as 5.
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// Upper-cases ASCII letters only, so the result does not depend on the
// process locale.
std::string ascii_upper(std::string text) {
    // Changes the by-value copy, so the caller's text is untouched. 'd' (100) becomes 100 - 97 +
    // 65 = 68, which is 'D'; digits and other bytes stay, so "1ddld" gives "1DDLD".
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Reads "<prefix><i>" for i = first, first + 1, ... as int and hands each
// value to `add` until a key is absent or does not convert.
template <typename Add>
void read_numbered_ints(const IConfiguration& store, const std::string& prefix, int first, Add add) {
    // There is no upper limit; the first gap ends the loop. With first = 0 and the numbers 0, 1
    // and 3 present, only 0 and 1 are handed over and 3 is never looked at.
    for (int i = first;; ++i) {
        OptionalValue<int> result;
        // Read into a plain optional instead of through init, because running out of numbers is
        // the normal end of a series and must not print a check message.
        store.read(prefix + std::to_string(i), result);
        // A value that is not an int ends the series just as a missing key does, so one bad entry
        // also hides the entries after it.
        if (!result.has_value()) return;
        add(i, result.get());
    }
}

// ================================================================== TDC

class RefMeasure final : public iRefMeasure {
public:
    // The switch and the channel list are read independently: the channels are collected even when
    // the measurement is disabled. The switch reports a missing key, while the list may be empty
    // without any message.
    explicit RefMeasure(const IConfiguration& store)
        : enabled_(read_with_default<bool, keys::tdc::kReferenceMeasurement.fallback>(
              store, keys::tdc::kReferenceMeasurement.name)),
          channels_(init_pairs(store)) {}

    bool enabled() const override { return enabled_; }
    int reference_channel(int index) const override {
        // Uses find because the index comes from the caller and may lie outside the list. The -1
        // stands for "no such entry", so a channel configured as -1 cannot be told apart from a
        // missing one.
        const auto entry = channels_.find(index);
        return entry == channels_.end() ? -1 : entry->second;
    }
    // Numbering starts at 0 and stops at the first gap, so the valid indices for reference_channel
    // are exactly 0 to count() - 1.
    int count() const override { return static_cast<int>(channels_.size()); }

private:
    static std::unordered_map<int, int> init_pairs(const IConfiguration& store) {
        std::unordered_map<int, int> channels;
        // The lambda fills the local map by reference, which is fine because read_numbered_ints
        // calls it only before returning.
        read_numbered_ints(store, keys::tdc::kReferenceChannel, 0,
                           [&](int i, int value) { channels.emplace(i, value); });
        return channels;
    }

    bool enabled_;
    std::unordered_map<int, int> channels_;
};

// Three burst settings read in one go, each with the key table's default passed as a template
// argument; those defaults must therefore stay compile-time constants. A missing or unconvertible
// key is reported under its own name and does not affect the other two.
class BurstValue final : public iBurstValue {
public:
    explicit BurstValue(const IConfiguration& store)
        : value_(read_with_default<int, keys::tdc::kBurstValue.fallback>(store, keys::tdc::kBurstValue.name)),
          shift_(read_with_default<int, keys::tdc::kBurstShift.fallback>(store, keys::tdc::kBurstShift.name)),
          max_period_(read_with_default<int, keys::tdc::kBurstMaxPeriod.fallback>(store,
                                                                                  keys::tdc::kBurstMaxPeriod.name)) {}

    int value() const override { return value_; }
    int shift() const override { return shift_; }
    int max_period() const override { return max_period_; }

private:
    int value_;
    int shift_;
    int max_period_;
};

// Answers the R_Adj value of the number that accepts it.
class RAdjPicker final : public Tdc_::iRAdjNumberVisitor {
public:
    // Keeps a reference to the caller's array, not a copy, so a picker must not outlive the array
    // it was built from. Tdc::r_adj uses it only as a local variable.
    explicit RAdjPicker(const std::array<int, 8>& values) : values_(values) {}

    // The overload chosen by the number's static type supplies the index, so each overload must
    // name the slot that matches its type: RAdjNumber7 takes values_[7], which init_r_adj filled
    // from the key ending in 7.
    void visit(const Tdc_::RAdjNumber7&) override { result_ = values_[7]; }
    void visit(const Tdc_::RAdjNumber6&) override { result_ = values_[6]; }
    void visit(const Tdc_::RAdjNumber5&) override { result_ = values_[5]; }
    void visit(const Tdc_::RAdjNumber4&) override { result_ = values_[4]; }
    void visit(const Tdc_::RAdjNumber3&) override { result_ = values_[3]; }
    void visit(const Tdc_::RAdjNumber2&) override { result_ = values_[2]; }
    void visit(const Tdc_::RAdjNumber1&) override { result_ = values_[1]; }
    void visit(const Tdc_::RAdjNumber0&) override { result_ = values_[0]; }

    int result() const { return result_; }

private:
    const std::array<int, 8>& values_;
    // Stays 0 if accept makes no visit call, so result() is defined in that case too.
    int result_ = 0;
};

// The TDC section. Plain settings are converted by init, while the GPX choice, the chip count, the
// R_Adj values and the per-channel maps have their own static init functions, because they combine
// several keys or need a special fallback. Those functions are static, so they cannot touch
// members that are not constructed yet.
class Tdc final : public Tdc_ {
public:
    // Keep this list in the same order as the member declarations, since those decide what runs
    // first. For instance, ref_measure_ reads its keys after the start counter and before the GPX
    // mode, and the messages follow the same sequence. The subdevice mask is read as 64 bits and
    // then cut to its low 32, so a mask using bit 31 is kept as a bit pattern; the two stop edge
    // masks keep all 64 bits.
    explicit Tdc(const IConfiguration& store)
        : ext_gpx_start_(init<bool>(store, keys::tdc::kExtGpxStart)),
          start_counter_(init<bool>(store, keys::tdc::kStartCounter)),
          ref_measure_(store),
          gpx_mode_(&init_gpx_mode(store)),
          gpx_count_(init_gpx_count(store)),
          subdevice_mask_(low_32_bits(init<std::int64_t>(store, keys::tdc::kSubdeviceMask))),
          ttl_inputs_(init<bool>(store, keys::tdc::kTTLInputs)),
          chrono_stack_reported_(store, keys::tdc::kChronoStack, keys::tdc::kChronoDepth),
          data_flow_off_(init<bool>(store, keys::tdc::kDataFlowOff)),
          firmware_(init<std::string>(store, keys::tdc::kFirmware)),
          simulation_data_file_(init<std::string>(store, keys::tdc::kSimulationDataFile)),
          bulk_data_file_(init<std::string>(store, keys::tdc::kBulkDataFile)),
          rw_reported_("Read Write Values", store, keys::tdc::kRDN1Start, keys::tdc::kRDN1Stop, keys::tdc::kRDN2Start,
                       keys::tdc::kRDN2Stop, keys::tdc::kWRN1Start, keys::tdc::kWRN1Stop, keys::tdc::kWRN2Start,
                       keys::tdc::kWRN2Stop),
          quiet_mode_(init<bool>(store, keys::tdc::kQuietMode)),
          resolution_adjust_(init<bool>(store, keys::tdc::kResolutionAdjust)),
          rd_format_(init<int>(store, keys::tdc::kRDFormat)),
          r_adj_(init_r_adj(store)),
          start_off1_(init<int>(store, keys::tdc::kStartOff1)),
          ref_clk_div_(init<int>(store, keys::tdc::kRefClkDiv)),
          hs_div_(init<int>(store, keys::tdc::kHSDiv)),
          m_set_(init<int>(store, keys::tdc::kMSet)),
          m_ch_mask_(init<int>(store, keys::tdc::kMChMask)),
          alu_timeout_(init<int>(store, keys::tdc::kAluTimeout)),
          rst_timeout_(init<int>(store, keys::tdc::kRstTimeout)),
          start_timer_(init<int>(store, keys::tdc::kStartTimer)),
          extended_time_range_(init<bool>(store, keys::tdc::kExtendedTimeRange)),
          measurement_to_start_sync_(init<bool>(store, keys::tdc::kMeasurementToStartSync)),
          separation_reported_(store, keys::tdc::kSeparationNumberI, keys::tdc::kSeparationNumberG,
                               keys::tdc::kSeparationNumberR, keys::tdc::kSeparationTimer),
          start_period_(init<int>(store, keys::tdc::kStartPeriod)),
          start_stop_rule_reported_(store, keys::tdc::kStartStopRule),
          burst_value_(store),
          channel_shifts_(init_channel_shifts(store)),
          channel_masks_(init_channel_masks(store)),
          common_shift_(init<int>(store, keys::tdc::kCommonShift)),
          soft_time_binning_reported_(store, keys::tdc::kSoftTimeBinning),
          start_falling_edge_(init<bool>(store, keys::tdc::kStartFallingEdge)),
          start_divider_reported_(store, keys::tdc::kStartDivider),
          modulo_(init<int>(store, keys::tdc::kModulo)),
          new_signs_(init<bool>(store, keys::tdc::kNewSigns)),
          n_bytes_(init<int>(store, keys::tdc::kNBytes)),
          time_tag_(init<int>(store, keys::tdc::kTimeTag)),
          milliseconds_to_flow_(init<bool>(store, keys::tdc::kMillisecondsToFlow)),
          statistics_to_flow_(init<bool>(store, keys::tdc::kStatisticsToFlow)),
          stop_rising_edge_mask_(init<std::int64_t>(store, keys::tdc::kStopRisingEdgeMask)),
          stop_falling_edge_mask_(init<std::int64_t>(store, keys::tdc::kStopFallingEdgeMask)),
          subdev_to_channel_stride_(init<unsigned int>(store, keys::tdc::kSubdevToChannelStride)) {}

    bool ext_gpx_start() const override { return ext_gpx_start_; }
    bool start_counter() const override { return start_counter_; }
    const iRefMeasure& ref_measure() const override { return ref_measure_; }
    const iGpxMode& gpx_mode() const override { return *gpx_mode_; }
    int gpx_count() const override { return gpx_count_; }
    int subdevice_mask() const override { return subdevice_mask_; }
    bool ttl_inputs() const override { return ttl_inputs_; }
    bool data_flow_off() const override { return data_flow_off_; }
    // The pointer leads into a string member that never changes after construction, so it stays
    // valid as long as the view does. The same holds for the two file names below.
    const char* firmware() const override { return firmware_.c_str(); }
    const char* simulation_data_file() const override { return simulation_data_file_.c_str(); }
    const char* bulk_data_file() const override { return bulk_data_file_.c_str(); }
    bool quiet_mode() const override { return quiet_mode_; }
    bool resolution_adjust() const override { return resolution_adjust_; }
    int rd_format() const override { return rd_format_; }
    int r_adj(const iRAdjNumber& number) const override {
        // Double dispatch: the number is expected to call the visit overload for its own type,
        // which turns the type into an array index without a cast or a switch. The picker is built
        // anew for each call, so calls share no state.
        RAdjPicker picker(r_adj_);
        number.accept(picker);
        return picker.result();
    }
    int start_off1() const override { return start_off1_; }
    int ref_clk_div() const override { return ref_clk_div_; }
    int hs_div() const override { return hs_div_; }
    int m_set() const override { return m_set_; }
    int m_ch_mask() const override { return m_ch_mask_; }
    int alu_timeout() const override { return alu_timeout_; }
    int rst_timeout() const override { return rst_timeout_; }
    int start_timer() const override { return start_timer_; }
    bool extended_time_range() const override { return extended_time_range_; }
    bool measurement_to_start_sync() const override { return measurement_to_start_sync_; }
    int start_period() const override { return start_period_; }
    const iBurstValue& burst_value() const override { return burst_value_; }
    // Answers through the receiver instead of a return value, so the caller decides what an
    // unconfigured channel means. No check message is printed for one, neither here nor when the
    // map was filled.
    void channel_shift(int channel, iOptionalResult<int>& result) const override {
        hand_over(channel_shifts_, channel, result);
    }
    // The index counts chips, as in init_channel_masks: 0 to 3 come from the packed key when it is
    // present, higher ones from the numbered keys.
    void channel_mask(int index, iOptionalResult<unsigned int>& result) const override {
        hand_over(channel_masks_, index, result);
    }
    int common_shift() const override { return common_shift_; }
    bool start_falling_edge() const override { return start_falling_edge_; }
    int modulo() const override { return modulo_; }
    bool new_signs() const override { return new_signs_; }
    int n_bytes() const override { return n_bytes_; }
    int time_tag() const override { return time_tag_; }
    bool milliseconds_to_flow() const override { return milliseconds_to_flow_; }
    bool statistics_to_flow() const override { return statistics_to_flow_; }
    std::int64_t stop_rising_edge_mask() const override { return stop_rising_edge_mask_; }
    std::int64_t stop_falling_edge_mask() const override { return stop_falling_edge_mask_; }
    unsigned int subdev_to_channel_stride() const override { return subdev_to_channel_stride_; }

private:
    template <typename T>
    static void hand_over(const std::unordered_map<int, T>& map, int index, iOptionalResult<T>& result) {
        // Exactly one of none() and value() is called for each request. Looking up with find keeps
        // the map unchanged, where operator[] would insert a zero entry and is not available on a
        // const map.
        const auto entry = map.find(index);
        if (entry == map.end())
            result.none();
        else
            result.value(entry->second);
    }

    static const iGpxMode& init_gpx_mode(const IConfiguration& store) {
        // Built once on the first call and then used both for the lookup and for the message, so
        // the two cannot name different keys.
        static const std::string key = keys::tdc::kGPXMode;
        // The comparison is exact, so a lower-case "r" is not accepted. A missing key and an
        // unknown text both fall out of this block, print the message and end up as GpxModeR.
        if (const auto text = store.find(key)) {
            if (*text == "R") return shared_value<GpxModeR>();
            if (*text == "I") return shared_value<GpxModeI>();
            if (*text == "G") return shared_value<GpxModeG>();
            if (*text == "M") return shared_value<GpxModeM>();
        }
        print_check_message(check_message(key));
        return shared_value<GpxModeR>();
    }

    // TDC:GpxCount, else the older TDC:One_Gpx (one chip or two).
    static int init_gpx_count(const IConfiguration& store) {
        // Both reads are silent, so a file that has only the older key gives no message. One is
        // printed only when neither key converts, and it names GpxCount alone.
        OptionalValue<int> count;
        store.read(keys::tdc::kGpxCount, count);
        if (count.has_value()) return count.get();
        OptionalValue<bool> one_gpx;
        store.read(keys::tdc::kOneGpx, one_gpx);
        // The older key is a yes/no question: true means one chip and false means two. It is
        // consulted only if GpxCount gave nothing, so GpxCount wins when both are present.
        if (one_gpx.has_value()) return one_gpx.get() ? 1 : 2;
        print_check_message(check_message(keys::tdc::kGpxCount));
        // A count of 0 tells the caller that neither key was usable; no chip number is assumed.
        return 0;
    }

    static std::array<int, 8> init_r_adj(const IConfiguration& store) {
        // One key per slot, numbered 0 to 7. Unlike the open-ended series, a missing number does
        // not stop the loop: that slot gets 0x620620, its message is printed, and the next number
        // is still read. The values are read as 64 bits and cut to 32, so 4294967295 keeps its
        // bits and is held as -1.
        std::array<int, 8> values{};
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = low_32_bits(init<std::int64_t>(store, keys::tdc::kRAdj + std::to_string(i), 0x620620));
        return values;
    }

    static std::unordered_map<int, int> init_channel_shifts(const IConfiguration& store) {
        // Keyed by channel number. Because the series stops at its first gap, shifts for channels
        // 0, 1 and 2 must all be present for channel 2 to take effect; a channel that needs no
        // shift still needs its entry.
        std::unordered_map<int, int> shifts;
        read_numbered_ints(store, keys::tdc::kCh, 0, [&](int i, int value) { shifts.emplace(i, value); });
        return shifts;
    }

    // TDC:chmask packs the masks of the first four chips, a byte each; the
    // masks of further chips come from TDC:chmask2, TDC:chmask3, ..., which
    // never replace a mask TDC:chmask already gave.
    static std::unordered_map<int, unsigned int> init_channel_masks(const IConfiguration& store) {
        // Order matters here: the packed key is handled first and emplace keeps an existing entry,
        // which is what gives the packed key precedence over the numbered ones.
        std::unordered_map<int, unsigned int> masks;
        static const std::string key = keys::tdc::kChmask;
        OptionalValue<int> packed;
        store.read(key, packed);
        if (packed.has_value()) {
            // Converted to unsigned before shifting, so a negative value brings in no sign bits.
            const auto bits = static_cast<unsigned int>(packed.get());
            // Chip 0 takes the lowest byte. A packed value of 0x04030201 gives chip 0 the mask
            // 0x01, chip 1 0x02, chip 2 0x03 and chip 3 0x04. All four entries are made even when
            // a byte is zero, so a zero mask counts as configured.
            for (int i = 0; i < 4; ++i) masks.emplace(i, (bits >> (8 * i)) & 0xFFu);
        } else {
            // Without the packed key chips 0 and 1 have no entry at all, as the numbered series
            // starts at 2; a query for them then gets none().
            print_check_message(check_message(key));
        }
        // The series has to begin at 2 without a gap. To reach chip 4 while the packed key is set,
        // the keys numbered 2 and 3 must exist as well, although their values are then ignored.
        // Numbered masks are not cut to a byte.
        read_numbered_ints(store, key, 2,
                           [&](int n, int value) { masks.emplace(n, static_cast<unsigned int>(value)); });
        return masks;
    }

    bool ext_gpx_start_;
    bool start_counter_;
    RefMeasure ref_measure_;
    // Points to an object this class does not own. It is set from a reference, so it is never
    // null, and gpx_mode() can dereference it without a check.
    const iGpxMode* gpx_mode_;
    int gpx_count_;
    int subdevice_mask_;
    bool ttl_inputs_;
    // Holds no data. Its position makes the check run after the TTL setting is read and before the
    // data flow setting, so moving it moves its messages. The other Reported members work the same
    // way.
    Reported chrono_stack_reported_;
    bool data_flow_off_;
    std::string firmware_;
    std::string simulation_data_file_;
    std::string bulk_data_file_;
    // Covers eight keys under one shown name, so up to eight identical lines can appear here.
    Reported rw_reported_;
    bool quiet_mode_;
    bool resolution_adjust_;
    int rd_format_;
    std::array<int, 8> r_adj_;
    int start_off1_;
    int ref_clk_div_;
    int hs_div_;
    int m_set_;
    int m_ch_mask_;
    int alu_timeout_;
    int rst_timeout_;
    int start_timer_;
    bool extended_time_range_;
    bool measurement_to_start_sync_;
    Reported separation_reported_;
    int start_period_;
    Reported start_stop_rule_reported_;
    BurstValue burst_value_;
    std::unordered_map<int, int> channel_shifts_;
    std::unordered_map<int, unsigned int> channel_masks_;
    int common_shift_;
    Reported soft_time_binning_reported_;
    bool start_falling_edge_;
    Reported start_divider_reported_;
    int modulo_;
    bool new_signs_;
    int n_bytes_;
    int time_tag_;
    bool milliseconds_to_flow_;
    bool statistics_to_flow_;
    std::int64_t stop_rising_edge_mask_;
    std::int64_t stop_falling_edge_mask_;
    unsigned int subdev_to_channel_stride_;
};

// =============================================================== device

class Device final : public iIniFileStaticTypedConfig::iDevice {
public:
    // All keys are independent, and a missing serial number is reported like any other key and
    // leaves the table's default text. The detector type is read between the serial number and the
    // device count.
    explicit Device(const IConfiguration& store)
        : package_sn_(init<std::string>(store, keys::device::kPackageSn)),
          sn_(init<std::string>(store, keys::device::kSn)),
          det_type_(&dev_type_ctor(store)),
          dev_count_(init<int>(store, keys::device::kDevCount)),
          dev_class_(init<int>(store, keys::device::kDevClass)),
          eeprom_conf_(init<bool>(store, keys::device::kEepromConf)) {}

    const char* package_sn() const override { return package_sn_.c_str(); }
    int dev_count() const override { return dev_count_; }
    int dev_class() const override { return dev_class_; }
    const iDeviceType& det_type() const override { return *det_type_; }
    const char* sn() const override { return sn_.c_str(); }
    bool eeprom_conf() const override { return eeprom_conf_; }

private:
    // The kind names are matched after upper-casing, so "counter1" is Counter1.
    static const iDeviceType& dev_type_ctor(const IConfiguration& store) {
        static const std::string key = keys::device::kDetType;
        if (const auto text = store.find(key)) {
            // Upper-casing a copy means the literals below must be written in capitals; a
            // mixed-case literal would never match.
            const std::string name = ascii_upper(*text);
            if (name == "TDC") return shared_value<DeviceType_TDC>();
            if (name == "SRM") return shared_value<DeviceType_SRM>();
            if (name == "1DDLD") return shared_value<DeviceType_1DDLD>();
            if (name == "2DDLD") return shared_value<DeviceType_2DDLD>();
            if (name == "3DDLD") return shared_value<DeviceType_3DDLD>();
            if (name == "8SDLD") return shared_value<DeviceType_8SDLD>();
            if (name == "4QDLD") return shared_value<DeviceType_4QDLD>();
            if (name == "FLIM") return shared_value<DeviceType_FLIM>();
            if (name == "DCA") return shared_value<DeviceType_DCA>();
            if (name == "COUNTER1") return shared_value<DeviceType_Counter1>();
            if (name == "2DDLDHR") return shared_value<DeviceType_2DDLDHR>();
        }
        // Reached for a missing key as well as for an unknown name. Both give the undefined type,
        // so a caller can tell it from any real kind but cannot tell the two causes apart.
        print_check_message(check_message(key));
        return shared_value<DeviceType_Undefined>();
    }

    std::string package_sn_;
    std::string sn_;
    const iDeviceType* det_type_;
    int dev_count_;
    int dev_class_;
    bool eeprom_conf_;
};

// ============================================================== control

class Control final : public iIniFileStaticTypedConfig::iControl {
public:
    // The level object chosen here is only a value in the view; this constructor does not switch
    // the logger. Check messages printed during construction therefore depend on the level already
    // in force.
    explicit Control(const IConfiguration& store)
        : ext_trigger_(init<bool>(store, keys::control::kExtTrigger)),
          iterations_(init<int>(store, keys::control::kIterations)),
          counter_read_(init<int>(store, keys::control::kCounterRead)),
          debug_level_(init<int>(store, keys::control::kDebugLevel)),
          simulation_(init<bool>(store, keys::control::kSimulation)),
          save_bulk_(init<bool>(store, keys::control::kSaveBulk)),
          dp_type_reported_(store, keys::control::kDpType),
          log1_level_(&log_level_ctor(store)),
          keep_open_(init<bool>(store, keys::control::kKeepOpen)) {}

    bool ext_trigger() const override { return ext_trigger_; }
    int iterations() const override { return iterations_; }
    int counter_read() const override { return counter_read_; }
    int debug_level() const override { return debug_level_; }
    bool simulation() const override { return simulation_; }
    bool save_bulk() const override { return save_bulk_; }
    const iLog1Level& log1_level() const override { return *log1_level_; }
    bool keep_open() const override { return keep_open_; }

private:
    // An unknown level name is quiet without complaint; only a missing key
    // is reported (under the name control::Log1Level).
    static const iLog1Level& log_level_ctor(const IConfiguration& store) {
        // Level names are compared as written, without upper-casing, so "info" is an unknown name
        // and gives the silent level. This differs from the detector type in Device.
        const auto text = store.find(keys::control::kLog1Level);
        if (!text) {
            // The name shown is a fixed text, not the key's own name, so changing the key in the
            // table does not change this message.
            print_check_message(check_message("control::Log1Level"));
            return shared_value<Log1LevelSilent>();
        }
        if (*text == "ERROR") return shared_value<Log1LevelError>();
        if (*text == "INFO") return shared_value<Log1LevelInfo>();
        if (*text == "DEBUG1") return shared_value<Log1LevelDebug1>();
        if (*text == "DEBUG2") return shared_value<Log1LevelDebug2>();
        if (*text == "DEBUG3") return shared_value<Log1LevelDebug3>();
        if (*text == "DEBUG") return shared_value<Log1LevelDebug>();
        return shared_value<Log1LevelSilent>();
    }

    bool ext_trigger_;
    int iterations_;
    int counter_read_;
    int debug_level_;
    bool simulation_;
    bool save_bulk_;
    Reported dp_type_reported_;
    const iLog1Level* log1_level_;
    bool keep_open_;
};

// ================================================================== DLD

class Dld final : public Dld_ {
public:
    // The geometry and time difference keys are only checked, in two groups right after the
    // format, so their messages come before those of the hardware settings. The start counter
    // tolerance is read near the end, after the TDC channels, although its accessor stands further
    // up; the member order counts, not the accessor order.
    explicit Dld(const IConfiguration& store)
        : sd_format_(init<int>(store, keys::dld::kSDFormat)),
          time_differences_reported_(store, keys::dld::kTimeDif1Min, keys::dld::kTimeDif1Max, keys::dld::kTimeDif2Min,
                                     keys::dld::kTimeDif2Max, keys::dld::kSumDifMin, keys::dld::kSumDifMax,
                                     keys::dld::kShiftX, keys::dld::kShiftY),
          detector_geometry_reported_(store, keys::dld::kPixSizeX, keys::dld::kPixSizeY, keys::dld::kDetSizeX,
                                      keys::dld::kDetSizeY, keys::dld::kDetSizeT),
          hardware_binning_x_(init<int>(store, keys::dld::kHardwareBinningX)),
          hardware_binning_y_(init<int>(store, keys::dld::kHardwareBinningY)),
          hardware_binning_time_(init<int>(store, keys::dld::kHardwareBinningTime)),
          x4_dld_(init<bool>(store, keys::dld::kX4DLD)),
          rawdata_mode_falling_edge_workaround_(init<bool>(store, keys::dld::kRawdataModeFallingEdgeWorkaround)),
          auto_adapt_rmode_to_gmode_(init<bool>(store, keys::dld::kAutoAdaptRmodeToGmode)),
          multi_hit_depth_and_timeout_reported_(store, keys::dld::kMultiHitDepth, keys::dld::kTimeout),
          hardware_modulo_(init<int>(store, keys::dld::kHardwareModulo)),
          hardware_roi_offset_x_(init<int>(store, keys::dld::kHardwareRoiOffsetX)),
          hardware_roi_offset_y_(init<int>(store, keys::dld::kHardwareRoiOffsetY)),
          hardware_roi_offset_time_(init<int>(store, keys::dld::kHardwareRoiOffsetTime)),
          hardware_roi_size_x_(init<int>(store, keys::dld::kHardwareRoiSizeX)),
          hardware_roi_size_y_(init<int>(store, keys::dld::kHardwareRoiSizeY)),
          hardware_roi_size_time_(init<int>(store, keys::dld::kHardwareRoiSizeTime)),
          tdc_channel_for_x1_(init<int>(store, keys::dld::kTDCChannelForX1)),
          tdc_channel_for_x2_(init<int>(store, keys::dld::kTDCChannelForX2)),
          tdc_channel_for_y1_(init<int>(store, keys::dld::kTDCChannelForY1)),
          tdc_channel_for_y2_(init<int>(store, keys::dld::kTDCChannelForY2)),
          rawdata_mode_startctr_tolerance_(init<int>(store, keys::dld::kRawdataModeStartctrTolerance)),
          hardware_binning_old_(init<bool>(store, keys::dld::kHardwareBinningOld)) {}

    int sd_format() const override { return sd_format_; }
    int hardware_binning_x() const override { return hardware_binning_x_; }
    int hardware_binning_y() const override { return hardware_binning_y_; }
    int hardware_binning_time() const override { return hardware_binning_time_; }
    bool x4_dld() const override { return x4_dld_; }
    bool rawdata_mode_falling_edge_workaround() const override { return rawdata_mode_falling_edge_workaround_; }
    bool auto_adapt_rmode_to_gmode() const override { return auto_adapt_rmode_to_gmode_; }
    int rawdata_mode_startctr_tolerance() const override { return rawdata_mode_startctr_tolerance_; }
    int hardware_modulo() const override { return hardware_modulo_; }
    int hardware_roi_offset_x() const override { return hardware_roi_offset_x_; }
    int hardware_roi_offset_y() const override { return hardware_roi_offset_y_; }
    int hardware_roi_offset_time() const override { return hardware_roi_offset_time_; }
    int hardware_roi_size_x() const override { return hardware_roi_size_x_; }
    int hardware_roi_size_y() const override { return hardware_roi_size_y_; }
    int hardware_roi_size_time() const override { return hardware_roi_size_time_; }
    int tdc_channel_for_x1() const override { return tdc_channel_for_x1_; }
    int tdc_channel_for_x2() const override { return tdc_channel_for_x2_; }
    int tdc_channel_for_y1() const override { return tdc_channel_for_y1_; }
    int tdc_channel_for_y2() const override { return tdc_channel_for_y2_; }
    bool hardware_binning_old() const override { return hardware_binning_old_; }

private:
    int sd_format_;
    Reported time_differences_reported_;
    Reported detector_geometry_reported_;
    int hardware_binning_x_;
    int hardware_binning_y_;
    int hardware_binning_time_;
    bool x4_dld_;
    bool rawdata_mode_falling_edge_workaround_;
    bool auto_adapt_rmode_to_gmode_;
    Reported multi_hit_depth_and_timeout_reported_;
    int hardware_modulo_;
    int hardware_roi_offset_x_;
    int hardware_roi_offset_y_;
    int hardware_roi_offset_time_;
    int hardware_roi_size_x_;
    int hardware_roi_size_y_;
    int hardware_roi_size_time_;
    int tdc_channel_for_x1_;
    int tdc_channel_for_x2_;
    int tdc_channel_for_y1_;
    int tdc_channel_for_y2_;
    int rawdata_mode_startctr_tolerance_;
    bool hardware_binning_old_;
};

// ======================================================= small sections

class DCA final : public iIniFileStaticTypedConfig::iDca {
public:
    // Configured in whole units, held as doubles.
    explicit DCA(const IConfiguration& store)
        : single_delay_(init<int>(store, keys::dca::kSingleDelay)),
          max_delay_(init<int>(store, keys::dca::kMaxDelay)) {}

    // The int read in the constructor was widened to double, which is exact for 32-bit values. A
    // fractional setting cannot come through here, because the key is converted as an int first.
    double single_delay() const override { return single_delay_; }
    double max_delay() const override { return max_delay_; }

private:
    double single_delay_;
    double max_delay_;
};

// Trigger settings are stored as numbers in the configuration and mapped to objects here. A
// missing number reads as 0 and so takes the same branch as an explicit 0, while a number outside
// the known range gets the same fallback with its own message.
class Flim final : public iIniFileStaticTypedConfig::iFlim {
public:
    explicit Flim(const IConfiguration& store)
        : frame_trigger_edge_(&init_edge(store, keys::flim::kFrameTriggerEdge)),
          line_trigger_edge_(&init_edge(store, keys::flim::kLineTriggerEdge)),
          pixel_trigger_edge_(&init_edge(store, keys::flim::kPixelTriggerEdge)),
          pixel_trigger_mode_(&init_pixel_trigger_mode(store)),
          xy_swap_(init<bool>(store, keys::flim::kXYSwap)),
          both_way_scan_(init<bool>(store, keys::flim::kBothWayScan)) {}

    const iEdge& frame_trigger_edge() const override { return *frame_trigger_edge_; }
    const iEdge& line_trigger_edge() const override { return *line_trigger_edge_; }
    const iEdge& pixel_trigger_edge() const override { return *pixel_trigger_edge_; }
    const iPixelTriggerMode& pixel_trigger_mode() const override { return *pixel_trigger_mode_; }
    bool xy_swap() const override { return xy_swap_; }
    bool both_way_scan() const override { return both_way_scan_; }

private:
    // 1 rising, 0 falling.
    static const iEdge& init_edge(const IConfiguration& store, const std::string& key) {
        // The reader itself reports a missing key and returns 0, which lands in the falling case
        // without a second message. The default branch therefore serves only numbers such as 2 or
        // -1, and each key is reported at most once per read.
        switch (read_with_default<int, 0>(store, key)) {
        case 1: return shared_value<EdgeRising>();
        case 0: return shared_value<EdgeFalling>();
        default: print_check_message(check_message(key)); return shared_value<EdgeFalling>();
        }
    }

    static const iPixelTriggerMode& init_pixel_trigger_mode(const IConfiguration& store) {
        static const std::string key = keys::flim::kPixelTriggerMode;
        // Works like init_edge, with 0 as both the fallback and a valid mode. A value of 7, for
        // example, prints the message and gives the old-style internal mode.
        switch (read_with_default<int, 0>(store, key)) {
        case 0: return shared_value<PixelTriggerMode_OldStyleInternal>();
        case 1: return shared_value<PixelTriggerMode_NoDataCorrection>();
        case 2: return shared_value<PixelTriggerMode_TableFromDataFlow>();
        case 3: return shared_value<PixelTriggerMode_TableFromDataFlowToUser>();
        case 4: return shared_value<PixelTriggerMode_TableFromDataFlowToFile>();
        case 5: return shared_value<PixelTriggerMode_TableFromFile>();
        case 6: return shared_value<PixelTriggerMode_TableFromUser>();
        default: print_check_message(check_message(key)); return shared_value<PixelTriggerMode_OldStyleInternal>();
        }
    }

    const iEdge* frame_trigger_edge_;
    const iEdge* line_trigger_edge_;
    const iEdge* pixel_trigger_edge_;
    const iPixelTriggerMode* pixel_trigger_mode_;
    bool xy_swap_;
    bool both_way_scan_;
};

// Both settings are plain ints with the table's defaults; no range check is made here.
class I2C final : public iIniFileStaticTypedConfig::iI2C {
public:
    explicit I2C(const IConfiguration& store)
        : clock_divider_(init<int>(store, keys::i2c::kClockDivider)),
          hv_module_address_(init<int>(store, keys::i2c::kHVModuleAddress)) {}

    int clock_divider() const override { return clock_divider_; }
    int hv_module_address() const override { return hv_module_address_; }

private:
    int clock_divider_;
    int hv_module_address_;
};

// Modulo and offset are passed on as configured, so a user of the modulo must handle zero or a
// negative number itself.
class Histograms final : public iIniFileStaticTypedConfig::iHistograms {
public:
    explicit Histograms(const IConfiguration& store)
        : time_modulo_(init<int>(store, keys::histograms::kTimeModulo)),
          time_offset_(init<int>(store, keys::histograms::kTimeOffset)) {}

    int time_modulo() const override { return time_modulo_; }
    int time_offset() const override { return time_offset_; }

private:
    int time_modulo_;
    int time_offset_;
};

// Holds its own CMOS type objects; the chosen one is valid while the view
// lives.
class Cmos final : public iIniFileStaticTypedConfig::iCMOS {
public:
    // type_ receives the address of one of this object's own members, so those members must be
    // constructed before it.
    explicit Cmos(const IConfiguration& store) : type_(&init_type(store)) {}
    // A copied object would keep a type_ pointing into the source and dangle once the source is
    // gone, so copying is ruled out. This also makes Config, which holds a Cmos, neither copyable
    // nor movable.
    Cmos(const Cmos&) = delete;
    Cmos& operator=(const Cmos&) = delete;

    const iCMOSType& cmos_type() const override { return *type_; }

private:
    const iCMOSType& init_type(const IConfiguration& store) const {
        // A missing key reads as "NONE", which matches no sensor name and ends at none_. An
        // unknown or differently cased name ends there too, and neither case prints a check
        // message here.
        const std::string name = store.get_string_or(keys::cmos::kCmosType, "NONE");
        if (name == "VITA1300") return vita1300_;
        if (name == "IMX174") return imx174_;
        if (name == "IMX426") return imx426_;
        if (name == "IMX421") return imx421_;
        return none_;
    }

    // These objects must stay declared above type_: init_type hands out references to them while
    // type_ is being initialised.
    const CMOS_NONE none_;
    const CMOS_VITA1300 vita1300_;
    const CMOS_IMX174 imx174_;
    const CMOS_IMX426 imx426_;
    const CMOS_IMX421 imx421_;
    const iCMOSType* type_;
};

// ================================================================= view

class Config final : public iIniFileStaticTypedConfig {
public:
    // Each section reads the whole store on its own and none depends on another's result; the
    // sequence matters only for the messages.
    explicit Config(const IConfiguration& store)
        : tdc_(store),
          device_(store),
          control_(store),
          dld_(store),
          dca_(store),
          flim_(store),
          i2c_(store),
          histograms_(store),
          cmos_(store) {}

    // The sections are handed out by reference, so they must not be used after the view is
    // destroyed.
    const iTdc& tdc() const override { return tdc_; }
    const iDevice& device() const override { return device_; }
    const iControl& control() const override { return control_; }
    const iDld& dld() const override { return dld_; }
    const iDca& dca() const override { return dca_; }
    const iFlim& flim() const override { return flim_; }
    const iI2C& i2c() const override { return i2c_; }
    const iHistograms& histograms() const override { return histograms_; }
    const iCMOS& cmos() const override { return cmos_; }

private:
    // The sections are built in this order, so the TDC messages come first, then those of the
    // device, and so on. Cmos comes last and prints none.
    Tdc tdc_;
    Device device_;
    Control control_;
    Dld dld_;
    DCA dca_;
    Flim flim_;
    I2C i2c_;
    Histograms histograms_;
    Cmos cmos_;
};

} // namespace

std::unique_ptr<iIniFileStaticTypedConfig> make_typed_config(const IConfiguration& store) {
    // The caller owns the result. Config keeps no reference to the store, so the store has to live
    // only for the duration of this call; picking up changed settings takes a new view.
    return std::make_unique<Config>(store);
}

} // namespace config
