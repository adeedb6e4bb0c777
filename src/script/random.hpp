#pragma once

// The scripts' random generator (32-bit Mersenne Twister) and the draws built on it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tlm::script {

class MersenneTwister {
public:
    static constexpr size_t kStateWords = 624;

    explicit MersenneTwister(uint32_t seed = 5489u) { reseed(seed); }

    void reseed(uint32_t seed);
    uint32_t next();

    // The whole state, so that saves can carry it: each draw replaces the word at `position`
    // by the next one, so state[position..] then state[..position) are the last 624 words
    // made, oldest first.
    std::array<uint32_t, kStateWords> state{};
    uint32_t position = kStateWords;

private:
    // Makes the next word in place of the one at `position`.
    void twist();
};

// One output as a float in [0, 1]: the output rounded to single precision, times 2^-32.
// The rounding can give exactly 1.
float randomUnit(MersenneTwister& mt);

// A uniform integer from lo to hi inclusive (lo <= hi). No output is taken when lo == hi;
// otherwise outputs masked to the bit width of the range are taken until one fits.
int32_t randomInclusive(MersenneTwister& mt, int32_t lo, int32_t hi);

}  // namespace tlm::script
