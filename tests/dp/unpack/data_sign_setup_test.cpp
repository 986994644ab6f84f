/*
 * Asks make_data_sign_acceptor for acceptors over many combinations of word size, device type and
 * SD settings and turns each outcome into a string. Acceptance, the type of a refusal and its
 * message can thus be compared in one table. Because the InitError text is the same for different
 * reasons, a second group of checks reads the log lines from a child process to tell those reasons
 * apart.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "core/Log1.h"
#include "core/errors.h"
#include "device/DeviceParams.h"
#include "dp/InitError.h"
#include "dp/unpack/FpgaStreamUnpacker.h"
#include "dp/unpack/RecordingChain.h"
#include "dp/unpack/StreamRunner.h"
#include "support/ChildProcess.h"

// Which input formats and device settings get a data-sign acceptor, and how
// the others are refused: a set-up this processing cannot serve with
// dp::InitError (the thread then falls back to an older loop), an SD layout
// that no device has with error::NotImplemented.
namespace {

// The time width selects the kind of data word: 0 makes the set-up one for SD words, and a
// positive width such as 27 one for RD words. The channel takes the five bits from 27 up, directly
// above a 27-bit time.
dp::DataSignSetup setup(unsigned bits, int device_type, uint8_t time_width, int sd_type, int sd_format) {
    zk_tdc_format format{};
    format.total_bits = static_cast<uint8_t>(bits);
    format.channel_offset = 27;
    format.channel_length = 5;
    format.time_data_length = time_width;
    return dp::DataSignSetup{format, device_type, sd_type, sd_format};
}

// Handles the two refusal types by name. An exception of another type passes through and fails the
// test that called this.
template <class W>
std::string outcome_of(const dp::DataSignSetup& setup) {
    try {
        auto acceptor = dp::make_data_sign_acceptor<W>(setup);
        return acceptor ? "accepted" : "null";
    } catch (const dp::InitError& e) {
        return std::string("InitError: ") + e.what();
    } catch (const error::NotImplemented& e) {
        return "NotImplemented " + std::to_string(e.code()) + ": " + e.what();
    }
}

// Chooses the word type from the format, so that the template argument and total_bits agree. The
// calls in the body name W explicitly and therefore reach the template above, not this overload.
std::string outcome_of(const dp::DataSignSetup& setup) {
    return setup.input.total_bits == 64 ? outcome_of<uint64_t>(setup) : outcome_of<uint32_t>(setup);
}

// The trailing newline belongs to the exception's own text.
constexpr const char* kInitError = "InitError: dp::InitError with unknown reason\n";

TEST(DataSignSetup, refusals_name_their_reason) {
    struct Case {
        const char* name;
        dp::DataSignSetup setup;
        std::string expected;
    };
    // The rows also fix which check wins when two settings are wrong. SD type 2 with format 9
    // gives InitError, not the format's NotImplemented, and Secunda in 64-bit words is refused for
    // the word size even with format 9. The number in brackets differs by layout, 46 and 89 for
    // Prima in 32 and 64 bits, 136 and 144 for Secunda, so a message shows which branch refused.
    const std::vector<Case> cases = {
        {"SD words of a FLIM device, 32", setup(32, vocabulary::kDevTypeFLIM, 0, dp::kSdTypePrima, 1), kInitError},
        {"SD words of a FLIM device, 64", setup(64, vocabulary::kDevTypeFLIM, 0, dp::kSdTypePrima, 1), kInitError},
        {"FLIM is refused before the SD type is looked at", setup(32, vocabulary::kDevTypeFLIM, 0, 7, 1), kInitError},
        {"SD type 2, 32", setup(32, vocabulary::kDevType2DDLD, 0, 2, 1), kInitError},
        {"SD type -1, 64", setup(64, vocabulary::kDevType2DDLD, 0, -1, 1), kInitError},
        {"the SD type is looked at before the SD format", setup(32, vocabulary::kDevType2DDLD, 0, 2, 9), kInitError},
        {"Prima, SD format 4, 32", setup(32, vocabulary::kDevType2DDLD, 0, dp::kSdTypePrima, 4),
         "NotImplemented -9000: dp\\FpgaStreamUnpacker[46]: sd format is not supported"},
        {"Prima, SD format -1, 32", setup(32, vocabulary::kDevType2DDLD, 0, dp::kSdTypePrima, -1),
         "NotImplemented -9000: dp\\FpgaStreamUnpacker[46]: sd format is not supported"},
        {"Prima, SD format 4, 64", setup(64, vocabulary::kDevType2DDLD, 0, dp::kSdTypePrima, 4),
         "NotImplemented -9000: dp\\FpgaStreamUnpacker[89]: sd format is not supported"},
        {"Secunda, SD format 4, 32", setup(32, vocabulary::kDevType2DDLD, 0, dp::kSdTypeSecunda, 4),
         "NotImplemented -9000: dp\\FpgaStreamUnpacker[136]: sd format is not supported"},
        {"Secunda in 64-bit words", setup(64, vocabulary::kDevType2DDLD, 0, dp::kSdTypeSecunda, 1),
         "NotImplemented -9000: dp\\FpgaStreamUnpacker[144]: No device supports sd secunda in 64 bit mode"},
        {"Secunda in 64-bit words with an unknown SD format",
         setup(64, vocabulary::kDevType2DDLD, 0, dp::kSdTypeSecunda, 9),
         "NotImplemented -9000: dp\\FpgaStreamUnpacker[144]: No device supports sd secunda in 64 bit mode"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome_of(c.setup), c.expected) << c.name;
}

TEST(DataSignSetup, rd_words_need_neither_sd_type_nor_sd_format) {
    // A time width of 27 makes these RD set-ups, for which SD values such as 7, 9 or -1 must not
    // matter. The FLIM device, refused for SD words, is accepted here too.
    const std::vector<dp::DataSignSetup> setups = {
        setup(32, vocabulary::kDevTypeFLIM, 27, dp::kSdTypePrima, 1),
        setup(64, vocabulary::kDevTypeFLIM, 27, dp::kSdTypeSecunda, 1),
        setup(32, vocabulary::kDevType2DDLD, 27, 7, 9),
        setup(64, vocabulary::kDevTypeTDC, 27, -1, -1),
    };
    for (const dp::DataSignSetup& s : setups) {
        // total_bits is assigned from a uint8_t, which a stream would print as a character, hence
        // the cast to int.
        SCOPED_TRACE(static_cast<int>(s.input.total_bits));
        EXPECT_EQ(outcome_of(s), "accepted");
    }
    RecordingChain chain;
    auto flim = dp::make_data_sign_acceptor<uint32_t>(setup(32, vocabulary::kDevTypeFLIM, 27, 5, 5));
    // An accepted set-up must also decode: 0x28000010 is 5 << 27 plus 16, so channel 5 and time
    // 16.
    flim->accept(0x28000010, chain);
    EXPECT_EQ(chain.calls, std::vector<std::string>{rec::tdc(0, 5, 16, 0)});
}

TEST(DataSignSetup, every_sd_layout_that_devices_have_is_accepted) {
    // Formats 0 to 3 are the accepted range; -1 and 4 are refused above. Secunda appears with
    // 32-bit words alone, since its 64-bit form is refused whatever the format.
    for (int format = 0; format < 4; ++format) {
        SCOPED_TRACE(format);
        EXPECT_EQ(outcome_of(setup(32, vocabulary::kDevType2DDLD, 0, dp::kSdTypePrima, format)), "accepted");
        EXPECT_EQ(outcome_of(setup(64, vocabulary::kDevType8SDLD, 0, dp::kSdTypePrima, format)), "accepted");
        EXPECT_EQ(outcome_of(setup(32, vocabulary::kDevType4QDLD, 0, dp::kSdTypeSecunda, format)), "accepted");
    }
}

// The log level is fixed once per process, so the log lines are read from a
// fresh process at info level.
std::string log_of(const dp::DataSignSetup& setup) {
    // The child sets the level before the factory runs, since the first lines to be caught come
    // from there. It then prints the text of a caught exception, so the result is the log lines
    // followed by the message, in that order.
    return stderr_of_child([&] {
        log1_levels(Log1::kInfo);
        try {
            if (setup.input.total_bits == 64) {
                dp::make_data_sign_acceptor<uint64_t>(setup);
            } else {
                dp::make_data_sign_acceptor<uint32_t>(setup);
            }
        } catch (const std::exception& e) {
            // fputs adds no newline, so the captured text ends exactly as the exception's message
            // does: with a newline for InitError, without one for NotImplemented.
            std::fputs(e.what(), stderr);
        }
    });
}

TEST(DataSignSetup, refusals_by_init_error_say_why_at_info_level) {
    EXPECT_EQ(log_of(setup(32, vocabulary::kDevTypeFLIM, 0, dp::kSdTypePrima, 1)),
              "(II): flim is unimplemented, failure\ndp::InitError with unknown reason\n");
    EXPECT_EQ(log_of(setup(64, vocabulary::kDevType2DDLD, 0, 3, 1)),
              "(II): unsupported sd type, failure\ndp::InitError with unknown reason\n");
    // Layouts that no device has leave the logging to the caller.
    EXPECT_EQ(log_of(setup(32, vocabulary::kDevType2DDLD, 0, dp::kSdTypePrima, 4)),
              "dp\\FpgaStreamUnpacker[46]: sd format is not supported");
}

} // namespace
