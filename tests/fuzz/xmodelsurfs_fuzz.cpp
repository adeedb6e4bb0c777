// A surface file read against a three-bone skeleton, each vertex skinned by its own pose.
#include "fuzz.hpp"
#include "models.hpp"

#include "assets/xpose.hpp"
#include "assets/xsurface.hpp"

#include <stdexcept>

using tlm::test::XSurfsFileVertex;

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    XSurfsFileVertex v;
    v.normal = {0, 0, 1};
    v.tangent = {0, 1, 0};
    v.binormal = {1, 0, 0};
    v.color = {1, 2, 3, 4};
    v.texCoord = {0.25f, 0.75f};
    // The base vertex is rigid on bone 1 with an offset.
    v.bone = 1;
    v.offset = {1, 0, 0.5f};
    XSurfsFileVertex mixed = v;
    // The mixed vertex carries two influences, on bones 0 and 2, with weights 16384 and 32768.
    mixed.influences = {{0, {10, 0, 0}, 16384}, {2, {0, 0, 0}, 32768}};
    tlm::test::XModelSurfsFile rigid;
    // One surface with three copies of the base vertex and a single triangle.
    rigid.surfaces = {{2, {v, v, v}, {0, 1, 2}}};
    tlm::test::XModelSurfsFile weighted;
    // The first surface has two triangles over the same three vertices in opposite order; the
    // second has one vertex and a triangle that repeats it three times.
    weighted.surfaces = {{0xFFFF, {v, mixed, mixed}, {0, 1, 2, 2, 1, 0}}, {1, {v}, {0, 0, 0}}};
    return {{"rigid", tlm::test::writeXModelSurfs(rigid)}, {"weighted", tlm::test::writeXModelSurfs(weighted)}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bind pose is computed once and shared by every input.
    static const tlm::assets::XPose pose = tlm::assets::bindPose(tlm::fuzz::chainSkeleton());
    try {
        for (const auto& surface : tlm::assets::parseXModelSurfs(tlm::fuzz::input(data, size), tlm::fuzz::chainSkeleton()))
            for (const auto& vertex : surface.vertices) {
                std::array<float, 3> a, b;
                // a and b are only outputs, reused by the tangent call; their values are not
                // checked.
                tlm::assets::skinVertex(vertex, pose, a, b);
                tlm::assets::skinTangents(vertex, pose, a, b);
            }
    } catch (const std::runtime_error&) {
    } catch (const std::length_error&) {
        // A negative vertex or triangle count fails as the lists' own length error.
    }
    return 0;
}
