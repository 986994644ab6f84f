#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cam {

// One sensor register setting: (16-bit sensor register address, byte value).
using RegisterPair = std::pair<uint32_t, uint32_t>;
using RegisterList = std::vector<RegisterPair>;

// Sensor register settings and timing numbers of the IMX426 and the IMX421
// for one bit mode and lane count, chosen once when the driver is built.
// Lists are written in order.
class IMX426_Regdata_Iface {
public:
    virtual ~IMX426_Regdata_Iface() = default;
    // Addresses that ReadRegisters logs and WriteRegisters takes from the
    // configuration.
    virtual const std::vector<uint32_t>& read_list() const = 0;
    virtual const std::vector<uint32_t>& write_list() const = 0;
    // Main sensor set-up of the bit mode.
    virtual const RegisterList& bit_mode_list() const = 0;
    virtual const RegisterList& setup_list() const = 0;
    virtual const RegisterList& further_list_1() const = 0;
    virtual const RegisterList& further_list_2() const = 0;
    virtual const RegisterList& exit_standby_list() const = 0;
    virtual const RegisterList& enter_standby_list() const = 0;
    // Frame timing, built from the numbers below.
    virtual const RegisterList& computed_list() const = 0;
    virtual int line_period() const = 0;
    // Frame length for an image of `height` lines.
    virtual int frame_length_for(int height) const = 0;
    virtual int frame_length() const = 0;
    virtual int vertical_margin() const = 0;
    virtual int gsdly() const = 0;
    virtual int x_value() const = 0;
};

enum class Imx426Sensor { IMX426, IMX421 };

// The tables of one sensor. A bit mode of 8 or 12 selects its list; any
// other bit mode has no register list and is refused with error::Parameter
// (-7) naming the mode. A lane count other than 4 gives 8; a GSDLY override
// of 0 or more replaces the table's GSDLY.
class Imx426FamilyRegdata : public IMX426_Regdata_Iface {
public:
    Imx426FamilyRegdata(Imx426Sensor sensor, int bit_mode, int lanes, int gsdly_override);

    const std::vector<uint32_t>& read_list() const override { return no_addresses_; }
    const std::vector<uint32_t>& write_list() const override { return no_addresses_; }
    const RegisterList& bit_mode_list() const override { return bit_mode_list_; }
    const RegisterList& setup_list() const override;
    const RegisterList& further_list_1() const override;
    const RegisterList& further_list_2() const override;
    const RegisterList& exit_standby_list() const override;
    const RegisterList& enter_standby_list() const override;
    const RegisterList& computed_list() const override { return computed_list_; }
    int line_period() const override { return line_period_; }
    int frame_length() const override { return frame_length_; }
    int vertical_margin() const override { return vertical_margin_; }
    int gsdly() const override { return gsdly_; }
    int x_value() const override { return x_; }

    int bit_mode() const { return bit_mode_; }
    int lanes() const { return lanes_; }

private:
    const std::vector<uint32_t> no_addresses_;
    int bit_mode_;
    int lanes_;
    int line_period_ = 0;
    int frame_length_ = 0;
    int vertical_margin_ = 0;
    int gsdly_ = 0;
    int x_ = 0;
    RegisterList bit_mode_list_;
    RegisterList computed_list_;
};

class IMX426_Regdata final : public Imx426FamilyRegdata {
public:
    IMX426_Regdata(int bit_mode, int lanes, int gsdly_override)
        : Imx426FamilyRegdata(Imx426Sensor::IMX426, bit_mode, lanes, gsdly_override) {}
    int frame_length_for(int height) const override { return height + gsdly() + vertical_margin() + 64; }
};

class IMX421_Regdata final : public Imx426FamilyRegdata {
public:
    IMX421_Regdata(int bit_mode, int lanes, int gsdly_override)
        : Imx426FamilyRegdata(Imx426Sensor::IMX421, bit_mode, lanes, gsdly_override) {}
    int frame_length_for(int height) const override { return height + gsdly() + vertical_margin() + 44; }
};

// True for the bit modes that have register lists (8 and 12).
bool imx426_bit_mode_supported(int bit_mode);

std::unique_ptr<IMX426_Regdata_Iface> make_imx426_regdata(Imx426Sensor sensor, int bit_mode, int lanes,
                                                          int gsdly_override);

} // namespace cam
