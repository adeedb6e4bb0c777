#pragma once

// The older form of an effect curve: start and end value ranges, two parameters and shape
// words, turned into an ordinary curve once its element is complete.

#include "assets/efx.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tlm::assets {

struct EfxLegacyChannel {
    static constexpr uint32_t kLinear = 0x1;
    static constexpr uint32_t kRandom = 0x2;
    static constexpr uint32_t kNonlinear = 0x4;
    static constexpr uint32_t kWave = 0x8;
    static constexpr uint32_t kClamp = 0xC;

    std::string name;
    std::array<std::pair<float, float>, 3> start{{{1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}}};
    std::array<std::pair<float, float>, 3> end{{{1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}}};
    std::array<float, 2> parameters{1.0f, 1.0f};
    uint32_t shapeFlags = 0;
};

// Applies one curve block line ("start", "end", "parms", "flags" and their short forms) to
// the channel. `words` follow the keyword. Returns true when the line marks the block as
// legacy; other keywords return false and change nothing.
bool readLegacyLine(EfxLegacyChannel& channel, std::string_view keyword, const std::vector<std::string>& words);

// Turns the element's legacy channels, in order, into its curves of the same names.
void applyLegacyChannels(EfxElement& element, const std::vector<EfxLegacyChannel>& channels);

// The one effect generator state shared with the client's effect system.
uint32_t* fxGeneratorSeed();
// Advances the generator and gives a number from 0 to 32767.
uint32_t fxGeneratorDraw();

}  // namespace tlm::assets
