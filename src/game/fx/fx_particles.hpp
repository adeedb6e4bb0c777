#pragma once

// One spawned effect element as it moves: particles, tails, emitters, lines, lights,
// cylinders and clouds.

#include "assets/efx.hpp"
#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {

using FxAxes = Axis;

inline constexpr FxAxes kFxIdentityAxes{Vec3{1.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f}, Vec3{0.0f, 0.0f, 1.0f}};

// Where a bolted effect is at one moment.
struct FxTag {
    Vec3 origin{};
    FxAxes axes = kFxIdentityAxes;  // forward first
    bool hasAxes = false;           // false: identity axes, only the origin is known
};

// Fills the tag and returns true, or returns false once the tag is gone.
using FxBolt = std::function<bool(FxTag&)>;

struct FxParticle {
    const assets::EfxElement* element = nullptr;  // kept alive by the system's played effects
    int64_t spawnTime = 0;
    int64_t deathTime = 0;
    Vec3 origin{};
    FxAxes axes = kFxIdentityAxes;
    float randColor = 0.0f;
    float randAlpha = 0.0f;
    float randSize = 0.0f;
    float randSize2 = 0.0f;
    float randLength = 0.0f;
    float randRotationDelta = 0.0f;
    Vec3 randVelocity{};
    Vec3 randVelocity2{};
    float gravity = 0.0f;
    float rotation = 0.0f;
    std::shared_ptr<FxBolt> bolt;
    Vec3 tagOrigin{};
    Vec3 localOrigin{};
    FxTag spawnTag;
    float colorScale = 1.0f;
    float alphaScale = 1.0f;
    float sizeScale = 1.0f;
    float size2Scale = 1.0f;
    float lengthScale = 1.0f;
    float rotationDeltaScale = 1.0f;
    Vec3 velocityScale{1.0f, 1.0f, 1.0f};
    Vec3 velocity2Scale{1.0f, 1.0f, 1.0f};
    int64_t shaderIndex = 0;
    int32_t startFrame = 0;
    float frameRate = 0.0f;  // frames per ms
    int32_t loopMode = 0;
    int32_t loopTimes = 0;
    bool isEmitter = false;
    bool isTail = false;
    Vec3 prevPos{};
    Vec3 tailEnd{};
    bool isLine = false;
    Vec3 origin2{};
    bool isCloud = false;
    Vec3 cloudAxis{1.0f, 0.0f, 0.0f};
    float cloudRotation = 0.0f;
    float cloudRandom = 0.0f;
    int64_t cloudTime = 0;
    std::string modelName;
    Vec3 pos{};  // in the tag's axes when bolted
    Vec3 extraVelocity{};
    Vec3 angles{};
    Vec3 angleDeltas{};
    bool resting = false;
    bool killed = false;
    int64_t simTime = 0;
    float bounce = 0.0f;
    Vec3 boxMin{};
    Vec3 boxMax{};
    std::string impactFxName;
    std::string deathFxName;
    Vec3 emitAnchor{};
    Vec3 emitTagOffset{};
    int64_t emitTime = 0;
    float emitDistance = 0.0f;
    float emitDensity = 0.0f;
    float emitVariance = 0.0f;
    std::string emitFxName;
    // The velocity curves of `element` looked up once at spawn: x, y, z, their rand curves,
    // then the same for the second velocity; valid while `curvesOf` is `element`.
    std::array<const assets::EfxGraph*, 12> velocityCurves{};
    const assets::EfxElement* curvesOf = nullptr;
};

// The element's curve of that name, or null.
const assets::EfxGraph* graph(const assets::EfxElement& element, std::string_view key);
// The keyword's words (lower-case keyword), or an empty list.
const std::vector<std::string>& fxWords(const assets::EfxElement& element, const std::string& key);
// The keyword's numbers, as `EfxElement::numbers` gives them for a lower-case keyword, read
// without copying the words.
std::vector<float> fxNumbers(const assets::EfxElement& element, const std::string& key);
// Keywords read on every play, as indexes into `FxElementValues`.
enum class FxNumberKey {
    count, delay, spawnrange, cullrange, org, radius, height, life, bounce, gravity, min, max, origin2, rotation,
    density, variance, angle, angledelta, spawnfrustumcullradius, sequencestartframemode, sequencefixedframevalue,
    sequenceplayratemode, sequencefixedfpsvalue, sequenceloopmode, sequencelooptimes, nonuniformscale, uselength,
    size
};
enum class FxWordKey { playfx, deathfx, impactfx, shaders, models, emitfx, size };
enum class FxCurveKey {
    rgb, rgbrand, alpha, alpharand, size, sizerand, size2, size2rand, rotationdelta, rotationdeltarand, length,
    lengthrand, count
};

// An element's keyword numbers, word lists and curves looked up once; the pointers point into
// `owner`, so the record is used only while it belongs to that element.
struct FxElementValues {
    const assets::EfxElement* owner = nullptr;
    std::array<std::vector<float>, static_cast<size_t>(FxNumberKey::size)> numbers;
    std::array<const std::vector<std::string>*, static_cast<size_t>(FxWordKey::size)> words{};
    std::array<const assets::EfxGraph*, static_cast<size_t>(FxCurveKey::count)> curves{};
    std::array<const assets::EfxGraph*, 12> velocityCurves{};  // as `FxParticle::velocityCurves`

    const std::vector<float>& of(FxNumberKey key) const { return numbers[static_cast<size_t>(key)]; }
    const std::vector<std::string>& of(FxWordKey key) const { return *words[static_cast<size_t>(key)]; }
    const assets::EfxGraph* of(FxCurveKey key) const { return curves[static_cast<size_t>(key)]; }
};

// The element's record, built on first use and cached in `EfxElement::playCache`.
const FxElementValues& fxValuesOf(const assets::EfxElement& element);
// The value truncated to an int32_t and held to its range; 0 when it is not finite.
int32_t fxToInt32(double value);
// v in the tag's axes.
Vec3 dirToTagSpace(const FxTag& tag, const Vec3& v);
// x·axes[0] + y·axes[1] + z·axes[2] for v = (x, y, z).
Vec3 alongAxes(const FxAxes& axes, const Vec3& v);
// A point in the tag's axes put back into the world.
Vec3 fromTagSpace(const FxTag& tag, const Vec3& local);

}  // namespace tlm::game
