/*
 * Turns the end of one bullet trace into what players see and hear: a tracer and whizby for
 * shooters that are not players, an impact sound chosen by surface and bullet type, up to two
 * table effects and, when neither leaves a decal, a bullet-hole mark effect. The effect table is
 * read on the first impactEffect call from the ".csv" files of "fx/" and then of the map's own
 * folder, and a copy of the "fx/"-only result is kept for mark fallbacks. Sounds, effects and
 * tracers are recorded with mpArchiveEvent but shown only while the local player is not watching a
 * multiplayer killcam.
 */
#include "game/combat/impacts.hpp"

#include "assets/efx.hpp"
#include "fs/vfs.hpp"
#include "game/combat/bullets.hpp"
#include "game/combat/locational_trace.hpp"
#include "game/killcam/archive.hpp"
#include "game/killcam/archive_state.hpp"
#include "game/killcam/killcam_pass.hpp"
#include "game/weapons/player_weapon_values.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

namespace tlm::game {

namespace {

// Index of "flesh" in kSurfaceTypes; a hit on a player or actor with surface 0 is treated as this.
constexpr int32_t kFlesh = 7;
constexpr const char* kNoBloodEffect = "fx/impacts/flesh_hit_noblood.efx";
// Blood is shown again only when more than this many level-time units have passed since the last
// blood; at exactly 329 the no-blood effect is used.
constexpr int64_t kBloodGap = 329;

// Position of an exact match in the name array, or -1; callers lower-case the name first, so only
// lower-case entries can match.
int32_t indexOf(const auto& names, std::string_view name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int32_t>(it - names.begin());
}

bool endsWithCsv(std::string_view name) { return name.size() >= 4 && util::asciiLower(name.substr(name.size() - 4)) == ".csv"; }

// The ".csv" files directly in the folder, in ascending byte order.
void applyFolder(const fs::Vfs& vfs, const std::string& folder, ImpactTable& table) {
    // Every listed path is taken to begin with the folder text; the rest must hold no '/', so
    // files in subfolders such as "fx/maps/..." are skipped when "fx/" is listed, and must be
    // longer than ".csv" alone.
    std::vector<std::string> files;
    for (const std::string& path : vfs.list(folder)) {
        if (path.size() < folder.size()) continue;
        const std::string_view rest = std::string_view(path).substr(folder.size());
        if (rest.find('/') == std::string_view::npos && rest.size() >= 5 && endsWithCsv(rest)) files.push_back(path);
    }
    // Sorting fixes the order, and a later file's line replaces an earlier one for the same cell,
    // so "fx/b.csv" wins over "fx/a.csv".
    std::sort(files.begin(), files.end());
    for (const std::string& path : files) {
        std::optional<std::vector<uint8_t>> bytes;
        try {
            bytes = vfs.read(path);
        } catch (const std::exception&) {
            // An unreadable file is skipped and the rest still load.
            continue;
        }
        if (bytes) applyImpactTableText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), table);
    }
}

void loadImpactTable(World& world) {
    CombatState& combat = world.combat;
    // Set first, so the load runs once per world even when the folders hold nothing.
    combat.impactEffectsLoaded = true;
    combat.impactEffects = ImpactTable{};
    applyFolder(world.vfs, "fx/", combat.impactEffects);
    // Snapshot of the "fx/" files alone, taken before the map folder overrides cells;
    // impactMarkFallback falls back to it.
    combat.globalImpactEffects = combat.impactEffects;
    // For map "m1" this reads "fx/maps/m1/".
    applyFolder(world.vfs, "fx/maps/" + world.mapName + "/", combat.impactEffects);
}

bool validCell(int32_t kind, int32_t surface) {
    return kind >= 0 && kind < kImpactKindCount && surface >= 0 && surface < kSurfaceTypeCount;
}

bool isSentient(const Entity& e) { return e.isPlayer || e.isActor; }

void queueFx(World& world, const std::string& name, const Vec3& origin, const Vec3& direction, bool mark) {
    FxEvent event;
    event.name = name;
    event.origin = origin;
    event.direction = direction;
    event.decalsOnly = mark;
    world.outbox.fxEvents.push_back(std::move(event));
}

void playAt(World& world, const std::string& alias, const Vec3& at) { world.startSound(alias, &at, {}, {}, -1); }

// A presentation event for the frame archive.
void archiveImpactEvent(World& world, int32_t kind, const std::string& name, const Vec3& position,
                        const Vec3& direction) {
    ArchivedEvent event;
    event.kind = kind;
    event.name = name;
    event.position = position;
    event.direction = direction;
    mpArchiveEvent(world, std::move(event));
}

// An impact sound: archived, and played unless a killcam is watched.
void impactSound(World& world, const std::string& alias, const Vec3& at, bool watching) {
    // Archive event kind 0 is a sound, 1 an effect and 2 a tracer.
    archiveImpactEvent(world, 0, alias, at, Vec3{});
    if (!watching) playAt(world, alias, at);
}

// An impact effect: archived, and queued unless a killcam is watched.
void impactFx(World& world, const std::string& name, const Vec3& at, const Vec3& direction, bool watching) {
    archiveImpactEvent(world, 1, name, at, direction);
    if (!watching) queueFx(world, name, at, direction, false);
}

// The tracer of a shooter that is not a player, and the whizby near the local player's eye.
void tracerAndWhizby(World& world, Entity& shooter, const Vec3& p, bool watching) {
    Vec3 t{};
    // Without a "tag_flash" tag the tracer starts 60 units above the shooter's origin.
    if (!world.entityTagPosition(shooter.number, "tag_flash", t)) {
        t = vectorOr0(shooter.object->get("origin"));
        t[2] += 60.0f;
    }
    // A shooter with a vehicle state gets no tracer but can still cause a whizby.
    if (!shooter.vehicleState) {
        archiveImpactEvent(world, 2, std::string(), t, p);
        if (!watching) world.outbox.tracerEvents.push_back(TracerEvent{t, p});
    }
    if (watching) return;
    if (world.player == nullptr) return;
    const Vec3 eye = world.eyePosition(*world.player);
    const float l = distance(p, t);
    // The negated test also rejects a NaN length, so a zero-length tracer never divides by zero.
    if (!(l > 0.0f)) return;
    const Vec3 u = scale(sub(p, t), 1.0f / l);
    // Distance along the tracer to the point nearest the eye; that point must lie at least 64
    // units from both ends. Example: a tracer 1000 long with the eye 500 along and 100 off the
    // line puts c 100 from the eye, within 140, so the sound plays 16 units back toward the
    // shooter.
    const float s = dot(sub(eye, t), u);
    if (s < 64.0f || s + 64.0f > l) return;
    const Vec3 c = add(t, scale(u, s));
    if (distance(c, eye) <= 140.0f) playAt(world, "whizby", sub(c, scale(u, 16.0f)));
}

}  // namespace

// The loop also runs when pos equals the size, so a last line with no newline is still read; the
// empty rest after a final newline has no comma and is skipped. Kind and surface match
// lower-cased, while the effect keeps its case and ends at the next comma:
// "Bullet_Small_Normal,Wood,fx/a.efx,x" sets row 0, column 21 to "fx/a.efx".
void applyImpactTableText(std::string_view text, ImpactTable& table) {
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        // Strips the carriage return of CRLF line ends, so "wood\r" still matches.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t first = line.find(',');
        if (first == std::string_view::npos) continue;
        const size_t second = line.find(',', first + 1);
        const int32_t kind = indexOf(kImpactKinds, util::asciiLower(line.substr(0, first)));
        const std::string_view surfaceField =
            line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
        const int32_t surface = indexOf(kSurfaceTypes, util::asciiLower(surfaceField));
        if (kind < 0 || surface < 0) continue;
        std::string effect;
        // A line holding only kind and surface stores the empty text, which clears that cell.
        if (second != std::string_view::npos) {
            const std::string_view rest = line.substr(second + 1);
            effect = std::string(rest.substr(0, rest.find(',')));
        }
        table[static_cast<size_t>(kind)][static_cast<size_t>(surface)] = std::move(effect);
    }
}

std::string impactEffect(World& world, int32_t kind, int32_t surface) {
    if (!world.combat.impactEffectsLoaded) loadImpactTable(world);
    // The table was loaded above even for an invalid cell, so any call fills it.
    if (!validCell(kind, surface)) return {};
    return world.combat.impactEffects[static_cast<size_t>(kind)][static_cast<size_t>(surface)];
}

bool effectHasDecal(World& world, const std::string& name) {
    // The empty name is not cached and never has a decal.
    if (name.empty()) return false;
    auto& cache = world.combat.effectDecalCache;
    if (const auto it = cache.find(name); it != cache.end()) return it->second;
    bool decal = false;
    try {
        if (const auto bytes = world.vfs.read(name)) {
            const assets::EfxEffect effect =
                assets::parseEfx(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            decal = std::any_of(effect.elements.begin(), effect.elements.end(),
                                [](const assets::EfxElement& e) { return e.type == "Decal"; });
        }
    } catch (const std::exception&) {
        // A parse failure counts as no decal and is cached like any answer, so the file is not
        // read again.
        decal = false;
    }
    cache.emplace(name, decal);
    return decal;
}

std::string impactMarkFallback(World& world, int32_t kind, int32_t surface) {
    // Surfaces 4, 7, 8, 9 and 20 (cloth, flesh, foliage, glass, water) never get a fallback mark.
    if (surface == 4 || surface == kFlesh || surface == 8 || surface == 9 || surface == 20) return {};
    if (effectHasDecal(world, impactEffect(world, kind, surface))) return {};
    // For an even "normal" kind its "reflect" row is checked too, since bulletImpact queues both.
    if (kind % 2 == 0 && effectHasDecal(world, impactEffect(world, kind + 1, surface))) return {};
    // Next come the surface's small-bullet normal effect in the current table, the same cell of
    // the "fx/"-only table, and for snow (19) and ice (12) the "fx/"-only gravel effect; the first
    // with a decal is returned.
    const std::string current = impactEffect(world, 0, surface);
    if (effectHasDecal(world, current)) return current;
    if (!validCell(0, surface)) return {};
    const auto& global = world.combat.globalImpactEffects[0];
    const std::string& own = global[static_cast<size_t>(surface)];
    if (effectHasDecal(world, own)) return own;
    if (surface == 19 || surface == 12) {
        const std::string& gravel = global[11];
        if (effectHasDecal(world, gravel)) return gravel;
    }
    return {};
}

void bulletImpact(World& world, Entity& shooter, const WeaponDef* w, const Vec3& start, const Vec3& end,
                  const TraceResult& trace, Entity* hit) {
    // A trace that reached its end hit nothing; surface flag 0x4 suppresses all impact output.
    if (trace.fraction == 1.0f || (trace.surfaceFlags & 0x4)) return;
    // While a killcam is watched everything is still archived, but nothing is shown.
    const bool watching = world.isMultiplayer() && mpLocalInKillcam(world);
    // An actor shooting a player or actor whose "team" text equals its own makes no impact at all,
    // not even an archived one.
    if (hit && isSentient(*hit) && shooter.isActor &&
        hit->object->get("team").toString() == shooter.object->get("team").toString())
        return;
    // Bits 20 to 24 select a kSurfaceTypes entry; values 23 to 31 have none and end here.
    int32_t s = static_cast<int32_t>((trace.surfaceFlags >> 20) & 0x1F);
    if (hit && isSentient(*hit) && s == 0) s = kFlesh;
    if (s >= kSurfaceTypeCount) return;
    const bool rifle = w && weapon_values::integer(*w, "riflebullet") != 0;
    const bool ap = w && weapon_values::integer(*w, "armorpiercing") != 0;
    const Vec3 p = trace.endPos;
    if (!shooter.isPlayer) tracerAndWhizby(world, shooter, p, watching);

    // Counted before the player case returns, so hits on players count too.
    ++world.combat.impactCount;
    const std::string surfaceName(kSurfaceTypes[static_cast<size_t>(s)]);
    // A hit on a player plays only a small or large bullet sound, never the armor-piercing one,
    // and shows no effects or marks.
    if (hit && hit->isPlayer) {
        impactSound(world, (rifle ? "bullet_large_" : "bullet_small_") + surfaceName, p, watching);
        return;
    }
    impactSound(world, (ap ? "bullet_ap_" : rifle ? "bullet_large_" : "bullet_small_") + surfaceName, p, watching);

    // Armor-piercing wins over rifle: row 6, else 2, else 0, each an even "normal" row with kind +
    // 1 as its "reflect" row.
    const int32_t kind = ap ? 6 : rifle ? 2 : 0;
    const Vec3 d = normalized(sub(end, start));
    const Vec3 n = trace.normal;
    std::string e1 = impactEffect(world, kind, s);
    std::string e2 = impactEffect(world, kind + 1, s);
    if (s == kFlesh) {
        const auto blood = world.cvars.find("cg_blood");
        const bool noBlood = blood != world.cvars.end() && textToInt(blood->second) == 0;
        // Blood is skipped when cg_blood is 0 or the last blood was at most kBloodGap ago;
        // lastBloodTime advances only when blood shows, so after blood at 1000, hits at 1200 and
        // 1329 show none and one at 1330 shows it.
        if (noBlood || world.levelTime - world.combat.lastBloodTime <= kBloodGap) {
            e1 = kNoBloodEffect;
            e2.clear();
        } else {
            world.combat.lastBloodTime = world.levelTime;
        }
    }
    if (!e1.empty()) impactFx(world, e1, p, n, watching);
    // The reflect effect points along the bullet direction mirrored about the surface normal, d -
    // 2(d·n)n.
    if (!e2.empty()) impactFx(world, e2, p, sub(d, scale(n, 2.0f * dot(d, n))), watching);
    const std::string mark = impactMarkFallback(world, kind, s);
    // Marks are neither archived nor shown during a killcam.
    if (!mark.empty() && !watching) queueFx(world, mark, p, n, true);
}

float fxVisibility(const World& world, const Vec3& a, const Vec3& b) {
    const auto& blockers = world.combat.fxSightBlockers;
    // Without blockers, or for a line shorter than fx_visMinTraceDist (80 by default), everything
    // gets through.
    if (blockers.empty()) return 1.0f;
    const Vec3 ab = sub(b, a);
    const float l = length(ab);
    const Vec3 u = l > 0.0f ? scale(ab, 1.0f / l) : ab;
    if (l < world.cvarFloat("fx_visMinTraceDist", 80.0f)) return 1.0f;
    float v = 1.0f;
    for (const FxSightBlocker& blocker : blockers) {
        const float t = dot(sub(blocker.centre, a), u);
        // Keeps only blockers whose centre projects onto the segment, 0 <= t <= l.
        if (std::fabs(t - l / 2.0f) > l / 2.0f) continue;
        const Vec3 off = sub(blocker.centre, add(a, scale(u, t)));
        // Each blocker the line passes strictly inside multiplies in its visibility: two of 0.5
        // give 0.25, still above kMinSightVisibility, and a third gives 0.125.
        if (dot(off, off) < blocker.radiusSquared) v *= blocker.visibility;
    }
    return v;
}

std::pair<int32_t, std::string> debugBulletLocation(World& world, const Vec3& start, const Vec3& end,
                                                     const Entity* skip) {
    // Clips are synced first so the trace sees current entity positions.
    world.syncEntityClips();
    int32_t location = 0;
    const TraceResult tr = locationalTrace(world, start, end, kBulletMask, skip, &kHitPriorityDefault, location);
    return {tr.entity, std::string(hitLocationName(location))};
}

}  // namespace tlm::game
