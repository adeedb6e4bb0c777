/*
 * Reads model files and skeleton files from their bytes through an XReader labelled with the file
 * kind. parseXModel reads a header, four level-of-detail slots, collision surfaces, the material
 * names of each named slot, and trailing bone boxes. parseXModelParts reads parent links and local
 * transforms for child bones, then names and hit classes for all bones. It then builds each bone's
 * model-space base pose in index order. boneNameKey fingerprints the bone names so the blender can
 * reuse one mapping for skeletons with the same names.
 */
#include "assets/xmodel.hpp"

#include "assets/xreader.hpp"

#include <string>

namespace tlm::assets {

namespace {

constexpr int kModelVersion = 20;
constexpr int kMaxBones = 128;
// Bits 2 and 29 are cleared from every collision surface's contents.
constexpr uint32_t kIgnoredContents = (1u << 2) | (1u << 29);

void readVersion(XReader& r) {
    if (!r.has(2)) r.fail("truncated");
    const int16_t version = r.i16();
    if (version != kModelVersion) r.fail("version " + std::to_string(version));
}

XCollSurf readCollSurf(XReader& r) {
    XCollSurf surf;
    const uint32_t triCount = r.u32();
    // Bounds the count by what could fit in the rest of the file before resizing, so a huge count
    // fails rather than allocating. Each triangle is twelve floats.
    if (triCount > r.remaining() / sizeof(XCollTri)) r.fail("truncated");
    surf.tris.resize(triCount);
    for (XCollTri& tri : surf.tris) {
        for (float& v : tri.values) v = r.f32();
    }
    surf.mins = r.vec3();
    surf.maxs = r.vec3();
    surf.bone = r.i32();
    surf.contents = r.u32() & ~kIgnoredContents;
    surf.surfaceFlags = r.u32();
    return surf;
}

XBoneBox makeBoneBox(const std::array<float, 3>& mins, const std::array<float, 3>& maxs) {
    // Example: mins (0, 0, 0) and maxs (2, 4, 4) give center (1, 2, 2) and radiusSq 1 + 4 + 4 = 9,
    // the squared half-diagonal.
    XBoneBox box{mins, maxs, {}, 0.0f};
    for (int k = 0; k < 3; ++k) {
        box.center[k] = (mins[k] + maxs[k]) / 2.0f;
        const float d = maxs[k] - box.center[k];
        box.radiusSq += d * d;
    }
    return box;
}

}  // namespace

XModel parseXModel(std::string_view bytes) {
    XReader r(bytes, "xmodel");
    readVersion(r);
    XModel model;
    model.flags = r.u8();
    model.mins = r.vec3();
    model.maxs = r.vec3();

    // All four slots are read in the header even when unnamed; each holds a distance, then a name.
    std::array<XModelLod, 4> slots;
    for (XModelLod& slot : slots) {
        slot.distance = r.f32();
        slot.name = r.str();
    }

    r.skip(4);
    const uint32_t surfCount = r.u32();
    for (uint32_t i = 0; i < surfCount; ++i) model.collSurfs.push_back(readCollSurf(r));

    // Only named slots read a material list and enter lods, so lods keeps slot order with the gaps
    // closed. A negative count reads no names.
    for (XModelLod& slot : slots) {
        if (slot.name.empty()) continue;
        const int16_t materialCount = r.i16();
        for (int16_t i = 0; i < materialCount; ++i) slot.materials.push_back(r.str());
        model.lods.push_back(std::move(slot));
    }

    // Whatever remains is read as 24-byte min/max pairs. When fewer than 24 bytes are left, the
    // list ends and those bytes are ignored.
    while (r.has(24)) {
        const auto mins = r.vec3();
        const auto maxs = r.vec3();
        model.boneBoxes.push_back(makeBoneBox(mins, maxs));
    }
    return model;
}

XModelParts parseXModelParts(std::string_view bytes) {
    XReader r(bytes, "xmodelparts");
    readVersion(r);
    const int16_t childCount = r.i16();
    const int16_t rootCount = r.i16();
    // The total must stay under 128 bones. Both counts are 16-bit, so their int sum cannot
    // overflow.
    if (childCount < 0 || rootCount < 0 || childCount + rootCount >= kMaxBones) {
        r.fail("bad bone counts");
    }

    XModelParts parts;
    parts.rootCount = rootCount;
    const size_t total = static_cast<size_t>(childCount + rootCount);
    parts.bones.resize(total);
    // Roots take the first rootCount slots and read no parent or transform, so they keep parent
    // -1, a zero offset and the identity rotation.
    for (size_t i = static_cast<size_t>(rootCount); i < total; ++i) {
        XBone& bone = parts.bones[i];
        const uint8_t parent = r.u8();
        // A parent must be an earlier bone; the base-pose loop below relies on this.
        if (parent >= i) r.fail("bad parent");
        bone.parent = parent;
        bone.offset = r.vec3();
        const int16_t x = r.i16();
        const int16_t y = r.i16();
        const int16_t z = r.i16();
        bone.rotation = unpackRotation(x, y, z);
    }
    for (XBone& bone : parts.bones) bone.name = r.str();
    // An empty skeleton has no hit-class bytes, so it returns here, still with its name key set.
    if (total == 0) {
        parts.nameKey = boneNameKey(parts.bones);
        return parts;
    }
    parts.hitClasses.resize(total);
    for (uint8_t& hitClass : parts.hitClasses) hitClass = r.u8();

    // Index order computes each parent's base pose before its children's. Roots keep the zero
    // position and identity rotation.
    for (XBone& bone : parts.bones) {
        if (bone.parent < 0) continue;
        const XBone& parent = parts.bones[static_cast<size_t>(bone.parent)];
        bone.baseRotation = multiply(parent.baseRotation, bone.rotation);
        bone.basePosition = add(parent.basePosition, rotate(parent.baseRotation, bone.offset));
    }
    parts.nameKey = boneNameKey(parts.bones);
    return parts;
}

uint64_t boneNameKey(const std::vector<XBone>& bones) {
    // FNV-1a over the lower-cased names, each followed by a zero byte.
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ull;
    };
    for (const XBone& bone : bones) {
        for (char ch : bone.name) {
            const auto c = static_cast<unsigned char>(ch);
            // Only ASCII A–Z are lower-cased; other bytes are hashed as they are.
            mix(c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c);
        }
        // The zero byte after each name keeps the names "ab", "c" apart from "a", "bc".
        mix(0);
    }
    // 0 is reserved for "not computed", so a hash of 0 is reported as 1.
    return h == 0 ? 1 : h;
}

}  // namespace tlm::assets
