/*
 * Parses an xmodelsurfs buffer into surfaces placed in model space against the given skeleton
 * parts. SurfaceReader holds the byte cursor and a reference to the parts: read takes the version
 * and surface count, and readSurface reads a small header, then each vertex's common fields
 * followed by either one rigid bone or a primary bone with weighted influences, then the triangle
 * indices. Bone and vertex indexes are range-checked as they are read, and leftover bytes after
 * the last surface fail the parse.
 */
#include "assets/xsurface.hpp"

#include "assets/xreader.hpp"

#include <stdexcept>
#include <string>

namespace tlm::assets {

namespace {

constexpr int kSurfaceVersion = 20;
constexpr uint16_t kWeightedBone = 0xFFFF;
constexpr size_t kCommonVertexBytes = 48;
constexpr float kWeightScale = 65535.0f;

class SurfaceReader {
public:
    SurfaceReader(std::string_view bytes, const XModelParts& parts) : r_(bytes, "xmodelsurfs"), parts_(parts) {}

    std::vector<XSurface> read() {
        if (!r_.has(2)) r_.fail("truncated");
        const int16_t version = r_.i16();
        // Only this one version is accepted; the fault names the version that was found.
        if (version != kSurfaceVersion) r_.fail("version " + std::to_string(version));
        const int16_t surfCount = r_.i16();
        std::vector<XSurface> surfaces;
        for (int i = 0; i < surfCount; ++i) surfaces.push_back(readSurface());
        // A surface count or layout that leaves bytes unread is treated as a fault rather than
        // ignored.
        if (r_.remaining() > 0) r_.fail(std::to_string(r_.remaining()) + " trailing bytes");
        return surfaces;
    }

private:
    XSurface readSurface() {
        r_.skip(1);
        const int16_t vertexCount = r_.i16();
        const int16_t triCount = r_.i16();
        // Either the marker 0xFFFF for a weighted surface, or the one bone index every vertex of a
        // rigid surface is bound to.
        const uint16_t boneField = r_.u16();
        XSurface surf;
        surf.weighted = boneField == kWeightedBone;
        // Weighted surfaces carry two more header bytes that are skipped.
        if (surf.weighted) r_.skip(2);
        checkCount(vertexCount);
        // Every vertex takes more than its common bytes: a count the file cannot hold is short.
        if (static_cast<size_t>(vertexCount) > r_.remaining() / kCommonVertexBytes) r_.fail("truncated");
        surf.vertices.resize(static_cast<size_t>(vertexCount));
        for (XVertex& v : surf.vertices) {
            readCommon(v);
            if (surf.weighted) {
                readWeighted(v);
            } else {
                readRigid(v, static_cast<int16_t>(boneField));
            }
            // Both vertex readers push the primary or rigid bone first, so front() always exists
            // here. The normal frame follows that bone's base rotation alone and is not blended
            // across influences.
            const XBone& first = parts_.bones[static_cast<size_t>(v.weights.front().bone)];
            v.normal = rotate(first.baseRotation, v.localNormal);
            v.tangent = rotate(first.baseRotation, v.localTangent);
            v.binormal = rotate(first.baseRotation, v.localBinormal);
        }
        checkCount(triCount);
        const size_t indexCount = static_cast<size_t>(triCount) * 3;
        // The bound is compared against remaining() / 2 instead of multiplying. triCount is at
        // most 32767, so the index count fits. Example: 10 triangles need 30 indices, or 60 bytes.
        if (indexCount > r_.remaining() / 2) r_.fail("truncated");
        surf.indices.resize(indexCount);
        for (uint16_t& index : surf.indices) {
            index = r_.u16();
            // Every index must name a vertex of this same surface.
            if (index >= surf.vertices.size()) r_.fail("index out of range");
        }
        return surf;
    }

    // A negative count fails where its list would be sized.
    static void checkCount(int16_t count) {
        if (count < 0) throw std::runtime_error("xmodelsurfs: negative count");
    }

    void readCommon(XVertex& v) {
        v.localNormal = r_.vec3();
        for (uint8_t& c : v.color) c = r_.u8();
        v.texCoord[0] = r_.f32();
        v.texCoord[1] = r_.f32();
        v.localBinormal = r_.vec3();
        v.localTangent = r_.vec3();
    }

    int16_t checkedBone(int16_t bone) const {
        // fail does not return, so the bone is only handed back when it lies in the skeleton.
        if (bone < 0 || static_cast<size_t>(bone) >= parts_.bones.size()) r_.fail("bone index out of range");
        return bone;
    }

    std::array<float, 3> bonePoint(int16_t bone, const std::array<float, 3>& offset) const {
        const XBone& b = parts_.bones[static_cast<size_t>(bone)];
        // The bone-space offset is turned by the bone's base rotation, then moved by its base
        // position.
        return add(b.basePosition, rotate(b.baseRotation, offset));
    }

    void readRigid(XVertex& v, int16_t bone) {
        checkedBone(bone);
        const auto offset = r_.vec3();
        v.weights.push_back({bone, 1.0f, offset});
        v.position = bonePoint(bone, offset);
    }

    void readWeighted(XVertex& v) {
        // Counts only the extra bones; the primary bone is always read next.
        const uint8_t influenceCount = r_.u8();
        const int16_t primary = checkedBone(r_.i16());
        const auto offset = r_.vec3();
        v.weights.push_back({primary, 1.0f, offset});
        v.position = bonePoint(primary, offset);
        if (influenceCount == 0) return;
        // One byte between the primary bone and the influence list is skipped.
        r_.skip(1);
        float influenceSum = 0.0f;
        std::array<float, 3> influenced{};
        for (int k = 0; k < influenceCount; ++k) {
            const int16_t bone = checkedBone(r_.i16());
            const auto boneOffset = r_.vec3();
            const float weight = static_cast<float>(r_.u16()) / kWeightScale;
            v.weights.push_back({bone, weight, boneOffset});
            // The primary weight starts at 1 and loses each influence's weight, so the weights sum
            // to 1. Example: two influences of 16384 / 65535 (about 0.25 each) leave the primary
            // about 0.5.
            v.weights.front().weight -= weight;
            influenceSum += weight;
            influenced = add(influenced, scale(bonePoint(bone, boneOffset), weight));
        }
        // The primary point is scaled by what the influences leave, plus their weighted points.
        // With the 0.25 / 0.25 example, this is 0.5 of the primary point plus 0.25 of each
        // influenced point.
        v.position = add(scale(v.position, 1.0f - influenceSum), influenced);
    }

    XReader r_;
    const XModelParts& parts_;
};

}  // namespace

std::vector<XSurface> parseXModelSurfs(std::string_view bytes, const XModelParts& parts) {
    return SurfaceReader(bytes, parts).read();
}

}  // namespace tlm::assets
