#pragma once

// The frame's sorted surface list: the world and brush batches and the model surfaces of
// the draw items, ordered to keep pipeline and texture changes few. Pure: no GL.

#include "render/frame_records.hpp"
#include "render/gpu_mesh.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tlm::render {

// Group 0 is the scene's batches with the identity; then one group per brush item.
struct WorldGroup {
    const std::vector<Batch>* batches = nullptr;
    Mat4 matrix = kIdentity;
};

struct ListRef {
    const Batch* batch = nullptr;
    Mat4 matrix = kIdentity;
    int item = -1;  // index of the DrawItem, -1 for a world or brush batch
    std::array<int32_t, 4> keys{};
};

// The lightmap key of surfaces without a lightmap page, and of every model surface.
inline constexpr int32_t kNoLightmapKey = 31;
inline constexpr int32_t kVertexLitGroupKey = 2047;
inline constexpr int32_t kWorldGroupKey = 2048;

// Group 0 for the scene's batches, then one group per item with a brush, in list order.
std::vector<WorldGroup> worldGroups(const std::vector<Batch>& sceneBatches, std::span<const DrawItem> items);

// A list position and its four keys packed so that unsigned order is the keys' signed order:
// the record the sort moves.
struct SurfaceOrder {
    uint64_t high = 0;  // keys 0 and 1
    uint64_t low = 0;   // keys 2 and 3
    uint32_t index = 0;
};

// The sorted list and its working buffers, kept from frame to frame so that a frame's list
// reuses the memory of the last one.
struct SurfaceList {
    struct Source {
        const Batch* batch = nullptr;
        const Mat4* matrix = nullptr;
        int item = -1;
    };
    std::vector<ListRef> refs;  // the result
    std::vector<Source> sources;  // in list order
    std::vector<SurfaceOrder> order;
};

// The drawable surfaces of the groups and the model items, stably sorted by their keys, into
// `list.refs`.
void sortSurfaces(std::span<const WorldGroup> groups, std::span<const DrawItem> items, SurfaceList& list);
std::vector<ListRef> sortedSurfaces(std::span<const WorldGroup> groups, std::span<const DrawItem> items);

}  // namespace tlm::render
