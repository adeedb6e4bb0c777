#include "render/surface_list.hpp"

#include <algorithm>

namespace tlm::render {

namespace {

// Sky, not-drawn and objective surfaces have passes of their own.
bool inSortedList(int kind) { return kind != kKindSky && kind != kKindNotDrawn && kind != kKindObjective; }

}  // namespace

std::vector<WorldGroup> worldGroups(const std::vector<Batch>& sceneBatches, std::span<const DrawItem> items) {
    std::vector<WorldGroup> groups{{&sceneBatches, kIdentity}};
    for (const DrawItem& item : items)
        if (item.brush)
            groups.push_back({item.brush, item.transform});
    return groups;
}

std::vector<ListRef> sortedSurfaces(std::span<const WorldGroup> groups, std::span<const DrawItem> items) {
    std::vector<ListRef> list;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const Batch& batch : *groups[g].batches) {
            if (!inSortedList(batch.kind))
                continue;
            const int32_t last = g > 0                            ? int32_t(g)
                                 : batch.lightmap == kVertexLit ? kVertexLitGroupKey
                                                                : kWorldGroupKey;
            const int32_t page = batch.lightmap < 0 ? kNoLightmapKey : batch.lightmap;
            list.push_back({&batch, groups[g].matrix, -1, {batch.sort, batch.materialId, page, last}});
        }
    }
    for (std::size_t j = 0; j < items.size(); ++j) {
        const DrawItem& item = items[j];
        if (!item.model || (item.flags & 1))
            continue;
        for (const Batch& batch : item.model->batches)
            if (inSortedList(batch.kind) && batch.screenEffect == 0)
                list.push_back({&batch, item.transform, int(j), {batch.sort, batch.materialId, kNoLightmapKey, int32_t(j)}});
    }
    std::stable_sort(list.begin(), list.end(), [](const ListRef& a, const ListRef& b) { return a.keys < b.keys; });
    return list;
}

}  // namespace tlm::render
