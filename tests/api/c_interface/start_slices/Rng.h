#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace start_slices {

// A small random source whose numbers depend on the seed alone (splitmix64),
// the same with every compiler and standard library, so that a printed seed
// replays its case anywhere.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // 0 .. n - 1; 0 when n is 0.
    uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
    // lo .. hi, both included.
    uint64_t between(uint64_t lo, uint64_t hi) { return lo + below(hi - lo + 1); }
    bool chance(unsigned percent) { return below(100) < percent; }

    // An index into `weights`, each chosen in proportion to its weight.
    size_t weighted(const std::vector<unsigned>& weights) {
        uint64_t total = 0;
        for (unsigned w : weights) total += w;
        uint64_t pick = below(total);
        for (size_t k = 0; k < weights.size(); ++k) {
            if (pick < weights[k]) return k;
            pick -= weights[k];
        }
        return weights.size() - 1;
    }

private:
    uint64_t state_;
};

// The seed of case `index` of a run started with `seed`.
inline uint64_t case_seed(uint64_t seed, uint64_t index) {
    return Rng(seed ^ (index * 0xD1B54A32D192ED03ull)).next();
}

} // namespace start_slices
