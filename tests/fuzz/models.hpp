#pragma once

// Seed files of the model targets and the skeleton that surfaces and animations are
// read against.

#include "assets/xmodel.hpp"
#include "support/xanim_writer.hpp"
#include "support/xmodel_writer.hpp"

namespace tlm::fuzz {

// A root with a two-bone chain: "tag_origin", "hip", "knee".
inline test::XModelPartsFile chainSkeletonFile() {
    test::XModelPartsFile f;
    f.rootCount = 1;
    f.children = {{0, {1, 2, 3}, {0, 0, 23170}}, {1, {0, 4, 0}, {16384, 0, 0}}};
    f.names = {"tag_origin", "hip", "knee"};
    f.hitClasses = {0, 1, 2};
    return f;
}

inline const assets::XModelParts& chainSkeleton() {
    static const assets::XModelParts parts = assets::parseXModelParts(test::writeXModelParts(chainSkeletonFile()));
    return parts;
}

}  // namespace tlm::fuzz
