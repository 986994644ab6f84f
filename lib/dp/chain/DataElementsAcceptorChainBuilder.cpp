/*
 * Assembles one processing chain from the settings, so the order of the calls here is the reverse
 * of the order in which an element meets the stages. A nonzero time data length selects the path
 * for raw hits, where detector stages are added first and timing stages in front of them; zero
 * selects the path for finished positions. A local Chain object carries the growing chain through
 * the helper functions and gives it up at the end. Settings that are zero or switched off mostly
 * leave their stage out, so elements pay no call for it. Refused settings end in an exception, and
 * unwinding destroys the partial chain.
 */
#include "dp/chain/DataElementsAcceptorChainBuilder.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Log1.h"
#include "core/errors.h"
#include "dp/InitError.h"
#include "dp/chain/DataElementAcceptor.h"
#include "dp/chain/DataElementAcceptorUniversal.h"
#include "dp/stages/DataElementAcceptorDecoBulkFileSave.h"
#include "dp/stages/DataElementAcceptorDecoBurstMode.h"
#include "dp/stages/DataElementAcceptorDecoCameraPixels.h"
#include "dp/stages/DataElementAcceptorDecoChronoStack.h"
#include "dp/stages/DataElementAcceptorDecoDldPixelFromRamData.h"
#include "dp/stages/DataElementAcceptorDecoFlim.h"
#include "dp/stages/DataElementAcceptorDecoFormatSplitter.h"
#include "dp/stages/DataElementAcceptorDecoModuloApplier.h"
#include "dp/stages/DataElementAcceptorDecoPairFinder.h"
#include "dp/stages/DataElementAcceptorDecoQuadFinder.h"
#include "dp/stages/DataElementAcceptorDecoRefMeasurement.h"
#include "dp/stages/DataElementAcceptorDecoShift.h"
#include "dp/stages/DataElementAcceptorDecoSoftTimeBinningApplier.h"
#include "dp/stages/DataElementAcceptorDecoStartCounterSCL0.h"
#include "dp/stages/DataElementAcceptorDecoStartCounterSCL1.h"
#include "dp/stages/DataElementAcceptorDecoStartCounterSCL2.h"
#include "dp/stages/DataElementAcceptorDecoTimeCalibration.h"
#include "dp/stages/DataElementAcceptorDecoTransformation.h"
#include "dp/stages/DataElementAcceptorDecoXYCalibration.h"

namespace dp {

namespace {

constexpr const char* kTimeCalibrationFile = "cal_time.tif";
constexpr const char* kXCalibrationFile = "cal_x.tif";
constexpr const char* kYCalibrationFile = "cal_y.tif";

// The chain so far; each stage added becomes its head.
class Chain {
public:
    // The sink has to be there from the start, because it becomes the next stage of the first
    // stage added.
    explicit Chain(std::unique_ptr<iDataElementAcceptor> sink) : head_(std::move(sink)) {}

    // A decorator stage: its record gets the current head as its next stage,
    // then `fill` sets the parameters.
    template <template <class> class D, class Fill>
    void add(Fill&& fill) {
        using Stage = DataElementAcceptorUniversal<D>;
        // Value-initialised, so a parameter that `fill` leaves alone has its default or zero
        // rather than an indeterminate value.
        typename Stage::InitParam param{};
        // From here until the new head is assigned, head_ is null and the record owns the chain.
        // If `fill` or the stage's constructor throws, the stages built so far are still released.
        param.next = std::move(head_);
        fill(param);
        head_ = std::make_unique<Stage>(std::move(param));
    }

    // A stage built on the forwarding base: the next stage first.
    template <class Stage, class... Args>
    void add_stage(Args&&... args) {
        head_ = std::make_unique<Stage>(std::move(head_), std::forward<Args>(args)...);
    }

    // Leaves head_ null, so this must be the last call: a stage added afterwards would have no
    // next stage.
    std::unique_ptr<iDataElementAcceptor> take() { return std::move(head_); }

private:
    // Owns the whole chain, since each stage owns the one after it.
    std::unique_ptr<iDataElementAcceptor> head_;
};

// 2^width in 64 bits; widths past the type give 0 instead of an undefined
// shift.
int64_t power_of_two(uint32_t width) { return width < 63 ? int64_t{1} << width : 0; }

// The position shift of the delay-line stages: the pre-offsets and the
// configured shifts, in binned units.
void add_position_shift(Chain& chain, const ChainSettings& s) {
    chain.add<dp::one::DataElementAcceptorDecoShift>([&](auto& p) {
        p.x_shift = s.positions.x_word_offset;
        p.y_shift = s.positions.y_word_offset;
    });
}

void add_transformation(Chain& chain, const ChainSettings& s) {
    chain.add<dp::one::DataElementAcceptorDecoTransformation>([&](auto& p) { p.settings = s.transformation; });
}

void add_calibrations(Chain& chain) {
    // Added before the XY calibration, so an element passes the XY calibration first and this
    // stage second.
    chain.add<dp::one::DataElementAcceptorDecoTimeCalibration>([](auto& p) { p.file_name = kTimeCalibrationFile; });
    chain.add<dp::one::DataElementAcceptorDecoXYCalibration>([](auto& p) {
        p.x_file_name = kXCalibrationFile;
        p.y_file_name = kYCalibrationFile;
    });
}

void add_ram_data_pixels(Chain& chain, const ChainSettings& s) {
    chain.add<dp::one::DataElementAcceptorDecoDldPixelFromRamData>([&](auto& p) {
        p.pixel_offset = s.positions.ram_pixel_offset;
        p.data_flow_off = s.data_flow_off ? 1 : 0;
    });
}

void add_modulo(Chain& chain, uint32_t modulo) {
    // Zero means no modulo: the chain stays as it is.
    if (modulo == 0) return;
    chain.add<dp::one::DataElementAcceptorDecoModuloApplier>([&](auto& p) { p.modulo = modulo; });
}

void add_soft_time_binning(Chain& chain, const ChainSettings& s) {
    if (s.timing.time_binning_shift == 0) return;
    chain.add<dp::one::DataElementAcceptorDecoSoftTimeBinningApplier>([&](auto& p) {
        p.time_shift = s.timing.time_binning_shift;
    });
}

// Never returning is what lets a switch case end in this call without falling into the next one.
[[noreturn]] void refuse(const char* text) {
    log1().log_ii("%s\n", text);
    throw InitError(text);
}

// The stages of a stream of raw TDC hits that depend on the detector kind.
void add_hit_stages(Chain& chain, const ChainSettings& s) {
    // Read each case from the bottom up to follow an element: for 2DDLD it goes through the quad
    // finder, transformation, position shift, XY calibration, time calibration and modulo, then
    // the sink.
    switch (s.device_type) {
    case vocabulary::kDevTypeTDC: add_modulo(chain, static_cast<uint32_t>(s.timing.modulo)); return;
    case vocabulary::kDevType1DDLD:
        add_ram_data_pixels(chain, s);
        add_modulo(chain, static_cast<uint32_t>(s.histogram_time_modulo));
        chain.add<dp::one::DataElementAcceptorDecoShift>([&](auto& p) {
            // Negated in 64 bits, so the most negative 32-bit minimum has a positive counterpart.
            // A minimum of -200 becomes a shift of 200.
            p.x_shift = -int64_t{s.window.time_dif1_min};
            p.y_shift = -int64_t{s.window.time_dif2_min};
        });
        // The window's upper bound is the second difference's maximum.
        chain.add<dp::one::DataElementAcceptorDecoPairFinder>([&](auto& p) {
            p.channel_table = {0, 1};
            p.window_min = s.window.time_dif1_min;
            p.window_max = s.window.time_dif2_max;
        });
        return;
    case vocabulary::kDevType2DDLD:
        add_modulo(chain, static_cast<uint32_t>(s.histogram_time_modulo));
        add_calibrations(chain);
        add_position_shift(chain, s);
        add_transformation(chain, s);
        // Checked when four or more stages already exist; the exception releases them along with
        // the chain.
        if (s.multi_hit_depth > 0)
            throw InitError("dp\\DataElementsAcceptorChainBuilder[124]: Multihit is not yet supported");
        chain.add_stage<DataElementAcceptorDecoQuadFinder>(s.window.time_dif1_min, s.window.time_dif1_max,
                                                           s.window.time_dif2_min, s.window.time_dif2_max,
                                                           s.window.sum_dif_min, s.window.sum_dif_max);
        return;
    case vocabulary::kDevType3DDLD: refuse("3ddld is not implemented, failure");
    case vocabulary::kDevTypeFLIM:
        add_modulo(chain, static_cast<uint32_t>(s.timing.modulo));
        chain.add_stage<DataElementAcceptorDecoFlim>(s.flim);
        return;
    case vocabulary::kDevTypeDCA:
        throw error::NotImplemented("dp\\DataElementsAcceptorChainBuilder[139]: dca is unimplemented");
    case vocabulary::kDevTypeSRM:
        add_modulo(chain, static_cast<uint32_t>(s.timing.modulo));
        // Nothing to set: the stage runs on the defaults of its record.
        chain.add<dp::one::DataElementAcceptorDecoCameraPixels>([](auto&) {});
        return;
    default: refuse("unsupported detector type, failure");
    }
}

// The stages every stream of raw TDC hits has in front of the detector's.
void add_hit_timing_stages(Chain& chain, const ChainSettings& s, const ReferenceChannels& references) {
    // Sits behind the other timing stages, so it receives elements that binning, burst and start
    // counter stages have already handled.
    if (s.reference_measurement) {
        chain.add<dp::one::DataElementAcceptorDecoRefMeasurement>([&](auto& p) {
            // The count covers the whole table, while entries are made just for channels with a
            // reference. Zero is a valid reference channel, hence the test for >= 0: with channel
            // 1 referring to 0 and the rest negative, the count is 16 and the single entry is 1 to
            // 0.
            p.channel_count = static_cast<uint32_t>(references.size());
            for (size_t channel = 0; channel < references.size(); ++channel)
                if (references[channel] >= 0) p.references[static_cast<int>(channel)] = references[channel];
        });
    }
    add_soft_time_binning(chain, s);
    if (s.burst_value != 0) {
        chain.add<dp::one::DataElementAcceptorDecoBurstMode>([&](auto& p) {
            p.burst_max_period = s.burst_max_period;
            p.burst_value = s.burst_value;
            p.burst_shift = s.burst_shift;
        });
    }
    // At most one start counter stage is added. Without start counter bits it is SCL0, given the
    // time data width instead. Otherwise the read format decides: 0 and above take SCL1, -3 to -6
    // take none, and other negative values take SCL2; -2 and -7 therefore get SCL2, while -5 gets
    // no stage.
    if (s.format.start_counter_length == 0) {
        chain.add<dp::one::DataElementAcceptorDecoStartCounterSCL0>([&](auto& p) {
            p.width = s.format.time_data_length;
        });
    } else if (s.rd_format >= 0) {
        chain.add<dp::one::DataElementAcceptorDecoStartCounterSCL1>([&](auto& p) {
            p.width = s.format.start_counter_length;
        });
    } else if (s.rd_format < -6 || s.rd_format > -3) {
        log1().log_ii("WARNING: scl2 is used, but is not tested\n");
        chain.add<dp::one::DataElementAcceptorDecoStartCounterSCL2>([&](auto& p) {
            p.start_period = static_cast<uint32_t>(s.timing.start_period);
        });
    }
    // Needs both a depth and the extended time range. Being added last here, it comes before the
    // start counter stage on an element's way.
    if (s.chrono_depth != 0 && s.timing.extended_time_range)
        chain.add<dp::one::DataElementAcceptorDecoChronoStack>([&](auto& p) { p.depth = s.chrono_depth; });
}

// The stages of a stream of finished delay-line positions.
void add_position_stages(Chain& chain, const ChainSettings& s) {
    // Tested before anything is added. Apart from FLIM and 1DDLD, the device kind makes no
    // difference on this path.
    if (s.device_type == vocabulary::kDevTypeFLIM) refuse("flim is not implemented, failure");
    if (s.device_type == vocabulary::kDevType1DDLD) add_ram_data_pixels(chain, s);
    add_soft_time_binning(chain, s);
    add_calibrations(chain);
    add_position_shift(chain, s);
    add_transformation(chain, s);
    // A second shift, separate from the position shift: it lies in front of the transformation,
    // which thus gets coordinates already moved by the centre.
    chain.add<dp::one::DataElementAcceptorDecoShift>([&](auto& p) {
        // Unsigned subtraction wraps instead of overflowing: a centre of 512 gives 4294966784,
        // which converts to -512.
        p.x_shift = static_cast<int32_t>(0u - static_cast<uint32_t>(s.geometry.x_centre));
        p.y_shift = static_cast<int32_t>(0u - static_cast<uint32_t>(s.geometry.y_centre));
    });
    chain.add<dp::one::DataElementAcceptorDecoFormatSplitter>([&](auto& p) {
        const ChainSettings::PositionGeometry& g = s.geometry;
        p.x_threshold = g.x_threshold;
        p.y_threshold = g.y_threshold;
        p.time_threshold = g.time_threshold;
        p.x_range = static_cast<int32_t>(power_of_two(g.x_width));
        p.y_range = static_cast<int32_t>(power_of_two(g.y_width));
        // The two time corrections differ by exactly one full range. With a width of 12 and a
        // threshold of 1000, the addend is 4096 - 1000 = 3096 and the subtrahend 1000, so both
        // lead to the same value modulo 4096.
        p.time_add = power_of_two(g.time_width) - g.time_threshold;
        p.time_subtract = g.time_threshold;
    });
}

// Puts the bulk-saving stage at the head when the parameter asks for it.
class BulkStage final : public bulk_file::iParamAcceptor {
public:
    explicit BulkStage(Chain& chain) : chain_(chain) {}

    // Called back from the parameter's accept() while the chain is still being built, so the stage
    // must be added before take().
    void bulk_file(const bulk_file::BulkFileParam& param) override {
        chain_.add<dp::one::DataElementAcceptorDecoBulkFileSave>([&](auto& p) {
            p.file_name = param.file_name;
            p.format = param.format;
            p.packers = param.packers;
        });
    }
    void no_bulk_file() override {}

private:
    Chain& chain_;
};

} // namespace

std::unique_ptr<iDataElementAcceptor> build_acceptor_chain(
    const ChainSettings& settings, const ReferenceChannels& references, udps::iProcessorDataOutput& output,
    vocabulary::EOMAcceptor& eom, const bulk_file::iParam& bulk) {
    Chain chain(std::make_unique<DataElementAcceptor>(output, eom));
    // The time data length alone tells the two kinds of stream apart; the detector kind is looked
    // at inside the chosen branch.
    if (settings.format.time_data_length != 0) {
        // Must precede the timing stages: in the opposite order hits would reach the detector's
        // stages before their times had been prepared.
        add_hit_stages(chain, settings);
        add_hit_timing_stages(chain, settings, references);
    } else {
        add_position_stages(chain, settings);
    }
    // Done after all other stages, which puts bulk saving in front of them, where it receives
    // elements as they enter the chain.
    BulkStage bulk_stage(chain);
    bulk.accept(bulk_stage);
    return chain.take();
}

} // namespace dp
