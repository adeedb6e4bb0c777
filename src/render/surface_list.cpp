/*
 * Builds the frame's sorted surface list in two steps. worldGroups gathers the scene's batches and
 * each brush item's batches, each with its matrix. sortSurfaces then appends every drawable batch
 * of those groups and of the model items as a source plus a packed order record, sorts the
 * records, and writes the refs in sorted order. Each order record holds its source's index, so
 * sources must not be reordered before the refs are written. sortedSurfaces wraps this for a
 * caller that keeps no SurfaceList between frames.
 */
#include "render/surface_list.hpp"

#include <algorithm>

namespace tlm::render {

namespace {

// Sky, not-drawn and objective surfaces have passes of their own.
bool inSortedList(int kind) { return kind != kKindSky && kind != kKindNotDrawn && kind != kKindObjective; }

// Two signed keys as one unsigned number of the same order.
uint64_t packKeys(int32_t first, int32_t second) {
    // Flipping the sign bit maps int32 order onto uint32 order: -1 (0xFFFFFFFF) becomes 0x7FFFFFFF
    // and 0 becomes 0x80000000, so -1 still sorts first. The first key takes the high half, so it
    // decides before the second.
    return uint64_t(uint32_t(first) ^ 0x80000000u) << 32 | uint64_t(uint32_t(second) ^ 0x80000000u);
}

}  // namespace

std::vector<WorldGroup> worldGroups(const std::vector<Batch>& sceneBatches, std::span<const DrawItem> items) {
    // The groups hold pointers to sceneBatches and to the items' brush vectors, so they are valid
    // only while those live.
    std::vector<WorldGroup> groups{{&sceneBatches, kIdentity}};
    for (const DrawItem& item : items)
        if (item.brush)
            groups.push_back({item.brush, item.transform});
    return groups;
}

void sortSurfaces(std::span<const WorldGroup> groups, std::span<const DrawItem> items, SurfaceList& list) {
    list.sources.clear();
    list.order.clear();
    // The order entry reads sources.size() before the source is pushed, so its index is exactly
    // the position the source then takes.
    auto add = [&](const Batch& batch, const Mat4& matrix, int item, int32_t page, int32_t last) {
        list.order.push_back({packKeys(batch.sort, batch.materialId), packKeys(page, last),
                              uint32_t(list.sources.size())});
        list.sources.push_back({&batch, &matrix, item});
    };
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const Batch& batch : *groups[g].batches) {
            if (!inSortedList(batch.kind))
                continue;
            // The fourth key sets brush groups apart by their group index (1, 2, ...). Scene
            // batches take 2047 when vertex-lit and 2048 otherwise, so at equal earlier keys
            // vertex-lit scene batches come before the other scene batches.
            const int32_t last = g > 0                            ? int32_t(g)
                                 : batch.lightmap == kVertexLit ? kVertexLitGroupKey
                                                                : kWorldGroupKey;
            // A negative lightmap page collapses to kNoLightmapKey, the same third key that every
            // model surface gets.
            add(batch, groups[g].matrix, -1, batch.lightmap < 0 ? kNoLightmapKey : batch.lightmap, last);
        }
    }
    for (std::size_t j = 0; j < items.size(); ++j) {
        const DrawItem& item = items[j];
        // Items without a model, or with flag bit 0 set, add nothing; model batches with a screen
        // effect are left out too.
        if (!item.model || (item.flags & 1))
            continue;
        for (const Batch& batch : item.model->batches)
            if (inSortedList(batch.kind) && batch.screenEffect == 0)
                add(batch, item.transform, int(j), kNoLightmapKey, int32_t(j));
    }
    // The list position breaks ties, so equal keys keep their list order.
    std::sort(list.order.begin(), list.order.end(), [](const SurfaceOrder& a, const SurfaceOrder& b) {
        if (a.high != b.high)
            return a.high < b.high;
        return a.low != b.low ? a.low < b.low : a.index < b.index;
    });
    // Keys 2 and 3 are unpacked from low by undoing the sign flip; keys 0 and 1 are read back from
    // the batch, which holds the same values.
    list.refs.resize(list.order.size());
    for (std::size_t i = 0; i < list.order.size(); ++i) {
        const SurfaceOrder& o = list.order[i];
        const SurfaceList::Source& source = list.sources[o.index];
        const Batch& batch = *source.batch;
        list.refs[i] = {source.batch, *source.matrix, source.item,
                        {batch.sort, batch.materialId, int32_t(uint32_t(o.low >> 32) ^ 0x80000000u),
                         int32_t(uint32_t(o.low) ^ 0x80000000u)}};
    }
}

std::vector<ListRef> sortedSurfaces(std::span<const WorldGroup> groups, std::span<const DrawItem> items) {
    SurfaceList list;
    sortSurfaces(groups, items, list);
    return std::move(list.refs);
}

}  // namespace tlm::render
