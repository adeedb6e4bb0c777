#pragma once

// Stand-ins of the scene's model services that need no GPU: models are loaded and built as
// the real ones do, with materials read without images, and skinned vertices are kept in
// memory by (slot, key). The GPU models they hand out have no buffers.

#include "render/draw_list.hpp"
#include "render/renderer.hpp"
#include "render/scene.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tlm::test {

struct MemoryModels {
    // The vertices of the latest skinning of each (slot, key).
    std::map<std::pair<int32_t, std::string>, std::vector<render::GpuVertex>> skinned;
    int skins = 0;  // skinModel calls that gave a model

    // Services over this record; it must outlive them.
    render::SceneModelServices services();
};

}  // namespace tlm::test
