/*
 * Builds the scores command text from the world's multiplayer clients. Each slot with a nonzero
 * state and a player becomes one row, read from the player's script object and the client record.
 * The rows are sorted with mpSortScoreClients and formatted with the team scores, passing index 1
 * before index 0.
 */
#include "game/mp/scores.hpp"

#include "game/killcam/scores_text.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>

namespace tlm::game {

namespace {

// A field that numberAsInt cannot turn into an integer counts as 0, so a player object without
// "score" or "deaths" scores 0.
int32_t intField(const script::Object& o, const char* name) { return numberAsInt(o.get(name)).value_or(0); }

// Position from 1 of the icon in the list; 0 for an empty or unknown icon.
int32_t statusIconNumber(const MpState& mp, const script::Value& icon) {
    if (icon.isUndefined()) return 0;
    const std::string name = icon.toString();
    if (name.empty()) return 0;
    const auto found = std::find(mp.statusIcons.begin(), mp.statusIcons.end(), name);
    // With three precached icons, the third one gives 3. An icon that was never precached gives 0,
    // the same as having no icon.
    return found == mp.statusIcons.end() ? 0 : static_cast<int32_t>(found - mp.statusIcons.begin()) + 1;
}

}  // namespace

std::string mpScoresCommand(const World& world) {
    if (!world.mpState) return "b 0 0 0";
    const MpState& mp = *world.mpState;
    std::vector<MpScoreClient> rows;
    for (size_t slot = 0; slot < mp.clients.size(); ++slot) {
        const MpClient& client = mp.clients[slot];
        if (client.state == 0 || !client.player) continue;
        const script::Object& o = *client.player->object;
        MpScoreClient row;
        row.client = static_cast<int32_t>(slot);
        row.score = intField(o, "score");
        row.deaths = intField(o, "deaths");
        row.ping = client.ping;
        // State 1 marks a connecting client; slots in state 0 were already skipped above.
        row.connecting = client.state == 1;
        row.spectator = o.get("sessionteam").toString() == "spectator";
        row.statusIcon = statusIconNumber(mp, o.get("statusicon"));
        rows.push_back(row);
    }
    mpSortScoreClients(rows);
    return game::mpScoresCommand(rows, mp.teamScores[1], mp.teamScores[0]);
}

}  // namespace tlm::game
