/*
 * Reads per-weapon accuracy graphs through the world's virtual file system and turns them into AI
 * hit chances and aim points. accuracyGraph looks up the graph name in the weapon definition,
 * builds a path and checks the world's combat cache. On a cache miss, readGraph reads the file and
 * parseAccuracyGraph splits it with Tokens and readNumber into fraction/accuracy pairs.
 * evalAccuracyGraph interpolates those pairs by distance and aiHitChance scales and clamps the
 * result. The vector helpers build a shooter's up and side axes and offset the target along them
 * to choose where a shot lands.
 */
#include "game/combat/accuracy.hpp"

#include "fs/vfs.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace tlm::game {

namespace {

// Whitespace-separated tokens of a text; an empty token once they run out.
class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}

    // Skips leading spaces, then takes the run of non-space characters. At the end of the text
    // start equals the size, so the result is an empty view and at_ never passes the size.
    std::string_view next() {
        while (at_ < text_.size() && util::isAsciiSpace(text_[at_])) ++at_;
        const size_t start = at_;
        while (at_ < text_.size() && !util::isAsciiSpace(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }

private:
    std::string_view text_;
    size_t at_ = 0;
};

// The whole token as a number; a leading '+' is allowed.
template <typename T>
bool readNumber(std::string_view token, T& value) {
    // std::from_chars rejects a leading '+', so it is stripped here; "+-5" is refused so that a
    // sign is never accepted twice.
    const bool plus = !token.empty() && token[0] == '+';
    if (plus) token.remove_prefix(1);
    if (token.empty() || (plus && token[0] == '-')) return false;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    // The whole token must be consumed, so "1.5x" fails even though "1.5" parses.
    return result.ec == std::errc() && result.ptr == token.data() + token.size();
}

// Floating from_chars also accepts "inf" and "nan"; the finiteness test refuses them.
bool readReal(std::string_view token, float& value) { return readNumber(token, value) && std::isfinite(value); }

std::optional<AccuracyGraph> readGraph(const World& world, const std::string& name, const std::string& path) {
    // Names that fail isPlainFileName are refused before anything is read.
    if (!isPlainFileName(name)) return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes;
    try {
        bytes = world.vfs.read(path);
    } catch (const std::runtime_error&) {
        return std::nullopt;  // unreadable: as missing
    }
    AccuracyGraph graph;
    // Both a read that yields no bytes and text that does not parse count as no graph.
    if (!bytes || !parseAccuracyGraph({reinterpret_cast<const char*>(bytes->data()), bytes->size()}, graph))
        return std::nullopt;
    return graph;
}

}  // namespace

const AccuracyGraph* accuracyGraph(World& world, std::string_view weaponName, bool vsPlayer) {
    const std::shared_ptr<const WeaponDef>& def = weapon(world, weaponName);
    if (!def) return nullptr;
    // Against players and against AI, the definition names different keys, and the graphs sit in
    // different folders; an absent or empty value means no graph.
    auto key = def->find(std::string_view(vsPlayer ? "aivsplayeraccuracygraph" : "aivsaiaccuracygraph"));
    if (key == def->end() || key->second.empty()) return nullptr;
    const std::string& name = key->second;
    std::string path = std::string("accuracy/") + (vsPlayer ? "aivsplayer/" : "aivsai/") + name;
    auto& cache = world.combat.accuracyGraphs;
    auto it = cache.find(path);
    if (it == cache.end()) {
        std::optional<AccuracyGraph> graph = readGraph(world, name, path);
        // The result is cached even when it is nullopt, so a missing or bad file is read only once
        // per world and later calls return null from the cache.
        it = cache.emplace(std::move(path), std::move(graph)).first;
    }
    return it->second ? &*it->second : nullptr;
}

bool parseAccuracyGraph(std::string_view text, AccuracyGraph& graph) {
    // Cleared first so that every failure path leaves the graph empty.
    graph.points.clear();
    Tokens tokens(text);
    int64_t count = 0;
    // The header token must match exactly and the count must be a whole non-negative integer;
    // "WEAPONACCUFILE 2" followed by only one pair fails, because the missing token is empty and
    // readReal refuses it.
    if (tokens.next() != "WEAPONACCUFILE" || !readNumber(tokens.next(), count) || count < 0) return false;
    // The count reserves nothing: the pairs are taken as they come.
    for (int64_t i = 0; i < count; ++i) {
        AccuracyPoint point;
        if (!readReal(tokens.next(), point.fraction) || !readReal(tokens.next(), point.accuracy)) {
            graph.points.clear();
            return false;
        }
        graph.points.push_back(point);
    }
    return true;
}

float evalAccuracyGraph(const AccuracyGraph& graph, float distance) {
    const std::vector<AccuracyPoint>& points = graph.points;
    // One point cannot form a segment, so fewer than two points gives the same -1 as a distance
    // past the graph.
    if (points.size() < 2) return -1.0f;
    // The scale maps a distance of 4000 to fraction 1; for example, distance 1000 gives x = 0.25.
    // Anything farther clamps to 1.
    float x = distance * 0.00025f;
    if (x > 1.0f) x = 1.0f;
    for (size_t i = 1; i < points.size(); ++i) {
        const AccuracyPoint& end = points[i];
        // The negated test also skips NaN fractions. A NaN distance matches no point and falls
        // through to -1.
        if (!(end.fraction >= x)) continue;
        const AccuracyPoint& start = points[i - 1];
        if (end.fraction == start.fraction) return end.accuracy;  // no width to divide by
        // The first point with fraction 0.2 and accuracy 0.9 and the second with 0.6 and 0.5, at x
        // 0.3, give t 0.25 and accuracy 0.8. If x lies below the first fraction, t is negative and
        // the line is extrapolated.
        const float t = (x - start.fraction) / (end.fraction - start.fraction);
        return start.accuracy + (end.accuracy - start.accuracy) * t;
    }
    return -1.0f;
}

float aiHitChance(const AccuracyGraph& graph, float distance, float accuracy, float factor) {
    // With factor 1, accuracy 0.8 and a graph value of 0.5, the chance is 0.4.
    const float chance = factor * (accuracy * evalAccuracyGraph(graph, distance));
    // The -1 that the graph returns when it cannot answer makes the product negative when factor ×
    // accuracy is positive, so it lands here as 0.
    if (!(chance > 0.0f)) return 0.0f;  // NaN too
    return chance > 1.0f ? 1.0f : chance;
}

Vec3 aiShooterUp(float pitch, float yaw) {
    const float p = pitch * kDegToRad, y = yaw * kDegToRad;
    // Pitch 0 gives (0, 0, 1) for any yaw; pitch 90 with yaw 0 tilts the axis to (1, 0, 0).
    return {std::sin(p) * std::cos(y), std::sin(p) * std::sin(y), std::cos(p)};
}

Vec3 aiSideAxis(const Vec3& dir, const Vec3& up) {
    const Vec3 side = cross(dir, up);
    const float len = length(side);
    // The negated comparison sends both near-zero and NaN lengths to the zero vector instead of
    // dividing by them.
    if (!(len >= 0.000001f)) return {0.0f, 0.0f, 0.0f};
    return scale(side, 1.0f / len);
}

Vec3 aiHitPoint(const Vec3& target, const Vec3& side, const Vec3& up, bool isPlayer, float chance, float r1,
                float r2) {
    // For a player, the side spread is ±8 and the height runs from +10 at r2 0 down to -34 at r2
    // 1.
    float width = 8.0f, height = 10.0f - 44.0f * r2;
    if (!isPlayer) {
        // At chance 1 the half-width is 1.5; at chance 0 it is 15.
        width = 15.0f * (0.1f + 0.9f * (1.0f - chance));
        // At r2 1, chance 1 gives -16 and chance 0 gives -38, so a poor chance also spreads the
        // shot lower.
        height = 6.0f - 22.0f * r2 * (2.0f - chance);
    }
    // (2·r1 − 1) maps r1 in [0, 1] onto [−width, width] along the side axis.
    return add(add(target, scale(side, (2.0f * r1 - 1.0f) * width)), scale(up, height));
}

Vec3 aiMissPoint(const Vec3& target, const Vec3& dir, const Vec3& side, const Vec3& up, bool isPlayer, float r1,
                 float r2, float r3) {
    // Moving back 16 units along dir keeps the aim point off the target itself.
    const Vec3 base = sub(target, scale(dir, 16.0f));
    // r1 only picks the side; an r1 of exactly 0.5 goes to the negative side.
    const float sign = r1 > 0.5f ? 1.0f : -1.0f;
    // For a player, the side distance runs from 8 at r2 0 to 16 at r2 1, with the same height
    // range as a hit.
    if (isPlayer) return add(add(base, scale(side, (r2 + 1.0f) * 8.0f * sign)), scale(up, 10.0f - 44.0f * r3));
    // For other targets, the side distance is fixed and r2 spreads the height over ±12.
    return add(add(base, scale(side, kAiMissSideOffset * sign)), scale(up, (2.0f * r2 - 1.0f) * 12.0f));
}

}  // namespace tlm::game
