/*
 * Finds which bone hit box of a set of posed models a segment strikes. boneLocations first
 * flattens all bones into one index space, where model k's bones follow every earlier model's
 * bones. It gives each bone a hit location and priority from its class, from its parent, from the
 * bone its model hangs from, or from an earlier bone of the same name. traceHitBoxes then culls
 * each box with its bounding sphere, moves the segment into the bone's frame and clips it against
 * the box with enterBox. A higher priority always wins, and among equal priorities the nearer
 * entry wins.
 */
#include "game/combat/hit_boxes.hpp"

#include "assets/quat.hpp"
#include "assets/xmodel.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

// Priorities below this are never tested: 0 is unhittable, 1 inherits.
constexpr int32_t kFirstTestedPriority = 2;
// The priority that marks a bone as taking its location from elsewhere.
constexpr int32_t kInherit = 1;

// A bone's resolved hit location and that location's priority.
struct BoneLocation {
    int32_t location = 0;
    int32_t priority = 0;
};

// Locations outside the table get priority 0, so they are never tested.
int32_t priorityOf(const HitPriorities& priorities, int32_t location) {
    return location >= 0 && location < kHitLocationCount ? priorities[static_cast<size_t>(location)] : 0;
}

size_t boneCount(const HitBoxModel& m) { return m.parts ? m.parts->bones.size() : 0; }

// The flat index of the bone that `name` matches first: through the models from the first,
// each model's bones from the last; -1 for none.
int64_t findSharedBone(std::span<const HitBoxModel> models, std::string_view name) {
    size_t base = 0;
    for (const HitBoxModel& m : models) {
        const size_t n = boneCount(m);
        // Runs each model's bones from last to first, so the highest-index match in a model wins.
        for (size_t i = n; i-- > 0;) {
            if (util::equalsIgnoreAsciiCase(m.parts->bones[i].name, name)) return static_cast<int64_t>(base + i);
        }
        base += n;
    }
    return -1;
}

// Every bone's effective location and priority, flat over the models.
std::vector<BoneLocation> boneLocations(std::span<const HitBoxModel> models, const HitPriorities& priorities) {
    std::vector<BoneLocation> out;
    for (const HitBoxModel& m : models) {
        for (size_t i = 0; i < boneCount(m); ++i) {
            // Bones with no class entry count as location 0.
            const int32_t cls = i < m.parts->hitClasses.size() ? m.parts->hitClasses[i] : 0;
            out.push_back({cls, priorityOf(priorities, cls)});
        }
    }
    size_t base = 0;
    for (size_t k = 0; k < models.size(); ++k) {
        const HitBoxModel& m = models[k];
        const size_t n = boneCount(m);
        // Only bones before this model's own are placed already.
        const bool attached = m.attachBone >= 0 && static_cast<size_t>(m.attachBone) < base;
        for (size_t i = 0; i < n; ++i) {
            BoneLocation& bone = out[base + i];
            // For a free later model, a bone named like another bone shares that bone's location
            // only if its own priority inherits. Either way it skips the parent lookup.
            if (k > 0 && m.attachBone < 0) {
                const int64_t match = findSharedBone(models, m.parts->bones[i].name);
                if (match >= 0 && static_cast<size_t>(match) != base + i) {
                    if (bone.priority == kInherit) {
                        bone.location = out[static_cast<size_t>(match)].location;
                        bone.priority = priorityOf(priorities, bone.location);
                    }
                    continue;
                }
            }
            if (bone.priority != kInherit) continue;
            const int32_t parent = assets::checkedParent(*m.parts, i);
            // Roots, and bones whose parent checkedParent rejects, take the attach bone's
            // location, or 0 when the model is not attached.
            if (static_cast<int32_t>(i) < m.parts->rootCount || parent < 0) {
                bone.location = attached ? out[static_cast<size_t>(m.attachBone)].location : 0;
            } else {
                // The parent is an earlier bone of the same model, so its location is already
                // resolved.
                bone.location = out[base + static_cast<size_t>(parent)].location;
            }
            bone.priority = priorityOf(priorities, bone.location);
        }
        base += n;
    }
    return out;
}

// Where a segment enters a box: the fraction, and the entered face as an axis plus a sign.
struct BoxEntry {
    bool hit = false;
    float fraction = 0.0f;
    int axis = 0;
    float sign = 0.0f;
};

// Where the segment (in the box's frame) enters the box before `limit`.
BoxEntry enterBox(const Vec3& s, const Vec3& e, const assets::XBoneBox& box, float limit) {
    BoxEntry entry;
    float exit = limit;
    for (int a = 0; a < 3; ++a) {
        const float lo = box.mins[a], hi = box.maxs[a], d = e[a] - s[a];
        if (s[a] < lo) {
            // Both ends beyond the same face means a miss.
            if (e[a] < lo) return {};
            const float f = (lo - s[a]) / d;
            if (f > entry.fraction || entry.sign == 0.0f) entry = {false, std::max(f, entry.fraction), a, -1.0f};
        } else if (s[a] > hi) {
            if (e[a] > hi) return {};
            const float f = (hi - s[a]) / d;
            if (f > entry.fraction || entry.sign == 0.0f) entry = {false, std::max(f, entry.fraction), a, 1.0f};
        }
        if (e[a] > hi && d != 0.0f) exit = std::min(exit, (hi - s[a]) / d);
        if (e[a] < lo && d != 0.0f) exit = std::min(exit, (lo - s[a]) / d);
    }
    entry.hit = entry.sign != 0.0f && entry.fraction <= exit;
    return entry;
}

bool inside(const Vec3& p, const assets::XBoneBox& box) {
    for (int a = 0; a < 3; ++a) {
        if (p[a] < box.mins[a] || p[a] > box.maxs[a]) return false;
    }
    return true;
}

}  // namespace

// A zero-length segment returns a miss with fraction maxFraction.
HitBoxTraceResult traceHitBoxes(std::span<const HitBoxModel> models, const Vec3& start, const Vec3& end,
                                const HitPriorities& priorities, float maxFraction) {
    HitBoxTraceResult best;
    best.fraction = maxFraction;
    const Vec3 dir = sub(end, start);
    const float lenSq = dot(dir, dir);
    if (lenSq == 0.0f) return best;

    const std::vector<BoneLocation> locations = boneLocations(models, priorities);
    // Starting at 2 skips priorities 0 and 1. After a hit, boxes of lower priority than that hit
    // are skipped.
    int32_t bestPriority = kFirstTestedPriority;
    int bestAxis = 0;
    float bestSign = 0.0f;
    assets::Quat bestRotation;
    size_t base = 0;
    for (size_t k = 0; k < models.size(); ++k) {
        const HitBoxModel& m = models[k];
        const size_t n = boneCount(m);
        const size_t flatBase = base;
        base += n;
        if (m.hidden || m.boneBoxes == nullptr) continue;
        // Only bones with a box, a position and a rotation are tested.
        const size_t tested = std::min({n, m.boneBoxes->size(), m.positions.size(), m.rotations.size()});
        for (size_t i = 0; i < tested; ++i) {
            const assets::XBoneBox& box = (*m.boneBoxes)[i];
            const BoneLocation& loc = locations[flatBase + i];
            if (box.radiusSq == 0.0f || loc.priority < bestPriority) continue;
            const Vec3& pos = m.positions[i];
            const assets::Quat& rot = m.rotations[i];

            // Sphere cull: the box centre is placed in model space and compared with the closest
            // point of the segment.
            const Vec3 centre = add(pos, assets::rotate(rot, box.center));
            const float t = std::clamp(dot(sub(centre, start), dir) / lenSq, 0.0f, 1.0f);
            const Vec3 toCentre = sub(centre, add(start, scale(dir, t)));
            const float distSq = dot(toCentre, toCentre);
            if (!(distSq < box.radiusSq)) continue;
            float limit = maxFraction;
            if (loc.priority == bestPriority) {
                // At equal priority, the segment must enter the sphere before the current best
                // hit. Its entry fraction is t - sqrt((r²-d²)/lenSq).
                if (!(t - std::sqrt((box.radiusSq - distSq) / lenSq) < best.fraction)) continue;
                limit = best.fraction;
            }

            // The conjugate undoes the bone's rotation, so the segment ends land in the box's
            // frame.
            const assets::Quat inv = assets::conjugate(rot);
            const Vec3 ls = assets::rotate(inv, sub(start, pos));
            const Vec3 le = assets::rotate(inv, sub(end, pos));
            // A start inside the box hits at fraction 0 only if the end is also inside and the
            // horizontal motion does not point away from the vertical axis. Such a hit returns at
            // once. Its normal points outward from that axis, or against vertical motion.
            if (inside(ls, box)) {
                if (!inside(le, box) || dir[0] * start[0] + dir[1] * start[1] > 0.0f) continue;
                HitBoxTraceResult now;
                now.hit = true;
                now.fraction = 0.0f;
                now.model = static_cast<int32_t>(k);
                now.bone = static_cast<int32_t>(i);
                now.location = loc.location;
                if (dir[0] == 0.0f && dir[1] == 0.0f) {
                    now.normal = {0.0f, 0.0f, dir[2] < 0.0f ? 1.0f : -1.0f};
                } else {
                    now.normal = normalized(Vec3{start[0], start[1], 0.0f});
                }
                return now;
            }
            const BoxEntry entry = enterBox(ls, le, box, limit);
            if (!entry.hit) continue;
            if (loc.priority == bestPriority && !(entry.fraction < best.fraction)) continue;
            best.hit = true;
            best.fraction = entry.fraction;
            best.model = static_cast<int32_t>(k);
            best.bone = static_cast<int32_t>(i);
            best.location = loc.location;
            bestPriority = loc.priority;
            bestAxis = entry.axis;
            bestSign = entry.sign;
            bestRotation = rot;
        }
    }
    // The entered face's axis, rotated back into model space, is the hit normal.
    if (best.hit) {
        Vec3 axis{};
        axis[static_cast<size_t>(bestAxis)] = bestSign;
        best.normal = assets::rotate(bestRotation, axis);
    }
    return best;
}

}  // namespace tlm::game
