/*
 * Tests whether actor boxes can be seen, whether a spawn would land on a living body, and which
 * actor to delete so that a forced spawn has a slot. actorBoxProbes spreads eleven points over an
 * actor-sized box. sightToActorBox and the first deletion pass count a box as unseen only when
 * every one of these points is blocked. freeActorForForceSpawn gathers the deletable actors with
 * their distance and forward offset from the player's eye. It then runs up to four passes, each
 * taking the farthest candidate it accepts, and deletes the first one found.
 */
#include "game/ai/actor_limit.hpp"

#include "game/ai/ai_fields.hpp"
#include "game/world/world.hpp"

#include <optional>
#include <vector>

namespace tlm::game {

namespace {

// Three points on the vertical centre line at 80, 50 and 20 percent of the height, then the four
// top corners and the four bottom corners. Sight tests stop at the first clear point, so the
// centre points go first.
constexpr std::array<Vec3, 11> kProbeFractions = {{
    {0.5f, 0.5f, 0.8f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.2f}, {0.0f, 0.0f, 1.0f},
    {0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f},
    {1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f},
}};
// Only bodies whose contents share a bit with this mask can block a spawn.
constexpr uint32_t kTelefragContents = 0x200c000;
constexpr float kSpawnBoxHeight = 70.0f;
constexpr float kActorBoxHeight = 72.0f;
// Distances beyond the fog's limit by this factor are out of sight.
constexpr float kSightDistanceScale = 0.685584f;
constexpr int32_t kUndeletable = 0x4;

std::optional<Vec3> vectorOrigin(const Entity& e) {
    const script::Value* origin = e.object->find("origin");
    if (!origin || !origin->is<Vec3>()) return std::nullopt;
    return origin->asVector();
}

// The spawner box is 30 wide and 70 high, and the other box is 32 wide and h high. Vertically a
// gap of more than 1 unit is needed. A body whose base is 80 above the spawner is apart (70 < 79);
// one at 71 above is not (70 < 70 fails).
bool boxesApart(const Vec3& o, const Vec3& d, float h) {
    return o[2] + kSpawnBoxHeight < d[2] - 1.0f || d[2] + h + 1.0f < o[2] || o[1] + 15.0f < d[1] - 16.0f ||
           d[1] + 16.0f < o[1] - 15.0f || o[0] + 15.0f < d[0] - 16.0f || d[0] + 16.0f < o[0] - 15.0f;
}

// For example, with a limit squared of 1,000,000, a distance of 1300 scales to about 1,158,637 and
// is out of sight.
bool tooFarToSee(const World& world, float dist2) { return dist2 * kSightDistanceScale > world.fog.fogSightLimitSq; }

bool allProbesBlocked(const World& world, const Vec3& eye, const Vec3& spot, int32_t skipA, int32_t skipB) {
    for (const Vec3& point : actorBoxProbes(spot))
        if (!world.collision.sightBlocked(eye, point, {}, {}, kActorSightMask, skipA, skipB)) return false;
    return true;
}

// Corpses, spawners, freed objects, the entity now running, and actors whose integer $spawnflags
// has the undeletable bit are never deleted.
bool deletable(const World& world, const Entity& e) {
    if (!e.isActor || e.object->freed || e.ai.isCorpse || e.isSpawner) return false;
    if (e.number == world.frameState.currentEntity) return false;
    const script::Value* flags = e.object->find("$spawnflags");
    return !(flags && flags->is<int32_t>() && (flags->asInt() & kUndeletable));
}

struct Candidate {
    Entity* entity;
    float dist2;
    // Projection of the eye-to-actor offset on the view's forward axis. It is negative behind the
    // player.
    float along;
};

// The farthestAccepted candidate a pass accepts; `orEqual` lets a later one of equal distance win.
Entity* farthestAccepted(const std::vector<Candidate>& candidates, bool orEqual, const auto& accepts) {
    Entity* best = nullptr;
    float bestDist2 = 0.0f;
    for (const Candidate& c : candidates) {
        const bool farther = best == nullptr || c.dist2 > bestDist2 || (orEqual && c.dist2 == bestDist2);
        if (!farther || !accepts(c)) continue;
        best = c.entity;
        bestDist2 = c.dist2;
    }
    return best;
}

}  // namespace

// Origin (100, 0, 0) with fraction (1, 0, 1) gives (115, -15, 72).
std::array<Vec3, 11> actorBoxProbes(const Vec3& origin) {
    std::array<Vec3, 11> points{};
    for (size_t i = 0; i < points.size(); ++i) {
        const Vec3& f = kProbeFractions[i];
        points[i] = {origin[0] - 15.0f + 30.0f * f[0], origin[1] - 15.0f + 30.0f * f[1],
                     origin[2] + kActorBoxHeight * f[2]};
    }
    return points;
}

// A spawner without a vector origin never telefrags. Only live actors or players that are not
// corpses, match the contents mask and overlap the box count.
bool spawnWouldTelefrag(World& world, const Entity& spawner) {
    const std::optional<Vec3> o = vectorOrigin(spawner);
    if (!o) return false;
    for (Entity* other : world.entityIndex.live) {
        const Entity& e = *other;
        if (&e == &spawner || e.object->freed || e.isSpawner || !(e.isActor || e.isPlayer)) continue;
        if (!(world.entityContents(e) & kTelefragContents) || (e.isActor && e.ai.isCorpse)) continue;
        const std::optional<Vec3> d = vectorOrigin(e);
        if (!d) continue;
        const float h = e.isActor ? kActorBoxHeight : world.playerBoxHeight();
        if (!boxesApart(*o, *d, h) && world.isAlive(e)) return true;
    }
    return false;
}

bool sightToActorBox(const World& world, const Vec3& eye, const Vec3& spot, int32_t skipA, int32_t skipB) {
    const Vec3 d = sub(spot, eye);
    // The cheap distance test runs before any trace.
    if (tooFarToSee(world, dot(d, d))) return false;
    return !allProbesBlocked(world, eye, spot, skipA, skipB);
}

// Pass 1 takes actors out of sight or behind cover, pass 2 actors behind the view, and pass 3
// actors more than 45 degrees off forward, where 0.5·dist2 > along² means cos² < 0.5. Pass 4 takes
// any actor, with ties going to the later one.
bool freeActorForForceSpawn(World& world) {
    if (world.frameState.levelStarting) {
        world.hooks.print("too many actors in bsp file");
        return false;
    }
    if (!world.player) return false;
    const Vec3 eye = world.eyePosition(*world.player);
    const Vec3 forward = anglesAxis(world.localInput.inputAngles)[0];
    std::vector<Candidate> candidates;
    for (Entity* e : world.entityIndex.live) {
        if (!deletable(world, *e)) continue;
        // An actor without a vector origin is measured as if it stood at (0, 0, 0).
        const Vec3 d = sub(vectorOrigin(*e).value_or(Vec3{}), eye);
        candidates.push_back({e, dot(d, d), dot(d, forward)});
    }
    const int32_t playerNumber = world.player->number;
    Entity* chosen = farthestAccepted(candidates, false, [&](const Candidate& c) {
        return tooFarToSee(world, c.dist2) ||
               allProbesBlocked(world, eye, vectorOrigin(*c.entity).value_or(Vec3{}), playerNumber, c.entity->number);
    });
    if (!chosen) chosen = farthestAccepted(candidates, false, [](const Candidate& c) { return c.along < 0.0f; });
    if (!chosen)
        chosen = farthestAccepted(candidates, false, [](const Candidate& c) { return 0.5f * c.dist2 > c.along * c.along; });
    if (!chosen) chosen = farthestAccepted(candidates, true, [](const Candidate&) { return true; });
    if (!chosen) {
        world.hooks.print("Tried to force spawning of an AI when all AI slots are used by undeletable AI");
        return false;
    }
    world.deleteEntityScripted(*chosen);
    return true;
}

}  // namespace tlm::game
