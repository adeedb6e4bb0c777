#pragma once

// The local player riding another entity: "playerlinktodelta" and "playerlinktoabsolute",
// and the frame's step that carries the player and turns the view.

namespace tlm::game {

class World;

// Places the player on the parent's frame of the player link (or of a "linkto" link while
// the player rides no vehicle) and turns the view by the player link's mode.
void updatePlayerLink(World& world);

void registerPlayerLinkBuiltins(World& world);

}  // namespace tlm::game
