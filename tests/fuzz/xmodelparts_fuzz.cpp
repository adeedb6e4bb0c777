// A skeleton file, and the skeleton's own pose.
#include "fuzz.hpp"
#include "models.hpp"

#include "assets/xpose.hpp"

#include <stdexcept>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    tlm::test::XModelPartsFile twoRoots;
    twoRoots.rootCount = 2;
    // Two roots plus one child entry, with three names and three hit classes.
    twoRoots.children = {{1, {0, 0, 5}, {100, -200, 300}}};
    twoRoots.names = {"a", "b", "c"};
    twoRoots.hitClasses = {1, 1, 1};
    return {{"chain", tlm::test::writeXModelParts(chainSkeletonFile())},
            {"two roots", tlm::test::writeXModelParts(twoRoots)}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        // A parsed skeleton is posed straight away, so pose building also runs on every skeleton
        // the parser accepts.
        tlm::assets::bindPose(tlm::assets::parseXModelParts(tlm::fuzz::input(data, size)));
    } catch (const std::runtime_error&) {
    }
    return 0;
}
