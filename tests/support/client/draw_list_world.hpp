#pragma once

// A world and its scene for draw-list tests without a GPU: a room with the brush model "*1"
// at (200, 0, 0), an actor spawner, and the models "xmodel/crate" (static), "xmodel/character"
// (bones "tag_origin", "tag_weapon_right", "tag_flash"; one triangle on each of the first two),
// "xmodel/helmet" (root "tag_helmet", child "tag_plume" 5 up), "xmodel/plume" (root
// "tag_feather") and "xmodel/gun" (root "tag_grip" only). The animation tree "character" has
// the leaf "turn", which turns "tag_weapon_right" from no yaw to a quarter turn.

#include "game/world/world.hpp"
#include "render/draw_list.hpp"
#include "support/client/memory_models.hpp"
#include "support/game_folder.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tlm::test {

struct DrawListWorld {
    GameFolder folder;
    std::unique_ptr<game::World> world;
    render::Scene scene;
    platform::GpuDevice device;
    MemoryModels memory;
    render::SceneDrawContext context;

    // `slots` client slots in a multiplayer world.
    explicit DrawListWorld(bool multiplayer = false, size_t slots = 4);
    // The scene of a world made elsewhere over `vfs`, which must outlive this record.
    DrawListWorld(std::unique_ptr<game::World> made, const fs::Vfs& vfs);

    // A new entity of the class with the model and origin (and no angles).
    game::Entity& spawnModel(const std::string& model, const game::Vec3& origin,
                             const std::string& classname = "script_model");
    // Gives the entity the animation tree "character" with "turn" at full weight at the time
    // (0 no yaw, 1 a quarter turn).
    void animate(game::Entity& e, float time);
    // The first entity of the class.
    game::Entity* first(const std::string& classname) const;

    std::vector<render::DrawItem> draw(const render::Camera& camera = {});

private:
    void buildScene(const fs::Vfs& vfs);
};

}  // namespace tlm::test
