#pragma once

// Effect definition files: elements with keyword words, list blocks and curves over the
// element's life. Only flag names and curves get meaning here; the effect system reads
// every other keyword through `list` and `numbers`.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::assets {

// The element flag bits, as `EfxElement::flagBits` gives them.
struct EfxFlag {
    static constexpr uint32_t depthHack = 0x1;
    static constexpr uint32_t relative = 0x2;
    static constexpr uint32_t setShaderTime = 0x4;
    static constexpr uint32_t useModel = 0x10;
    static constexpr uint32_t usePhysics = 0x20;
    static constexpr uint32_t useBBox = 0x40;
    static constexpr uint32_t useAlpha = 0x80;
    static constexpr uint32_t emitFx = 0x100;
    static constexpr uint32_t deathFx = 0x200;
    static constexpr uint32_t impactKills = 0x400;
    static constexpr uint32_t impactFx = 0x800;
    static constexpr uint32_t blocksSight = 0x1000;
    static constexpr uint32_t useRandomColors = 0x2000;
    static constexpr uint32_t useRandomAlpha = 0x4000;
    static constexpr uint32_t useRandomSize = 0x8000;
    static constexpr uint32_t useRandomSize2 = 0x10000;
    static constexpr uint32_t useRandomLength = 0x20000;
    static constexpr uint32_t useRandomRotationDelta = 0x40000;
    static constexpr uint32_t useRandomVelocity = 0x80000;
    static constexpr uint32_t useRandomVelocity2 = 0x100000;
    static constexpr uint32_t absoluteVel = 0x200000;
    static constexpr uint32_t absoluteVel2 = 0x400000;
    static constexpr uint32_t affectedByWind = 0x800000;
    static constexpr uint32_t disableFarPlaneCulling = 0x2000000;
};

// The spawn flag bits, as `EfxElement::spawnFlagBits` gives them.
struct EfxSpawnFlag {
    static constexpr uint32_t orgOnSphere = 0x1;
    static constexpr uint32_t axisFromSphere = 0x2;
    static constexpr uint32_t orgOnCylinder = 0x4;
    static constexpr uint32_t org2fromTrace = 0x8;
    static constexpr uint32_t traceImpactFx = 0x10;
    static constexpr uint32_t org2isOffset = 0x20;
    static constexpr uint32_t cheapOrgCalc = 0x40;
    static constexpr uint32_t cheapOrg2Calc = 0x80;
    static constexpr uint32_t randrotaroundfwd = 0x100;
    static constexpr uint32_t evenDistribution = 0x200;
    static constexpr uint32_t frustumCull = 0x400;
};

// A piecewise-linear curve over the element's life (time 0 to 1).
struct EfxGraph {
    int32_t columns = 1;                 // values per row: 3 for "rgb" and "rgbrand"
    std::vector<std::vector<float>> rows; // time, then `columns` values
    std::array<float, 2> scale{1.0f, 1.0f};

    float sample(float time, int column) const;
    // Area under the column from the first row's time up to `time`.
    float integral(float time, int column) const;
};

struct EfxElement {
    std::string type;
    std::string name;
    std::map<std::string, std::vector<std::string>> keywords;  // lower-case keyword
    std::map<std::string, EfxGraph> graphs;                    // lower-case curve name
    mutable int64_t flagBitsCache = -1;
    mutable int64_t spawnFlagBitsCache = -1;
    // Values a player works out once per element and keeps here (its own record type).
    mutable std::shared_ptr<const void> playCache;

    std::vector<std::string> list(std::string_view keyword) const;
    // The words of `list`, each read as a decimal number (0 when it is none).
    std::vector<float> numbers(std::string_view keyword) const;
    // Computed on first use and cached in the element.
    uint32_t flagBits() const;
    uint32_t spawnFlagBits() const;
};

struct EfxEffect {
    std::vector<EfxElement> elements;
};

// Throws std::runtime_error ("efx: ...") on a malformed text.
EfxEffect parseEfx(std::string_view text);

// A word read as a decimal number, 0 when it does not start with one.
float efxNumber(std::string_view word);

}  // namespace tlm::assets
