// The simulated device's word file against the word width the configuration
// gives the stream: a file of the other width is refused at the open, with
// a message that names the file and both widths, instead of being replayed
// as halves of words (or pairs of words as one).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/ChildProcess.h"
#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

constexpr int kWidthRefused = -18;

// One measurement of two hits in each width.
const std::string k32BitFile = "FFFFFFFC\n00000100\n10000100\nFFFFFFF0\n";
const std::string k64BitFile = "FFFFFFFFFFFFFFFC\n0000000000000100\n0000000010000100\nFFFFFFFFFFFFFFF0\n";

struct FileWidthCase {
    const char* name;
    const std::string* words;
    std::string extra; // ini lines after [control]
    const char* det_type;
    // 0: the device opens; else the widths the refusal names.
    unsigned file_bits;
    unsigned configured_bits;
};

TEST(WordFileWidth, a_file_of_the_other_width_is_refused_at_the_open_and_matching_widths_open) {
    const FileWidthCase cases[] = {
        {"32-bit file, TDC:TimeTag asks for 64-bit words", &k32BitFile, "[TDC]\nTimeTag=1\n", "TDC", 32, 64},
        {"32-bit file, TDC:TimeTag with 4-byte words still asks for 64-bit words", &k32BitFile,
         "[TDC]\nTimeTag=1\nnBytes=4\n", "TDC", 32, 64},
        {"64-bit file, the default 32-bit words", &k64BitFile, "", "TDC", 64, 32},
        {"64-bit file, a delay line with 4-byte words", &k64BitFile, "[TDC]\nnBytes=4\n", "2DDLD", 64, 32},
        {"32-bit file, default words", &k32BitFile, "", "TDC", 0, 0},
        {"64-bit file, TDC:TimeTag", &k64BitFile, "[TDC]\nTimeTag=1\n", "TDC", 0, 0},
        // A delay line's 8-byte words are 64 bits wide on firmware with
        // 32-bit registers (a 64-bit file's) and 32 bits wide on firmware
        // with 16-bit registers (a 32-bit file's).
        {"64-bit file, a delay line with 8-byte words", &k64BitFile, "[TDC]\nnBytes=8\n", "2DDLD", 0, 0},
        {"32-bit file, a delay line with 8-byte words", &k32BitFile, "[TDC]\nnBytes=8\n", "2DDLD", 0, 0},
    };
    for (const FileWidthCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedDeviceFiles files;
        files.write("sim.txt", *c.words);
        const std::string ini = files.ini("Log1Level=ERROR\n" + c.extra, c.det_type);
        // The logger's level is fixed by a process's first message: each
        // open runs in a fresh process, which makes its files afresh and
        // tells which word file it named.
        const std::string out = stderr_of_child([&] {
            std::fprintf(stderr, "<%s>\n", files.path("sim.txt").c_str());
            const int handle = zk_tdc_init_inifile(ini.c_str());
            std::fprintf(stderr, "result %d\n", handle);
            if (handle >= 0) zk_tdc_deinit2(handle);
        });
        // No fatal checks: the fresh process runs this loop up to its own
        // case, and the cases before it get an empty text there.
        const size_t result = out.find("result ");
        EXPECT_NE(result, std::string::npos) << out;
        if (result == std::string::npos) continue;
        const int code = std::atoi(out.c_str() + result + 7);
        const size_t error_line = out.find("(EE): ");
        if (c.file_bits == 0) {
            EXPECT_GE(code, 0) << out;
            EXPECT_EQ(error_line, std::string::npos) << out;
            continue;
        }
        EXPECT_EQ(code, kWidthRefused) << out;
        EXPECT_NE(error_line, std::string::npos) << out;
        if (error_line == std::string::npos) continue;
        const size_t named = out.find('<');
        const std::string path = out.substr(named + 1, out.find(">\n", named) - named - 1);
        const std::string message = out.substr(error_line, out.find('\n', error_line) - error_line);
        EXPECT_NE(message.find(path + " holds " + std::to_string(c.file_bits) + "-bit words"), std::string::npos)
            << message;
        EXPECT_NE(message.find("the configuration asks for " + std::to_string(c.configured_bits) + "-bit words"),
                  std::string::npos)
            << message;
    }
}

} // namespace
