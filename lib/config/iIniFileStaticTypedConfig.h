/*
 * Declares the abstract interfaces through which the rest of the program asks for configuration
 * values. A caller starts at iIniFileStaticTypedConfig, picks a section such as tdc() or dld(),
 * and then asks that section for a single value; every question is const, so asking needs no
 * particular order. Most answers are plain numbers, flags or texts, while entries that may be
 * missing go to a receiver passed in by the caller. The TDC:R_Adj keys are chosen by type instead
 * of by index, using a visitor whose eight number classes are generated at the end of the TDC
 * part.
 */
#pragma once

#include <cstdint>

#include "config/ConfigEnums.h"
#include "config/ConfigParsers.h"

// Typed view of a device's configuration: every key it knows is read and
// converted once, when the view is built, and all questions are answered from
// those copies. Later changes to the configuration are not seen. Texts are
// owned by the view and stay valid while it lives. The settings a device
// reads again at every measurement start are parsed by its settings snapshot
// instead; the view only checks those keys, so that an absent one is still
// reported where it always was.
namespace config {

// Reference measurement: on/off and the reference channel of each entry.
class iRefMeasure {
public:
    virtual ~iRefMeasure() = default;
    virtual bool enabled() const = 0;
    // The channel of the entry, or -1 when the entry does not exist.
    virtual int reference_channel(int index) const = 0;
    virtual int count() const = 0;
};

// Like iRefMeasure this stands at namespace scope, so it is a complete type before iTdc names it
// as a return type.
class iBurstValue {
public:
    virtual ~iBurstValue() = default;
    virtual int value() const = 0;
    virtual int shift() const = 0;
    virtual int max_period() const = 0;
};

class iIniFileStaticTypedConfig {
public:
    // The sections are only declared here and defined further down with their qualified names.
    // That is enough for the accessors below, because a reference return type does not need a
    // complete class. A new section needs its declaration here, an accessor and a definition after
    // this class.
    class iTdc;
    class iDevice;
    class iControl;
    class iDld;
    class iDca;
    class iFlim;
    class iI2C;
    class iHistograms;
    class iCMOS;

    // The factory hands out a unique_ptr to this interface, so the concrete view is deleted
    // through it. Without a virtual destructor that delete would be undefined behaviour.
    virtual ~iIniFileStaticTypedConfig() = default;
    // A section is abstract and comes back by reference, so a caller has to bind it as a
    // reference: const auto& t = view.tdc() compiles, auto t = view.tdc() does not.
    virtual const iTdc& tdc() const = 0;
    virtual const iDevice& device() const = 0;
    virtual const iControl& control() const = 0;
    virtual const iDld& dld() const = 0;
    virtual const iDca& dca() const = 0;
    virtual const iFlim& flim() const = 0;
    virtual const iI2C& i2c() const = 0;
    virtual const iHistograms& histograms() const = 0;
    virtual const iCMOS& cmos() const = 0;
};

// ------------------------------------------------------------------- TDC

class iIniFileStaticTypedConfig::iTdc {
public:
    // Declared ahead because the visitor's overloads name these classes, while their definitions
    // need iRAdjNumber and the visitor first.
    class RAdjNumber0;
    class RAdjNumber1;
    class RAdjNumber2;
    class RAdjNumber3;
    class RAdjNumber4;
    class RAdjNumber5;
    class RAdjNumber6;
    class RAdjNumber7;

    // Turns the type of a number object into a choice made at run time. Each overload is pure, so
    // a visitor must handle all eight numbers before it can be instantiated, and adding a ninth
    // number makes the compiler point at each visitor that lacks it.
    class iRAdjNumberVisitor {
    public:
        virtual ~iRAdjNumberVisitor() = default;
        virtual void visit(const RAdjNumber7&) = 0;
        virtual void visit(const RAdjNumber6&) = 0;
        virtual void visit(const RAdjNumber5&) = 0;
        virtual void visit(const RAdjNumber4&) = 0;
        virtual void visit(const RAdjNumber3&) = 0;
        virtual void visit(const RAdjNumber2&) = 0;
        virtual void visit(const RAdjNumber1&) = 0;
        virtual void visit(const RAdjNumber0&) = 0;
    };

    // Names one of the keys TDC:R_Adj0 to TDC:R_Adj7.
    class iRAdjNumber {
    public:
        virtual ~iRAdjNumber() = default;
        // The visitor is taken by non-const reference and nothing is returned, so a visitor that
        // looks up a value has to keep it in its own members for the caller to fetch afterwards.
        virtual void accept(iRAdjNumberVisitor& visitor) const = 0;
    };

    virtual ~iTdc() = default;
    virtual bool ext_gpx_start() const = 0;
    virtual bool start_counter() const = 0;
    virtual const iRefMeasure& ref_measure() const = 0;
    virtual const iGpxMode& gpx_mode() const = 0;
    virtual int gpx_count() const = 0;
    virtual int subdevice_mask() const = 0;
    virtual bool ttl_inputs() const = 0;
    virtual bool data_flow_off() const = 0;
    virtual const char* firmware() const = 0;
    virtual const char* simulation_data_file() const = 0;
    virtual const char* bulk_data_file() const = 0;
    virtual bool quiet_mode() const = 0;
    virtual bool resolution_adjust() const = 0;
    virtual int rd_format() const = 0;
    // Takes an object where an int might be expected, so an index such as 8 cannot be passed at
    // all. A caller holding a run-time index has to map it to one of the number classes itself.
    virtual int r_adj(const iRAdjNumber& number) const = 0;
    virtual int start_off1() const = 0;
    virtual int ref_clk_div() const = 0;
    virtual int hs_div() const = 0;
    virtual int m_set() const = 0;
    virtual int m_ch_mask() const = 0;
    virtual int alu_timeout() const = 0;
    virtual int rst_timeout() const = 0;
    virtual int start_timer() const = 0;
    virtual bool extended_time_range() const = 0;
    virtual bool measurement_to_start_sync() const = 0;
    virtual int start_period() const = 0;
    virtual const iBurstValue& burst_value() const = 0;
    // Hands the entry of the channel or index to the receiver, or calls its
    // none() when there is no entry.
    virtual void channel_shift(int channel, iOptionalResult<int>& result) const = 0;
    // Any bit pattern of an unsigned int could be a real mask, so no value is left to mean "no
    // entry"; hence the receiver, unlike reference_channel() with its -1.
    virtual void channel_mask(int index, iOptionalResult<unsigned int>& result) const = 0;
    virtual int common_shift() const = 0;
    virtual bool start_falling_edge() const = 0;
    virtual int modulo() const = 0;
    virtual bool new_signs() const = 0;
    virtual int n_bytes() const = 0;
    virtual int time_tag() const = 0;
    virtual bool milliseconds_to_flow() const = 0;
    virtual bool statistics_to_flow() const = 0;
    // Signed 64-bit, so a mask with bit 63 set is negative; convert it to unsigned before shifting
    // right. Testing a high bit needs a 64-bit one too, for example std::int64_t{1} << 40, since
    // shifting a 32-bit int that far is undefined.
    virtual std::int64_t stop_rising_edge_mask() const = 0;
    virtual std::int64_t stop_falling_edge_mask() const = 0;
    // Unsigned, so a product with a negative int wraps: with 32-bit int, -1 times a stride of 4
    // gives 4294967292, not -4.
    virtual unsigned int subdev_to_channel_stride() const = 0;
};

// The body is repeated in each class on purpose: *this must have the concrete type for overload
// resolution to pick the matching visit(). Moved into iRAdjNumber, *this would be a const
// iRAdjNumber and fit no overload.
#define ZK_RADJ_NUMBER(Class)                                                             \
    class iIniFileStaticTypedConfig::iTdc::Class final : public iRAdjNumber {             \
    public:                                                                               \
        void accept(iRAdjNumberVisitor& visitor) const override { visitor.visit(*this); } \
    };
// With this class, accept() calls visit(const RAdjNumber0&). The classes hold no data, so a
// temporary works as the argument: r_adj(RAdjNumber0{}). The macro supplies the closing semicolon.
ZK_RADJ_NUMBER(RAdjNumber0)
ZK_RADJ_NUMBER(RAdjNumber1)
ZK_RADJ_NUMBER(RAdjNumber2)
ZK_RADJ_NUMBER(RAdjNumber3)
ZK_RADJ_NUMBER(RAdjNumber4)
ZK_RADJ_NUMBER(RAdjNumber5)
ZK_RADJ_NUMBER(RAdjNumber6)
ZK_RADJ_NUMBER(RAdjNumber7)
#undef ZK_RADJ_NUMBER

// ---------------------------------------------------------------- device

class iIniFileStaticTypedConfig::iDevice {
public:
    virtual ~iDevice() = default;
    // A text, as is sn(): comparing two of them with == compares pointers, not characters.
    virtual const char* package_sn() const = 0;
    virtual int dev_count() const = 0;
    virtual int dev_class() const = 0;
    virtual const iDeviceType& det_type() const = 0;
    virtual const char* sn() const = 0;
    virtual bool eeprom_conf() const = 0;
};

// --------------------------------------------------------------- control

class iIniFileStaticTypedConfig::iControl {
public:
    virtual ~iControl() = default;
    virtual bool ext_trigger() const = 0;
    virtual int iterations() const = 0;
    virtual int counter_read() const = 0;
    virtual int debug_level() const = 0;
    virtual bool simulation() const = 0;
    virtual bool save_bulk() const = 0;
    virtual const iLog1Level& log1_level() const = 0;
    virtual bool keep_open() const = 0;
};

// ------------------------------------------------------------------- DLD

class iIniFileStaticTypedConfig::iDld {
public:
    virtual ~iDld() = default;
    virtual int sd_format() const = 0;
    virtual int hardware_binning_x() const = 0;
    virtual int hardware_binning_y() const = 0;
    virtual int hardware_binning_time() const = 0;
    virtual bool x4_dld() const = 0;
    virtual bool rawdata_mode_falling_edge_workaround() const = 0;
    virtual bool auto_adapt_rmode_to_gmode() const = 0;
    virtual int rawdata_mode_startctr_tolerance() const = 0;
    virtual int hardware_modulo() const = 0;
    virtual int hardware_roi_offset_x() const = 0;
    virtual int hardware_roi_offset_y() const = 0;
    virtual int hardware_roi_offset_time() const = 0;
    virtual int hardware_roi_size_x() const = 0;
    virtual int hardware_roi_size_y() const = 0;
    virtual int hardware_roi_size_time() const = 0;
    virtual int tdc_channel_for_x1() const = 0;
    virtual int tdc_channel_for_x2() const = 0;
    virtual int tdc_channel_for_y1() const = 0;
    virtual int tdc_channel_for_y2() const = 0;
    virtual bool hardware_binning_old() const = 0;
};

// --------------------------------------------------------- small sections

class iIniFileStaticTypedConfig::iDca {
public:
    virtual ~iDca() = default;
    // This section answers in floating point, unlike the int settings elsewhere; storing a result
    // in an int would drop the fraction, turning 2.5 into 2.
    virtual double single_delay() const = 0;
    virtual double max_delay() const = 0;
};

class iIniFileStaticTypedConfig::iFlim {
public:
    virtual ~iFlim() = default;
    virtual const iEdge& frame_trigger_edge() const = 0;
    virtual const iEdge& line_trigger_edge() const = 0;
    virtual const iEdge& pixel_trigger_edge() const = 0;
    virtual const iPixelTriggerMode& pixel_trigger_mode() const = 0;
    virtual bool xy_swap() const = 0;
    virtual bool both_way_scan() const = 0;
};

class iIniFileStaticTypedConfig::iI2C {
public:
    virtual ~iI2C() = default;
    virtual int clock_divider() const = 0;
    virtual int hv_module_address() const = 0;
};

class iIniFileStaticTypedConfig::iHistograms {
public:
    virtual ~iHistograms() = default;
    virtual int time_modulo() const = 0;
    virtual int time_offset() const = 0;
};

class iIniFileStaticTypedConfig::iCMOS {
public:
    virtual ~iCMOS() = default;
    // One of the view's own CMOS type objects; valid while the view lives.
    virtual const iCMOSType& cmos_type() const = 0;
};

} // namespace config
