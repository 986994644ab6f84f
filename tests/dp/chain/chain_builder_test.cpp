// How the chain of data processing one is put together: its stages and their
// order for every device kind and stream kind, the refusals, and what the
// device's settings switch on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "config/IConfiguration.h"
#include "core/Log1.h"
#include "core/errors.h"
#include "device/fpga/FpgaCapabilities.h"
#include "device/fpga/SignPackerCtor.h"
#include "dp/InitError.h"
#include "dp/ProcessingChain.h"
#include "dp/chain/DataElementsAcceptorChainBuilder.h"
#include "dp/iProcessingHost.h"
#include "support/ChildProcess.h"
#include "support/ScratchCurrentDirectory.h"
#include "udps/iProcessorDataOutput.h"
#include "vocabulary/contracts/EOMAcceptor.h"

namespace {

const std::string kSink = "[data element acceptor]";
const std::string kBulk = "[bulk save] -> ";
const std::string kBurst = "[burst] -> ";
const std::string kCamera = "[camera pixel] -> ";
const std::string kChrono = "[chrono stack] -> ";
const std::string kRamPixel = "[dld pixel from ram data] -> ";
const std::string kSplitter = "[format splitter] -> ";
const std::string kModulo = "[modulo] -> ";
const std::string kPair = "[pair finder] -> ";
const std::string kQuad = "[quad finder] -> ";
const std::string kRef = "[ref measurement] -> ";
const std::string kShift = "[shift] -> ";
const std::string kSoft = "[soft time binning] -> ";
const std::string kSc0 = "[start counter 0] -> ";
const std::string kSc1 = "[start counter 1] -> ";
const std::string kSc2 = "[start counter 2] -> ";
const std::string kTimeCal = "[time calib] -> ";
const std::string kTransform = "[transform] -> ";
const std::string kXyCal = "[xy calib] -> ";
const std::string kFlim = "[flim] -> ";

class NoEom : public vocabulary::EOMAcceptor {
public:
    bool end_of_measure() override { return false; }
};

// Writes down the TDC and position events that reach the pipes.
class TdcOutput : public udps::iProcessorDataOutput {
public:
    void device_lost() override {}
    void put_tdc_event(const udps::TdcEventRecord& e) override {
        events.push_back("ch" + std::to_string(e.channel) + " t=" + std::to_string(e.time_data));
    }
    void put_dld_event(const udps::DldEventRecord& e) override {
        events.push_back("x=" + std::to_string(e.dif1) + " y=" + std::to_string(e.dif2) +
                         " t=" + std::to_string(e.sum) + " sub=" + std::to_string(e.subdevice));
    }
    // The hits counted per channel and the events of the measurement.
    void put_statistics(const statistics_t* block) override {
        std::string line = "statistics";
        for (size_t word : {64, 65, 66, 67, 136}) line += " " + std::to_string(block->words[word]);
        events.push_back(line);
    }
    std::vector<std::string> events;
};

// Raw TDC hits: 27 time bits, a 5-bit channel above them.
zk_tdc_format hit_words() {
    zk_tdc_format f{};
    f.total_bits = 32;
    f.channel_offset = 27;
    f.channel_length = 5;
    f.time_data_length = 27;
    return f;
}

// Hits with a start-counter field between time and channel.
zk_tdc_format counted_hit_words() {
    zk_tdc_format f = hit_words();
    f.time_data_length = 15;
    f.start_counter_offset = 15;
    f.start_counter_length = 12;
    return f;
}

// Finished delay-line positions: no time-data field.
zk_tdc_format position_words() {
    zk_tdc_format f{};
    f.total_bits = 32;
    f.dif1_length = 10;
    f.dif2_offset = 10;
    f.dif2_length = 10;
    f.sum_offset = 20;
    f.sum_length = 12;
    return f;
}

dp::ChainSettings settings_for(int device_type, const zk_tdc_format& format) {
    dp::ChainSettings s;
    s.device_type = device_type;
    s.format = format;
    return s;
}

dp::ReferenceChannels no_references() {
    dp::ReferenceChannels r;
    r.fill(-1);
    return r;
}

struct Built {
    std::unique_ptr<dp::iDataElementAcceptor> head;
    TdcOutput output;
    NoEom eom;
};

std::unique_ptr<Built> build(const dp::ChainSettings& s, const dp::ReferenceChannels& references = no_references(),
                             const dp::bulk_file::iParam& bulk = dp::bulk_file::NoBulkFile()) {
    auto built = std::make_unique<Built>();
    built->head = dp::build_acceptor_chain(s, references, built->output, built->eom, bulk);
    return built;
}

struct OrderCase {
    const char* name;
    std::function<dp::ChainSettings()> settings;
    std::string description;
    bool bulk = false;
};

class ChainBuilder : public ::testing::Test {
protected:
    // The calibration stages look for their images in the current directory.
    ScratchCurrentDirectory scratch;
};

// Every row of the order of stages, with and without the optional stages.
TEST_F(ChainBuilder, describes_the_stages_of_each_kind_from_head_to_sink) {
    const auto with = [](int type, zk_tdc_format f, std::function<void(dp::ChainSettings&)> change) {
        return [=] {
            dp::ChainSettings s = settings_for(type, f);
            change(s);
            return s;
        };
    };
    const auto all_hit_options = [](dp::ChainSettings& s) {
        s.timing.modulo = 100;
        s.histogram_time_modulo = 100;
        s.reference_measurement = true;
        s.chrono_depth = 8;
        s.timing.extended_time_range = true;
        s.timing.time_binning_shift = 2;
        s.burst_value = 4;
    };
    const auto nothing = [](dp::ChainSettings&) {};
    const auto soft_binning = [](dp::ChainSettings& s) { s.timing.time_binning_shift = 1; };
    const std::string timing = kChrono + kSc1 + kBurst + kSoft + kRef;
    const std::string positions = kSplitter + kShift + kTransform + kShift + kXyCal + kTimeCal;

    const OrderCase cases[] = {
        {"TDC", with(vocabulary::kDevTypeTDC, hit_words(), nothing), kSc0 + kSink},
        {"TDC, every option", with(vocabulary::kDevTypeTDC, counted_hit_words(), all_hit_options),
         kBulk + timing + kModulo + kSink, true},
        {"1DDLD", with(vocabulary::kDevType1DDLD, hit_words(), nothing), kSc0 + kPair + kShift + kRamPixel + kSink},
        {"1DDLD, every option", with(vocabulary::kDevType1DDLD, counted_hit_words(), all_hit_options),
         kBulk + timing + kPair + kShift + kModulo + kRamPixel + kSink, true},
        {"2DDLD", with(vocabulary::kDevType2DDLD, hit_words(), nothing),
         kSc0 + kQuad + kTransform + kShift + kXyCal + kTimeCal + kSink},
        {"2DDLD, every option", with(vocabulary::kDevType2DDLD, counted_hit_words(), all_hit_options),
         kBulk + timing + kQuad + kTransform + kShift + kXyCal + kTimeCal + kModulo + kSink, true},
        {"FLIM", with(vocabulary::kDevTypeFLIM, hit_words(), nothing), kSc0 + kFlim + kSink},
        {"FLIM, every option", with(vocabulary::kDevTypeFLIM, counted_hit_words(), all_hit_options),
         kBulk + timing + kFlim + kModulo + kSink, true},
        {"SRM", with(vocabulary::kDevTypeSRM, hit_words(), nothing), kSc0 + kCamera + kSink},
        {"SRM, every option", with(vocabulary::kDevTypeSRM, counted_hit_words(), all_hit_options),
         kBulk + timing + kCamera + kModulo + kSink, true},
        // The detector's own modulo setting decides, not the device's.
        {"TDC with a histogram modulo only",
         with(vocabulary::kDevTypeTDC, hit_words(), [](dp::ChainSettings& s) { s.histogram_time_modulo = 7; }),
         kSc0 + kSink},
        {"1DDLD with a device modulo only",
         with(vocabulary::kDevType1DDLD, hit_words(), [](dp::ChainSettings& s) { s.timing.modulo = 7; }),
         kSc0 + kPair + kShift + kRamPixel + kSink},
        {"positions, 1DDLD", with(vocabulary::kDevType1DDLD, position_words(), nothing),
         positions + kRamPixel + kSink},
        {"positions, 1DDLD, soft binning and bulk", with(vocabulary::kDevType1DDLD, position_words(), soft_binning),
         kBulk + positions + kSoft + kRamPixel + kSink, true},
        {"positions, 2DDLD, soft binning", with(vocabulary::kDevType2DDLD, position_words(), soft_binning),
         positions + kSoft + kSink},
        // Only FLIM refuses a stream of positions.
        {"positions, TDC", with(vocabulary::kDevTypeTDC, position_words(), nothing), positions + kSink},
        {"positions, 3DDLD", with(vocabulary::kDevType3DDLD, position_words(), nothing), positions + kSink},
        {"positions, DCA", with(vocabulary::kDevTypeDCA, position_words(), nothing), positions + kSink},
        {"positions, SRM", with(vocabulary::kDevTypeSRM, position_words(), nothing), positions + kSink},
        {"positions, 8SDLD", with(vocabulary::kDevType8SDLD, position_words(), nothing), positions + kSink},
        {"positions, 4QDLD", with(vocabulary::kDevType4QDLD, position_words(), nothing), positions + kSink},
        {"positions, Counter1", with(vocabulary::kDevTypeCounter1, position_words(), nothing), positions + kSink},
        {"positions, 2DDLDHR", with(vocabulary::kDevType2DDLDHR, position_words(), nothing), positions + kSink},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const dp::ChainSettings s = c.settings();
        const dp::bulk_file::BulkFileParam bulk("bulk.txt", &s.format,
                                                std::make_shared<device::Fpga_::SignPackerCtor<uint32_t>>(false));
        const dp::bulk_file::NoBulkFile no_bulk;
        const auto built =
            build(s, no_references(), c.bulk ? static_cast<const dp::bulk_file::iParam&>(bulk) : no_bulk);
        EXPECT_EQ(built->head->describe(), c.description);
    }
}

struct EdgeCase {
    const char* name;
    std::function<void(dp::ChainSettings&)> change;
    int device_type;
    zk_tdc_format format;
    // The description, or the failure's code and text.
    std::string description;
    int code = 0;
};

// The stream format and the settings that change which stages stand, and
// the kinds that cannot be built; a refused chain leaves nothing behind.
TEST_F(ChainBuilder, settings_and_kinds_at_the_edges) {
    const int kInitError = 1;
    const EdgeCase cases[] = {
        {"start counter field, RD_Format 0: start counter 1", [](auto& s) { s.rd_format = 0; },
         vocabulary::kDevTypeTDC, counted_hit_words(), kSc1 + kSink},
        {"RD_Format -3: no start-counter stage", [](auto& s) { s.rd_format = -3; }, vocabulary::kDevTypeTDC,
         counted_hit_words(), kSink},
        {"RD_Format -4: no start-counter stage", [](auto& s) { s.rd_format = -4; }, vocabulary::kDevTypeTDC,
         counted_hit_words(), kSink},
        {"RD_Format -6: no start-counter stage", [](auto& s) { s.rd_format = -6; }, vocabulary::kDevTypeTDC,
         counted_hit_words(), kSink},
        {"RD_Format -2: start counter 2", [](auto& s) { s.rd_format = -2; }, vocabulary::kDevTypeTDC,
         counted_hit_words(), kSc2 + kSink},
        {"RD_Format -7: start counter 2", [](auto& s) { s.rd_format = -7; }, vocabulary::kDevTypeTDC,
         counted_hit_words(), kSc2 + kSink},
        {"no start-counter field: start counter 0 whatever RD_Format", [](auto& s) { s.rd_format = -4; },
         vocabulary::kDevTypeTDC, hit_words(), kSc0 + kSink},
        {"multi-hit depth 2 refuses 2DDLD", [](auto& s) { s.multi_hit_depth = 2; }, vocabulary::kDevType2DDLD,
         hit_words(), "dp::InitError dp\\DataElementsAcceptorChainBuilder[124]: Multihit is not yet supported\n",
         kInitError},
        {"multi-hit depth 0 builds the quad finder", [](auto& s) { s.multi_hit_depth = 0; },
         vocabulary::kDevType2DDLD, hit_words(), kSc0 + kQuad + kTransform + kShift + kXyCal + kTimeCal + kSink},
        {"negative multi-hit depth builds the quad finder", [](auto& s) { s.multi_hit_depth = -1; },
         vocabulary::kDevType2DDLD, hit_words(), kSc0 + kQuad + kTransform + kShift + kXyCal + kTimeCal + kSink},
        {"multi-hit depth does not matter on positions", [](auto& s) { s.multi_hit_depth = 2; },
         vocabulary::kDevType2DDLD, position_words(),
         kSplitter + kShift + kTransform + kShift + kXyCal + kTimeCal + kSink},
        {"chrono depth without extended time range", [](auto& s) { s.chrono_depth = 8; }, vocabulary::kDevTypeTDC,
         hit_words(), kSc0 + kSink},
        {"extended time range without chrono depth", [](auto& s) { s.timing.extended_time_range = true; },
         vocabulary::kDevTypeTDC, hit_words(), kSc0 + kSink},
        {"chrono depth with extended time range",
         [](auto& s) {
             s.chrono_depth = 8;
             s.timing.extended_time_range = true;
         },
         vocabulary::kDevTypeTDC, hit_words(), kChrono + kSc0 + kSink},
        {"negative burst value switches burst mode on", [](auto& s) { s.burst_value = -1; }, vocabulary::kDevTypeTDC,
         hit_words(), kSc0 + kBurst + kSink},
        {"3DDLD hits", [](auto&) {}, vocabulary::kDevType3DDLD, hit_words(),
         "dp::InitError 3ddld is not implemented, failure\n", kInitError},
        {"DCA hits", [](auto&) {}, vocabulary::kDevTypeDCA, hit_words(),
         "dp\\DataElementsAcceptorChainBuilder[139]: dca is unimplemented", -9000},
        {"8SDLD hits", [](auto&) {}, vocabulary::kDevType8SDLD, hit_words(),
         "dp::InitError unsupported detector type, failure\n", kInitError},
        {"4QDLD hits", [](auto&) {}, vocabulary::kDevType4QDLD, hit_words(),
         "dp::InitError unsupported detector type, failure\n", kInitError},
        {"Counter1 hits", [](auto&) {}, vocabulary::kDevTypeCounter1, hit_words(),
         "dp::InitError unsupported detector type, failure\n", kInitError},
        {"2DDLDHR hits", [](auto&) {}, vocabulary::kDevType2DDLDHR, hit_words(),
         "dp::InitError unsupported detector type, failure\n", kInitError},
        {"FLIM positions", [](auto&) {}, vocabulary::kDevTypeFLIM, position_words(),
         "dp::InitError flim is not implemented, failure\n", kInitError},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        dp::ChainSettings s = settings_for(c.device_type, c.format);
        c.change(s);
        std::string got;
        try {
            got = build(s)->head->describe();
            EXPECT_EQ(c.code, 0) << "built " << got;
        } catch (const dp::InitError& e) {
            EXPECT_EQ(c.code, kInitError);
            got = e.what();
        } catch (const Exception& e) {
            EXPECT_EQ(c.code, e.code());
            got = e.what();
        }
        EXPECT_EQ(got, c.description);
    }
}

// The refusals and the untested start counter say so in the log, at info
// level, before the failure leaves the builder.
TEST_F(ChainBuilder, logs_the_refusals_and_the_untested_start_counter) {
    struct LogCase {
        int device_type;
        zk_tdc_format format;
        int rd_format;
        const char* line;
    };
    const LogCase cases[] = {
        {vocabulary::kDevTypeTDC, counted_hit_words(), -7, "(II): WARNING: scl2 is used, but is not tested\n"},
        {vocabulary::kDevType3DDLD, hit_words(), 0, "(II): 3ddld is not implemented, failure\n"},
        {vocabulary::kDevType8SDLD, hit_words(), 0, "(II): unsupported detector type, failure\n"},
        {vocabulary::kDevTypeFLIM, position_words(), 0, "(II): flim is not implemented, failure\n"},
    };
    std::vector<std::string> outs;
    for (const LogCase& c : cases) {
        outs.push_back(stderr_of_child([&] {
            log1_levels(Log1::kInfo);
            dp::ChainSettings s = settings_for(c.device_type, c.format);
            s.rd_format = c.rd_format;
            try {
                build(s);
                std::fprintf(stderr, "built\n");
            } catch (const std::exception&) {
                std::fprintf(stderr, "failed\n");
            }
        }));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].line);
        const std::string expected_end = i == 0 ? "built\n" : "failed\n";
        EXPECT_EQ(outs[i], std::string(cases[i].line) + expected_end);
    }
}

// Channels whose reference is negative are left out of the reference map:
// their hits end at the reference stage; the stage stands even with no
// reference at all.
TEST_F(ChainBuilder, negative_reference_channels_are_left_out_of_the_map) {
    dp::ChainSettings s = settings_for(vocabulary::kDevTypeTDC, hit_words());
    s.reference_measurement = true;
    struct Case {
        const char* name;
        dp::ReferenceChannels references;
        std::vector<std::string> events;
    };
    dp::ReferenceChannels some = no_references();
    some[0] = 0;
    some[2] = 0;
    some[1] = -5;
    const Case cases[] = {
        // Channel 0 fills its own entry, channel 2 is measured against it,
        // channel 1 has none.
        {"channels 0 and 2 against channel 0", some, {"ch2 t=50", "ch0 t=100"}},
        {"no reference at all", no_references(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto built = build(s, c.references);
        EXPECT_EQ(built->head->describe(), kSc0 + kRef + kSink);
        built->head->start_measure();
        for (const dp::TdcDataElement& hit : {dp::TdcDataElement{0, 0, 100, 0}, dp::TdcDataElement{0, 2, 150, 0},
                                              dp::TdcDataElement{0, 1, 170, 0}, dp::TdcDataElement{0, 0, 250, 0}})
            built->head->accept_tdc(hit);
        EXPECT_EQ(built->output.events, c.events);
    }
}

// ------------------------------------------------ from the device's settings

class TestCapabilities : public device::Fpga_::CapabilitiesBase {};

class ChainHost : public dp::iProcessingHost {
public:
    ChainHost() { settings = settings_for(vocabulary::kDevTypeTDC, hit_words()); }

    IConfiguration config;
    dp::ChainSettings settings;
    TestCapabilities caps;
    TdcOutput output_;
    NoEom eom;

    const IConfiguration& configuration() const override { return config; }
    int device_type() const override { return settings.device_type; }
    int device_class() const override { return 2; }
    const zk_tdc_format& input_format() const override { return settings.format; }
    bool new_signs() const override { return false; }
    int sd_format() const override { return 1; }
    const vocabulary::iCapabilities& capabilities() const override { return caps; }
    IBytesProducer& producer() override { throw std::logic_error("no stream"); }
    udps::iProcessorDataOutput& output() override { return output_; }
    vocabulary::EOMAcceptor& end_of_measure_acceptor() override { return eom; }
    void report_activation(int) override {}
    void report_activation_failure() override {}
    // Processing one needs no side of the older loops.
    dp::HostInterfaces interfaces() override { return {}; }
    dp::ChainSettings chain_settings() const override { return settings; }
};

struct BulkCase {
    const char* name;
    int debug_level;
    bool save_bulk;
    bool simulation;
    bool bulk_stage;
};

// Bulk saving needs a debug level, the request and a real device.
TEST_F(ChainBuilder, a_bulk_file_is_written_only_when_debugging_a_real_device) {
    const BulkCase cases[] = {
        {"debugging a real device", 1, true, false, true}, {"any debug level", -3, true, false, true},
        {"not asked for", 1, false, false, false},         {"debug level 0", 0, true, false, false},
        {"simulated device", 1, true, true, false},
    };
    for (const BulkCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChainHost host;
        host.settings.bulk = {c.debug_level, c.save_bulk, c.simulation, "bulk.txt"};
        const std::string description = dp::build_processing_chain(host)->describe();
        EXPECT_EQ(description, c.bulk_stage ? kBulk + kSc0 + kSink : kSc0 + kSink);
        EXPECT_EQ(scratch.has("bulk.txt"), c.bulk_stage);
        std::remove("bulk.txt");
    }
}

TEST_F(ChainBuilder, bulk_saving_refuses_what_it_cannot_write) {
    struct Case {
        const char* name;
        uint8_t total_bits;
        const char* file;
        int code;
        const char* message;
    };
    std::filesystem::create_directory("a_folder");
    const Case cases[] = {
        {"no word width", 0, "bulk.txt", -9000, "DLD[4075]: total bits length not 32 or 64 bit"},
        {"16-bit words", 16, "bulk.txt", -9000, "DLD[4075]: total bits length not 32 or 64 bit"},
        {"a file that cannot be opened", 32, "a_folder", -18,
         "dp\\DataElementPacker[179]: cannot open bulk file for writing"},
        {"a folder that does not exist", 32, "missing/bulk.txt", -18,
         "dp\\DataElementPacker[179]: cannot open bulk file for writing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainHost host;
        host.settings.format.total_bits = c.total_bits;
        host.settings.bulk = {1, true, false, c.file};
        try {
            dp::build_processing_chain(host);
            ADD_FAILURE() << "built";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The sixteen TDC:ReferenceChannel keys, read when the chain is built.
TEST_F(ChainBuilder, reference_channels_come_from_the_configuration) {
    ChainHost host;
    host.settings.reference_measurement = true;
    host.config.insert_if_absent("TDC:ReferenceChannel15", "15");
    host.config.insert_if_absent("TDC:ReferenceChannel3", "15");
    const auto chain = dp::build_processing_chain(host);
    chain->start_measure();
    for (const dp::TdcDataElement& hit : {dp::TdcDataElement{0, 15, 1000, 0}, dp::TdcDataElement{0, 3, 1300, 0},
                                          dp::TdcDataElement{0, 4, 1400, 0}, dp::TdcDataElement{0, 15, 2000, 0}})
        chain->accept_tdc(hit);
    EXPECT_EQ(host.output_.events, (std::vector<std::string>{"ch3 t=300", "ch15 t=700"}));
}

// A run of elements handed to the head of a chain reaches the pipes as
// the same elements one call at a time would: every stage that takes runs
// (start counter, quad finder, the position stages, the sink) against its
// element form, with runs of every length around the stages' own buffers
// and signs between the runs.
TEST_F(ChainBuilder, elements_handed_on_in_runs_give_what_one_at_a_time_gives) {
    dp::ChainSettings quads = settings_for(vocabulary::kDevType2DDLD, hit_words());
    quads.window.time_dif1_min = -200;
    quads.window.time_dif1_max = 200;
    quads.window.time_dif2_min = -200;
    quads.window.time_dif2_max = 200;
    quads.window.sum_dif_min = -40;
    quads.window.sum_dif_max = 40;
    quads.positions.x_word_offset = 3;
    quads.transformation.x_stretch = 1.7;
    quads.transformation.y_stretch = 0.6;
    dp::ChainSettings turned = quads;
    turned.transformation.radial_strength = 2;
    turned.transformation.radial_minimum = 50.0;
    turned.transformation.radial_factor = 0.01;
    turned.transformation.rotation_angle = 0.3;
    const struct {
        const char* name;
        dp::ChainSettings settings;
    } chains[] = {{"TDC", settings_for(vocabulary::kDevTypeTDC, hit_words())},
                  {"2DDLD, no corrections", settings_for(vocabulary::kDevType2DDLD, hit_words())},
                  {"2DDLD, stretch", quads},
                  {"2DDLD, radial correction and rotation", turned}};

    // Quads of hits near the top bit of the 27-bit field, some of them out
    // of the windows, with hits on channel 4 (dropped by the quad finder)
    // and repeated hits in between.
    std::vector<dp::TdcDataElement> hits;
    uint32_t state = 12345;
    const auto next = [&state](uint32_t range) {
        state = state * 1103515245u + 12345u;
        return static_cast<int64_t>((state >> 8) % range);
    };
    for (int k = 0; k < 200; ++k) {
        const int64_t base = (int64_t{1} << 26) - 300 + next(600);
        const int64_t x = next(500) - 250;
        const int64_t y = next(500) - 250;
        const int64_t jitter = next(4) == 0 ? next(120) : 0;
        const int64_t times[4] = {base + x, base, base + (x + y) / 2 + jitter, base + (x - y) / 2};
        for (uint32_t channel = 0; channel < 4; ++channel) {
            hits.push_back(dp::TdcDataElement{0, channel, static_cast<uint64_t>(times[channel]), 0});
            if (next(8) == 0) hits.push_back(dp::TdcDataElement{0, static_cast<uint32_t>(next(5)), 77, 0});
        }
    }
    const size_t run_lengths[] = {1, 3, 63, 64, 65, 130, 200};

    for (const auto& c : chains) {
        SCOPED_TRACE(c.name);
        // The transformation fills its dither table from rand().
        std::srand(7);
        const auto one_at_a_time = build(c.settings);
        std::srand(7);
        const auto in_runs = build(c.settings);
        for (auto* built : {one_at_a_time.get(), in_runs.get()}) built->head->start_measure();
        size_t at = 0;
        for (size_t r = 0; at < hits.size(); ++r) {
            const size_t n = std::min(run_lengths[r % std::size(run_lengths)], hits.size() - at);
            for (size_t k = at; k < at + n; ++k) one_at_a_time->head->accept_tdc(hits[k]);
            // The chain may change a run in place.
            std::vector<dp::TdcDataElement> run(hits.begin() + at, hits.begin() + at + n);
            in_runs->head->accept_tdc_run(run.data(), n);
            at += n;
            // A start between runs moves the start counter on.
            for (auto* built : {one_at_a_time.get(), in_runs.get()}) {
                built->head->sign_counter_falling_edge();
                if (r % 2 == 0) built->head->sign_counter_rising_edge();
            }
        }
        for (auto* built : {one_at_a_time.get(), in_runs.get()})
            built->head->end_of_measure(dp::EndOfMeasureValues{{0, 0, 0, 0}});
        EXPECT_GT(one_at_a_time->output.events.size(), 50u);
        EXPECT_EQ(in_runs->output.events, one_at_a_time->output.events);
    }
}

} // namespace
