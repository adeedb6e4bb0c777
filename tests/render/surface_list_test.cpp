/*
 * Checks how the draw list is built from batches. worldGroups gathers the world batches and each
 * brush item into groups with their matrices, and sortedSurfaces turns the groups plus model items
 * into ListRefs ordered by four integer keys. The tests pin down the keys each kind of surface
 * gets, show that equal keys keep their order, and list which surfaces never reach the list.
 */
#include "render/surface_list.hpp"

#include <gtest/gtest.h>

namespace surface_list_test {

using namespace tlm::render;

// Only the fields the sort and the filters read are set; everything else keeps Batch's defaults.
Batch batch(int kind, int sort, int material, int lightmap) {
    Batch b;
    b.kind = kind;
    b.sort = sort;
    b.materialId = material;
    b.lightmap = lightmap;
    return b;
}

std::vector<std::array<int32_t, 4>> keysOf(const std::vector<ListRef>& list) {
    std::vector<std::array<int32_t, 4>> keys;
    for (const ListRef& ref : list)
        keys.push_back(ref.keys);
    return keys;
}

TEST(SurfaceList, SortsByTheFourKeysInOrder) {
    // Keys are sort, material, lightmap and group, compared in that order, and world surfaces take
    // 2048 as the group key. kVertexLit and kNoLightmap both sort under lightmap 31 and differ
    // only in the fourth key, 2047 for vertex-lit, so the vertex-lit batch comes first.
    const std::vector<Batch> world = {batch(0, 9, 1, 0), batch(0, 2, 7, 3), batch(0, 2, 5, 4), batch(0, 2, 5, 1),
                                      batch(0, 2, 5, kVertexLit), batch(0, 2, 5, kNoLightmap)};
    const auto list = sortedSurfaces(worldGroups(world, {}), {});
    EXPECT_EQ(keysOf(list), (std::vector<std::array<int32_t, 4>>{{2, 5, 1, 2048},
                                                                  {2, 5, 4, 2048},
                                                                  {2, 5, 31, 2047},
                                                                  {2, 5, 31, 2048},
                                                                  {2, 7, 3, 2048},
                                                                  {9, 1, 0, 2048}}));
    // Refs point at the caller's own batches, and world refs carry item -1.
    EXPECT_EQ(list[0].batch, &world[3]);
    EXPECT_EQ(list[2].batch, &world[4]);
    EXPECT_EQ(list[0].item, -1);
}

TEST(SurfaceList, EqualKeysKeepListOrder) {
    std::vector<Batch> world;
    // Forty identical keys, told apart only by firstIndex, must come out in input order.
    for (int i = 0; i < 40; ++i) {
        world.push_back(batch(0, 1, 1, 0));
        world.back().firstIndex = uint32_t(i);
    }
    const auto list = sortedSurfaces(worldGroups(world, {}), {});
    ASSERT_EQ(list.size(), world.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].batch->firstIndex, i);
}

TEST(SurfaceList, ModelSurfacesSortUnderLightmap31AndBrushGroupsByNumber) {
    const std::vector<Batch> world = {batch(0, 1, 1, 0), batch(0, 1, 1, 40)};
    const std::vector<Batch> brush = {batch(0, 1, 1, 40)};
    GpuModel model;
    // A model batch sorts under lightmap 31 whether it has kItemLit or 0, with its item index as
    // the fourth key. The brush keeps lightmap 40 and takes its item index 1, so it sorts before
    // the world's lightmap-40 batch with key 2048.
    model.batches = {batch(0, 1, 1, kItemLit), batch(0, 0, 1, 0)};
    std::vector<DrawItem> items(3);
    items[0].model = &model;
    items[0].transform[12] = 5.0f;
    items[1].brush = &brush;
    items[1].transform[13] = 7.0f;
    items[2].model = &model;
    const auto groups = worldGroups(world, items);
    // Only the world and the brush item form groups; model items reach sortedSurfaces through the
    // items argument.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].matrix[13], 7.0f);
    const auto list = sortedSurfaces(groups, items);
    EXPECT_EQ(keysOf(list), (std::vector<std::array<int32_t, 4>>{{0, 1, 31, 0},
                                                                  {0, 1, 31, 2},
                                                                  {1, 1, 0, 2048},
                                                                  {1, 1, 31, 0},
                                                                  {1, 1, 31, 2},
                                                                  {1, 1, 40, 1},
                                                                  {1, 1, 40, 2048}}));
    EXPECT_EQ(list[0].item, 0);
    // A ref carries its item's transform, so model and brush surfaces are drawn where their item
    // is.
    EXPECT_EQ(list[0].matrix[12], 5.0f);
    EXPECT_EQ(list[5].batch, &brush[0]);
    EXPECT_EQ(list[5].matrix[13], 7.0f);
}

TEST(SurfaceList, SkyHiddenObjectiveEffectAndFlaggedSurfacesStayOut) {
    std::vector<Batch> world;
    // World batches of kinds 0 to 8 go in; kinds 5, 6 and 8 stay out of the list.
    for (int kind = 0; kind <= 8; ++kind)
        world.push_back(batch(kind, 0, kind, 0));
    GpuModel model;
    model.batches = {batch(kKindSky, 0, 0, 0), batch(kKindNotDrawn, 0, 0, 0), batch(kKindObjective, 0, 0, 0),
                     batch(kKindOpaque, 0, 0, 0), batch(kKindOpaque, 0, 1, 0)};
    model.batches[4].screenEffect = 1;
    std::vector<DrawItem> items(2);
    items[0].model = &model;
    items[1].model = &model;
    // Nonzero flags keep all of item 1's surfaces out. From item 0, only the opaque batch without
    // a screen effect is listed, second in order under lightmap 31.
    items[1].flags = 1;
    const auto list = sortedSurfaces(worldGroups(world, items), items);
    std::vector<int> kinds;
    for (const ListRef& ref : list)
        kinds.push_back(ref.batch->kind);
    EXPECT_EQ(kinds, (std::vector<int>{0, 0, 1, 2, 3, 4, 7}));
    EXPECT_EQ(list[1].item, 0);
}

}  // namespace surface_list_test
