#pragma once

// Chat and obituaries: the client's two entry points that feed the chat buffer and the
// message list, and the drawing of the followed player, the chat lines and the typed line.

#include "hud/hud_context.hpp"
#include "hud/hud_frame.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tlm::game {
struct Entity;
struct MpObituary;
}

namespace tlm::hud {

// Chat bar colours by colour index; a negative index uses entry 7.
inline constexpr std::array<std::array<float, 3>, 10> kTab{{{0.0f, 0.0f, 0.0f},
                                                            {1.0f, 0.0f, 0.0f},
                                                            {0.0f, 1.0f, 0.0f},
                                                            {1.0f, 1.0f, 0.0f},
                                                            {0.0f, 0.0f, 1.0f},
                                                            {0.0f, 1.0f, 1.0f},
                                                            {1.0f, 0.0f, 1.0f},
                                                            {1.0f, 1.0f, 1.0f},
                                                            {0.5f, 0.5f, 1.0f},
                                                            {1.0f, 0.5f, 0.5f}}};

// Stores a chat message of the server command `kind` ("h" to all, else to the team) and
// logs it; "cg_teamChatsOnly" drops those to all.
void receiveChatMessage(HudContext& ctx, std::string_view kind, std::string_view text);

// Appends the obituary as a message with its kill icon shown for 5 s from startNs; its
// centre notice, when it has one, becomes the centre print at timeMs.
void queueObituaryMessage(HudContext& ctx, game::World& world, const game::MpObituary& obituary, uint64_t startNs,
                          int64_t timeMs);

// Two numbers of a client setting; (5, defaultY) when either does not read.
std::array<float, 2> settingPosition(const HudContext& ctx, const std::string& name, float defaultY);

// The player entity's script field "name" as text; empty when unset or without an entity.
std::string playerNameText(const game::Entity* entity);

// Multiplayer, not connected, board not shown: "following" and the followed player's name.
void drawFollowing(HudContext& ctx, HudFrame& frame);
// Multiplayer: the chat lines on their bars, then the line being typed.
void drawChat(HudContext& ctx, HudFrame& frame);

}  // namespace tlm::hud
