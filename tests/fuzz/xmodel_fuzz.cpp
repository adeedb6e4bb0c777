// A model file: levels of detail, collision surfaces and bone boxes.
#include "fuzz.hpp"

#include "assets/xmodel.hpp"
#include "support/xmodel_writer.hpp"

#include <stdexcept>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    tlm::test::XModelFile f;
    // Four detail slots: two named, two left empty.
    f.slots = {{{0, "gun_lod0"}, {300, "gun_lod1"}, {0, ""}, {0, ""}}};
    f.materialLists = {{1, {"gun_metal"}}, {2, {"gun_metal", "gun_wood"}}};
    // Three collision surfaces, each with the same single triangle and bounds, differing only in
    // bone index, one of them -1.
    for (int32_t bone : {-1, 0, 3}) {
        tlm::test::XModelFileCollSurf surf;
        surf.tris.push_back({0, 0, 1, 8, 1, 0, 0, 0, 0, 1, 0, 0});
        surf.maxs = {16, 16, 16};
        surf.bone = bone;
        surf.contents = 1;
        f.collSurfs.push_back(surf);
    }
    // The second bone box has zero size.
    f.boneBoxes = {{{-2, -2, -2}, {2, 2, 2}}, {{0, 0, 0}, {0, 0, 0}}};
    return {{"model", tlm::test::writeXModel(f)}, {"empty", tlm::test::writeXModel({})}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        // Only parsing is exercised; parse failures thrown as runtime errors are accepted.
        tlm::assets::parseXModel(tlm::fuzz::input(data, size));
    } catch (const std::runtime_error&) {
    }
    return 0;
}
