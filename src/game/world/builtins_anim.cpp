#include "game/anim/animstate.hpp"
#include "game/anim/animtree.hpp"
#include "game/world/world.hpp"

#include <memory>
#include <stdexcept>

namespace tlm::game {

void World::useAnimTree(Entity& e, const std::string& name) {
    const AnimTree* tree = animLibrary.tree(name);
    if (tree == nullptr) throw std::runtime_error("unknown animtree " + name);
    if (e.animTree == tree->name && e.animState != nullptr) return;  // running animations survive
    e.animTree = tree->name;
    e.animState = std::make_unique<AnimState>(*tree, animLibrary);
}

}  // namespace tlm::game
