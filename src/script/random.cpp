/*
 * Produces the 32-bit Mersenne Twister sequence one word per draw: reseed fills the state from the
 * seed and marks it fully used, and next regenerates only the word at position, advances past it
 * and tempers it.
 */
#include "script/random.hpp"

#include <bit>

namespace tlm::script {

namespace {

constexpr size_t kShift = 397;
constexpr uint32_t kMatrix = 0x9908b0dfu;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7fffffffu;

}  // namespace

void MersenneTwister::reseed(uint32_t seed) {
    state[0] = seed;
    for (uint32_t i = 1; i < kStateWords; ++i)
        state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + i;
    position = kStateWords;
}

void MersenneTwister::twist() {
    const size_t i = position;
    uint32_t y = (state[i] & kUpper) | (state[(i + 1) % kStateWords] & kLower);
    state[i] = state[(i + kShift) % kStateWords] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
}

uint32_t MersenneTwister::next() {
    if (position >= kStateWords) position = 0;
    twist();
    uint32_t y = state[position++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

float randomUnit(MersenneTwister& mt) { return static_cast<float>(mt.next()) * 0x1p-32f; }

int32_t randomInclusive(MersenneTwister& mt, int32_t lo, int32_t hi) {
    if (lo == hi) return lo;
    uint32_t range = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u;
    // A zero range means the 32-bit span wrapped, as for INT32_MIN to INT32_MAX, so any output
    // fits.
    if (range == 0) return static_cast<int32_t>(mt.next());
    // The width is the bits needed for range - 1: for 1..6 the range is 6 and the mask 7, so 6 and
    // 7 are redrawn; a range of 8 also gets mask 7 and never redraws.
    int width = std::bit_width(range) - (std::has_single_bit(range) ? 1 : 0);
    uint32_t mask = width >= 32 ? 0xffffffffu : (1u << width) - 1u;
    uint32_t value;
    do value = mt.next() & mask;
    while (value >= range);
    return static_cast<int32_t>(static_cast<uint32_t>(lo) + value);
}

}  // namespace tlm::script
