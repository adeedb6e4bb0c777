#pragma once

// How well AI soldiers and bots shoot: accuracy graphs by distance, the hit chance, and the
// points they aim at for a hit or a miss.

#include "game/combat/combat_state.hpp"
#include "game/math.hpp"

#include <string_view>

namespace tlm::game {

class World;

// The graph that the weapon's "aivsplayeraccuracygraph" (against players) or
// "aivsaiaccuracygraph" names under "accuracy/aivsplayer/" or "accuracy/aivsai/". Null
// without a definition, a value, a file or a valid text; each file is read once per world,
// failures too. The pointer stays valid for the world's life.
const AccuracyGraph* accuracyGraph(World& world, std::string_view weapon, bool vsPlayer);

// Accuracy graph text, whitespace-separated: "WEAPONACCUFILE", a count n of at least 0, then
// n pairs of distance fraction and accuracy; the rest is ignored. Each number is one whole
// token and finite. False, with no points, when anything of that is missing or wrong.
bool parseAccuracyGraph(std::string_view text, AccuracyGraph& graph);

// The accuracy at the distance, along the first segment whose end reaches the distance
// fraction (clamped to 1 above, extrapolated below the first point); a segment of two equal
// fractions gives its end's accuracy. -1 with fewer than two points or beyond the last.
float evalAccuracyGraph(const AccuracyGraph& graph, float distance);

// factor × accuracy × the graph's accuracy, in [0, 1]; 0 where the graph cannot answer.
float aiHitChance(const AccuracyGraph& graph, float distance, float accuracy, float factor);

// The up axis of a view at the pitch and yaw (degrees) without roll.
Vec3 aiShooterUp(float pitch, float yaw);
// The unit side axis dir × up (right of a shooter looking along dir); zero when dir and up
// are parallel.
Vec3 aiSideAxis(const Vec3& dir, const Vec3& up);

// Where to aim for a hit: beside and below the target point, spread by the random fractions
// r1 (side) and r2 (height); for a target other than a player the better the chance, the
// tighter the spread.
Vec3 aiHitPoint(const Vec3& target, const Vec3& side, const Vec3& up, bool isPlayer, float chance, float r1,
                float r2);
// Where to aim for a miss: 16 units in front of the target, to the side that r1 picks (r2
// how far for a player), r3 (player) or r2 (other targets) the height.
Vec3 aiMissPoint(const Vec3& target, const Vec3& dir, const Vec3& side, const Vec3& up, bool isPlayer, float r1,
                 float r2, float r3);

// A miss beside a target that is no player lands this far to the side: the float nearest √1350.
inline constexpr float kAiMissSideOffset = 36.742348f;

}  // namespace tlm::game
