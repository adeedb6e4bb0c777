#pragma once

// The bot system of a world: the map's navigation graph and the mantle animations that the
// bots and the networked game's player movement share. Made on first need; the world holds
// it beside its multiplayer state.

#include "assets/xanim.hpp"
#include "game/bots/nav_graph.hpp"
#include "game/move/mantle.hpp"

#include <array>
#include <optional>

namespace tlm::game {

// `mantle` points into `mantleXAnims`, so the record stays where it was made (the world
// holds it through a shared pointer).
struct BotSystem {
    BotSystem() = default;
    BotSystem(const BotSystem&) = delete;
    BotSystem& operator=(const BotSystem&) = delete;

    std::optional<NavGraph> nav;                           // once mpNav built or loaded it
    std::array<std::optional<assets::XAnim>, 11> mantleXAnims;  // indexed like MantleAnims
    MantleAnims mantle;                                    // entry 0 stays empty
    bool mantleTried = false;                              // the animations were requested once
};

}  // namespace tlm::game
