/*
 * Writes model, skeleton-parts and surface file images from their structs, field by field in a
 * fixed order with no checks. Most counts come from vector sizes, but the material count and
 * rootCount are written as the struct gives them. The vec3 helper writes three floats in x, y, z
 * order.
 */
#include "support/xmodel_writer.hpp"

#include "support/bytes.hpp"

namespace tlm::test {

namespace {

void vec3(Bytes& b, const ModelVec3& v) { b.f32(v[0]).f32(v[1]).f32(v[2]); }

}  // namespace

std::string writeXModel(const XModelFile& file) {
    Bytes b;
    b.i16(file.version).u8(file.flags);
    vec3(b, file.mins);
    vec3(b, file.maxs);
    // All four slots are written, including those with empty names.
    for (const XModelFileSlot& slot : file.slots) b.f32(slot.distance).cstr(slot.name);
    // Four zero bytes come before the collision surface count.
    b.zeros(4).u32(static_cast<uint32_t>(file.collSurfs.size()));
    for (const XModelFileCollSurf& surf : file.collSurfs) {
        b.u32(static_cast<uint32_t>(surf.tris.size()));
        for (const auto& tri : surf.tris) {
            // Each triangle is twelve floats, written in array order.
            for (float v : tri) b.f32(v);
        }
        vec3(b, surf.mins);
        vec3(b, surf.maxs);
        b.i32(surf.bone).u32(surf.contents).u32(surf.surfaceFlags);
    }
    for (const XModelFileMaterials& list : file.materialLists) {
        // The count is written as given, independent of how many names follow.
        b.i16(list.count);
        for (const std::string& name : list.names) b.cstr(name);
    }
    for (const auto& [mins, maxs] : file.boneBoxes) {
        vec3(b, mins);
        vec3(b, maxs);
    }
    b.raw(file.tail);
    return b.take();
}

std::string writeXModelParts(const XModelPartsFile& file) {
    Bytes b;
    // The child count comes from the vector, while rootCount is written as given. Names and hit
    // classes follow without their own counts.
    b.i16(file.version).i16(static_cast<int16_t>(file.children.size())).i16(file.rootCount);
    for (const XModelPartsFileChild& child : file.children) {
        b.u8(child.parent);
        vec3(b, child.offset);
        b.i16(child.rotation[0]).i16(child.rotation[1]).i16(child.rotation[2]);
    }
    for (const std::string& name : file.names) b.cstr(name);
    for (uint8_t hitClass : file.hitClasses) b.u8(hitClass);
    return b.take();
}

std::string writeXModelSurfs(const XModelSurfsFile& file) {
    Bytes b;
    b.i16(file.version).i16(static_cast<int16_t>(file.surfaces.size()));
    for (const XSurfsFileSurface& surf : file.surfaces) {
        // A bone of 0xFFFF marks a weighted surface, which changes the surface header and the
        // vertex layout.
        const bool weighted = surf.bone == 0xFFFF;
        // The triangle count is the number of indices divided by 3, truncated, so 7 indices count
        // as 2.
        b.u8(0).i16(static_cast<int16_t>(surf.vertices.size())).i16(static_cast<int16_t>(surf.indices.size() / 3));
        b.u16(surf.bone);
        // Weighted surfaces get two extra zero bytes after the bone.
        if (weighted) b.zeros(2);
        for (const XSurfsFileVertex& v : surf.vertices) {
            vec3(b, v.normal);
            for (uint8_t c : v.color) b.u8(c);
            b.f32(v.texCoord[0]).f32(v.texCoord[1]);
            vec3(b, v.binormal);
            vec3(b, v.tangent);
            if (!weighted) {
                vec3(b, v.offset);
                continue;
            }
            // A weighted vertex stores its influence count and primary bone before the offset. A
            // zero byte and the influences follow only when the count is nonzero.
            b.u8(static_cast<uint8_t>(v.influences.size())).i16(v.bone);
            vec3(b, v.offset);
            if (v.influences.empty()) continue;
            b.u8(0);
            for (const XSurfsFileInfluence& influence : v.influences) {
                b.i16(influence.bone);
                vec3(b, influence.offset);
                b.u16(influence.weight);
            }
        }
        for (uint16_t index : surf.indices) b.u16(index);
    }
    b.raw(file.tail);
    return b.take();
}

}  // namespace tlm::test
