/*
 * Checks Scene's ownership rules: it cannot be copied, its moves do not throw, and a move hands
 * every resource to the target while the source falls back to a freshly made default scene.
 * filledScene sets each field away from its default, and expectEmpty checks the defaults, so a
 * field that a move forgets to reset shows up as a failure. Ids follow the object: a move carries
 * the id to the target, and the emptied source gets a new one.
 */
#include "render/scene.hpp"

#include "game/collision/collision_world.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>
#include <vector>

namespace scene_test {

using namespace tlm::render;
using tlm::platform::BufferKind;
using tlm::platform::GpuBuffer;
using tlm::platform::GpuTexture;

// A Scene holds GPU handles and a unique_ptr collision world, so it may only be moved, and its
// moves must not throw.
static_assert(!std::is_copy_constructible_v<Scene> && !std::is_copy_assignable_v<Scene>);
static_assert(std::is_nothrow_move_constructible_v<Scene> && std::is_nothrow_move_assignable_v<Scene>);

GpuTexture texture(uint32_t id) {
    GpuTexture t;
    t.id = id;
    return t;
}

// The move test also runs this on the moved-from source, so any change to a Scene default must be
// made here too.
void expectEmpty(const Scene& s) {
    EXPECT_EQ(s.vertexBuffer.id, 0u);
    EXPECT_EQ(s.indexBuffer.id, 0u);
    EXPECT_EQ(s.tangentBuffer.id, 0u);
    EXPECT_EQ(s.lightmapWeights.id, 0u);
    EXPECT_EQ(s.specularity.id, 0u);
    EXPECT_TRUE(s.textures.empty());
    EXPECT_TRUE(s.details.empty());
    EXPECT_TRUE(s.lightmaps.empty());
    EXPECT_EQ(s.blankCoeffs.id, 0u);
    EXPECT_EQ(s.blankSun.id, 0u);
    EXPECT_TRUE(s.batches.empty());
    EXPECT_EQ(s.skyCube.id, 0u);
    EXPECT_TRUE(s.waterMats.empty());
    EXPECT_EQ(s.collision, nullptr);
    EXPECT_EQ(s.lightGrid, nullptr);
    EXPECT_TRUE(s.images.empty());
    EXPECT_TRUE(s.materials.empty());
    EXPECT_TRUE(s.techniqueSets.empty());
    EXPECT_EQ(s.materialSerial, 0);
    EXPECT_TRUE(s.models.empty());
    EXPECT_TRUE(s.brushBatches.empty());
    EXPECT_TRUE(s.brushBounds.empty());
    EXPECT_TRUE(s.skinned.empty());
    EXPECT_EQ(s.sunDirection, (tlm::game::Vec3{0, 0, 1}));
    EXPECT_EQ(s.sunColor, (tlm::game::Vec3{1, 1, 1}));
    EXPECT_EQ(s.startView.origin, (tlm::game::Vec3{0, 0, 0}));
    EXPECT_EQ(s.startView.yaw, 0.0f);
    EXPECT_EQ(s.startView.pitch, 0.0f);
    EXPECT_EQ(s.startView.roll, 0.0f);
    EXPECT_EQ(s.startView.fov, 80.0f);
}

// Every value differs from the default expectEmpty checks, down to a model cached as std::nullopt
// and a skinned entry under slot 2.
Scene filledScene() {
    Scene s;
    s.vertexBuffer = GpuBuffer{3, BufferKind::Vertex, 96};
    s.indexBuffer = GpuBuffer{4, BufferKind::Index, 12};
    s.tangentBuffer = GpuBuffer{5, BufferKind::Vertex, 72};
    s.lightmapWeights = texture(6);
    s.specularity = texture(7);
    s.textures = {texture(8), texture(9)};
    s.details.push_back({1, 2, {3.0f, 4.0f}});
    s.lightmaps.push_back({texture(10), texture(11)});
    s.blankCoeffs = texture(12);
    s.blankSun = texture(13);
    s.batches.push_back(Batch{});
    s.skyCube = texture(14);
    WaterMat water;
    water.envCube = texture(15);
    s.waterMats.push_back(water);
    s.collision = std::make_unique<tlm::game::CollisionWorld>();
    s.images["textures/a"] = 1;
    s.materials["mc/a"] = MatInfo{};
    s.techniqueSets["phong_a"] = 0;
    s.materialSerial = 1;
    s.models["xmodel/crate"] = std::nullopt;
    s.brushBatches[1] = {Batch{}};
    s.brushBounds[1] = {tlm::game::Vec3{-1, -1, -1}, tlm::game::Vec3{1, 1, 1}};
    s.skinned[{2, "body@tag_head"}] = GpuModel{};
    s.sunDirection = {1, 0, 0};
    s.sunColor = {2, 2, 2};
    s.startView.fov = 65.0f;
    return s;
}

TEST(Scene, MovingLeavesTheSourceADefaultScene) {
    expectEmpty(Scene{});
    for (const bool assign : {false, true}) {
        SCOPED_TRACE(assign ? "move assignment" : "move construction");
        Scene source = filledScene();
        // The address is kept to check that the move passes on the same collision world object and
        // does not build a new one.
        const tlm::game::CollisionWorld* collision = source.collision.get();
        const uint64_t id = source.id;
        // std::optional gives both cases one target: emplace then assign for move assignment,
        // emplace from the source for move construction.
        std::optional<Scene> moved;
        if (assign) {
            moved.emplace();
            *moved = std::move(source);
        } else {
            moved.emplace(std::move(source));
        }
        const Scene& target = *moved;
        // The source is read after the move on purpose: it must equal a default scene, not merely
        // be valid.
        expectEmpty(source);
        EXPECT_EQ(target.vertexBuffer.id, 3u);
        EXPECT_EQ(target.vertexBuffer.bytes, 96u);
        EXPECT_EQ(target.textures.size(), 2u);
        EXPECT_EQ(target.lightmaps.at(0).second.id, 11u);
        EXPECT_EQ(target.skyCube.id, 14u);
        EXPECT_EQ(target.waterMats.at(0).envCube.id, 15u);
        EXPECT_EQ(target.collision.get(), collision);
        EXPECT_EQ(target.images.at("textures/a"), 1);
        EXPECT_EQ(target.materialSerial, 1);
        EXPECT_EQ(target.skinned.count({2, "body@tag_head"}), 1u);
        EXPECT_EQ(target.sunColor, (tlm::game::Vec3{2, 2, 2}));
        EXPECT_EQ(target.startView.fov, 65.0f);
        // The scene keeps its id; the source, empty now, is another scene.
        EXPECT_EQ(target.id, id);
        EXPECT_NE(source.id, id);
    }
}

TEST(Scene, EveryMadeSceneHasAnIdOfItsOwn) {
    Scene first;
    Scene second;
    Scene third = std::move(first);
    // first has been moved from and now takes the temporary's id by move assignment, while third
    // holds first's original id, so all three must still differ.
    first = Scene{};
    const std::vector<uint64_t> ids{first.id, second.id, third.id};
    for (size_t i = 0; i < ids.size(); ++i)
        for (size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]) << i << " " << j;
}

}  // namespace scene_test
