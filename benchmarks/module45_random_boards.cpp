// The long run of the random-board check: boards drawn at random from the
// emulator's switches (tags, ids, repeating data, late datagrams, loss,
// replays of its own packets, empty FIFOs), each read through read_data
// judged by the board's own record of what it sent for it. Prints each
// board that had a wrong read with its seed, and the totals.
//
// Not a test: run it by hand.
//   module45_random_boards [boards, default 200] [seed, default from the clock]

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "modules/module45/emulator/BoardKinds.h"
#include "zkModule/FpgaIface.h"

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const unsigned seed = argc > 2
                              ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                              : static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    void* library = dlopen(ZK_MODULE45_PATH, RTLD_NOW | RTLD_LOCAL);
    const auto entry = library ? reinterpret_cast<ModuleEntry1Function>(dlsym(library, "module_entry1")) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "cannot load %s\n", ZK_MODULE45_PATH);
        return 2;
    }
    const FpgaIface1& module = *entry();
    std::printf("seed %u, %d boards\n", seed, count);
    std::mt19937 random(seed);
    board45::Tally total;
    int bad = 0;
    for (int i = 0; i < count; ++i) {
        const board45::BoardKind kind = board45::random_kind(random);
        const unsigned board_seed = seed + static_cast<unsigned>(i);
        board45::Detector detector(board45::Ipv4{{127, 0, 0, 2}}, kind.boards);
        void* device = nullptr;
        const std::string init = "127.0.0.2/" + std::to_string(kind.boards) + ":HOSTIP=127.0.0.1";
        if (module.create(init.c_str(), &device) != 0) {
            std::fprintf(stderr, "create failed\n");
            return 2;
        }
        const auto tally = board45::run_reads(
            kind, detector, [&](void* buffer, unsigned size) { return module.read_data(device, buffer, size); },
            board_seed, std::chrono::milliseconds(2));
        module.destroy(device);
        total.intact += tally.intact;
        total.refused += tally.refused;
        total.wrong += tally.wrong;
        total.time += tally.time;
        if (tally.wrong != 0) {
            ++bad;
            std::printf("WRONG: board %d, seed %u: %s: %s\n", i, board_seed, kind.name.c_str(),
                        tally.first_wrong.c_str());
        }
    }
    std::printf("reads intact %d, refused %d, wrong %d; boards with a wrong read %d; %.1f s of reads\n", total.intact,
                total.refused, total.wrong, bad, std::chrono::duration<double>(total.time).count());
    return total.wrong == 0 ? 0 : 1;
}
