// The long run of the simulated device's iteration-count property (the
// device tests run a short one): random word files read in random block
// sizes, each start checked against a word-by-word model of firmware
// counting. A failure prints its seed and case and writes the case's word
// file to the working folder.
//
//   sim_count_property_run [cases, default 100000] [seed, default from the clock]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "device/sim/IterationCountModel.h"

int main(int argc, char** argv) {
    const long cases = argc > 1 ? std::atol(argv[1]) : 100000;
    const unsigned long seed =
        argc > 2 ? std::strtoul(argv[2], nullptr, 10)
                 : static_cast<unsigned long>(std::chrono::system_clock::now().time_since_epoch().count());
    constexpr size_t kMost = 4096;
    std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
    for (long k = 0; k < cases; ++k) {
        const iteration_count_model::Case c = iteration_count_model::random_case(rng);
        if (iteration_count_model::delivered(c, kMost) == iteration_count_model::expected(c, kMost)) continue;
        const std::string name = "sim_count_failure_" + std::to_string(seed) + "_" + std::to_string(k) + ".txt";
        std::ofstream(name) << c.file.text();
        std::printf("seed %lu, case %ld: %u iterations; word file written to %s\n", seed, k, c.iterations,
                    name.c_str());
        return 1;
    }
    std::printf("seed %lu: %ld cases, no violation\n", seed, cases);
    return 0;
}
