/*
 * Maps players' script team text to team numbers and derives per-team data for the multiplayer
 * view: the local player's team, a team's display colour, the head icons to draw and the client
 * under the crosshair. Each function returns a neutral result (kTeamNone, an empty list or -1)
 * when the world has no multiplayer state. The head icons and the crosshair lookup both go through
 * the slot-indexed client table in MpState, where mp.localClient picks the local player.
 */
#include "game/killcam/teams.hpp"

#include "game/combat/locational_trace.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"

#include <cstdlib>
#include <sstream>

namespace tlm::game {

// The comparison is exact and case-sensitive, so "Axis" or "axis " both give kTeamNone.
int32_t mpTeamNumber(std::string_view text) {
    if (text == "axis") return kTeamAxis;
    if (text == "allies") return kTeamAllies;
    if (text == "spectator") return kTeamSpectator;
    return kTeamNone;
}

int32_t mpTeamOf(const World& world, const Entity* entity) {
    if (!world.mpState || !entity) return kTeamNone;
    return mpTeamNumber(entity->object->get("sessionteam").toString());
}

int32_t mpLocalTeam(const World& world) {
    if (!world.mpState) return kTeamNone;
    const MpState& mp = *world.mpState;
    // A negative or past-the-end local slot counts as no local player instead of indexing out of
    // range.
    if (mp.localClient < 0 || static_cast<size_t>(mp.localClient) >= mp.clients.size()) return kTeamNone;
    return mpTeamOf(world, mp.clients[static_cast<size_t>(mp.localClient)].player);
}

MpColor mpTeamColor(int32_t team, std::string_view axisColor, std::string_view alliesColor) {
    // Every team other than axis or allies is white, spectator and none included.
    if (team != kTeamAxis && team != kTeamAllies) return {1.0f, 1.0f, 1.0f, 1.0f};
    MpColor color = team == kTeamAxis ? MpColor{1.0f, 0.5f, 0.5f, 1.0f} : MpColor{0.5f, 0.5f, 1.0f, 1.0f};
    const std::string_view text = team == kTeamAxis ? axisColor : alliesColor;
    if (text.empty()) return color;
    std::istringstream in{std::string(text)};
    float rgb[3] = {};
    // The text replaces the default only when all three numbers parse. For example, "0.2 0.8"
    // keeps the default. Alpha always stays 1, values are not clamped, and anything after the
    // third number is ignored.
    if (in >> rgb[0] >> rgb[1] >> rgb[2]) {
        for (size_t i = 0; i < 3; ++i) color[i] = rgb[i];
    }
    return color;
}

std::vector<MpHeadIcon> mpHeadIcons(const World& world) {
    std::vector<MpHeadIcon> icons;
    if (!world.mpState) return icons;
    const MpState& mp = *world.mpState;
    const int32_t localTeam = mpLocalTeam(world);
    // The icon size is 10 plus the cvar. For example, "4" gives 14, and text that does not start
    // with a number adds 0.
    float size = 10.0f;
    if (const auto it = world.cvars.find("cg_scriptIconSize"); it != world.cvars.end() && !it->second.empty())
        size += std::strtof(it->second.c_str(), nullptr);  // strtof: defined on overflow
    for (size_t slot = 0; slot < mp.clients.size(); ++slot) {
        const MpClient& client = mp.clients[slot];
        // This skips slots whose state is not 2, slots without a player, and the local player's
        // own slot.
        if (client.state != 2 || !client.player || static_cast<int32_t>(slot) == mp.localClient) continue;
        const script::Object& o = *client.player->object;
        if (o.get("sessionstate").toString() != "playing") continue;
        const script::Value icon = o.get("headicon");
        if (!icon.is<std::string>() || icon.asString().empty()) continue;
        const int32_t iconTeam = mpTeamNumber(o.get("headiconteam").toString());
        // An icon shows when its team matches the local team, when the local player is a
        // spectator, or when its team text is not a known team.
        if (iconTeam != localTeam && localTeam != kTeamSpectator && iconTeam != kTeamNone) continue;
        const script::Value origin = o.get("origin");
        // A missing or non-vector origin draws at the world origin. The icon is raised 82 units
        // above the origin.
        Vec3 at = origin.is<Vec3>() ? origin.asVector() : Vec3{};
        at[2] += 82.0f;
        icons.push_back({at, icon.asString(), size});
    }
    return icons;
}

int32_t mpCrosshairClient(World& world, const Vec3& start, const Vec3& direction) {
    if (!world.mpState) return -1;
    const MpState& mp = *world.mpState;
    // The ray is 8192 units long only for a unit direction; a longer vector traces proportionally
    // farther.
    const Vec3 end{start[0] + direction[0] * 8192.0f, start[1] + direction[1] * 8192.0f,
                   start[2] + direction[2] * 8192.0f};
    const Entity* local = mpClientEntity(world, mp.localClient);
    int32_t location = 0;
    const TraceResult hit = locationalTrace(world, start, end, 0x2000001u, local, nullptr, location);
    if (hit.entity < 0) return -1;
    const Entity* e = world.entityByNumber(hit.entity);
    // A hit entity number that resolves to no entity gives -1; otherwise mpClientOf decides the
    // slot.
    return e ? mpClientOf(world, e) : -1;
}

}  // namespace tlm::game
