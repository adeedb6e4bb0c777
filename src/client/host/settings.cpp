/*
 * Routes every setting read and write for the client through the running world and the profile.
 * Reads give special names a fixed answer, then try the world's multiplayer-local value, then the
 * world's cvars, then the profile. Writes always go to the profile, and to the world's cvars as
 * well while a world runs. The menu accessors are lambdas that hold the app by reference.
 */
#include "client/host/settings.hpp"

#include "client/state/client_app.hpp"
#include "game/mp/match.hpp"
#include "util/ascii.hpp"

#include <cstdlib>

namespace tlm::client {

ui::SettingGet settingGetter(ClientApp& app) {
    return [&app](const std::string& name) { return getSetting(app, name); };
}

ui::SettingSet settingSetter(ClientApp& app) {
    return [&app](const std::string& name, const std::string& value) { setSetting(app, name, value); };
}

std::string getSetting(const ClientApp& app, const std::string& name) {
    const game::World* world = app.world.world.get();
    // Answered from whether a world exists, never from a stored value.
    if (name == "sv_running" || name == "cl_ingame") return world ? "1" : "0";
    // The pause is the client's own, kept in the profile where the main loop reads it; the
    // world's copy may be a loaded save's.
    if (name == "cl_paused") return getSetting(app.profile, name);
    if (world) {
        if (auto local = game::mpLocalCvar(*world, name)) return *local;
        const auto it = world->cvars.find(name);
        if (it != world->cvars.end()) return it->second;
    }
    return getSetting(app.profile, name, app.ui.multiplayer || worldIsMultiplayer(app));
}

float settingFloat(const ClientApp& app, const std::string& name, float fallback) {
    const std::string text = getSetting(app, name);
    // Text that is not a number gives atof's 0, not `fallback`.
    return text.empty() ? fallback : static_cast<float>(std::atof(text.c_str()));
}

void setSetting(ClientApp& app, const std::string& name, const std::string& value) {
    client::setSetting(app.profile, name, value);
    game::World* world = app.world.world.get();
    if (!world) return;
    world->cvars[name] = value;
    // sv_cheats follows tlm_cheats only in a single-player world, with single-player menus and no
    // network client.
    if (name != "tlm_cheats" || world->isMultiplayer() || app.ui.multiplayer || app.connection.client) return;
    // For example, "0" while cheats were given on the command line still writes "1".
    world->cvars["sv_cheats"] = util::textToInt(value) != 0 || app.options.cheatsOnCommandLine() ? "1" : "0";
}

bool worldIsMultiplayer(const ClientApp& app) { return app.world.world && app.world.world->isMultiplayer(); }

bool pausedSetting(const std::string& value) { return value == "1"; }

}  // namespace tlm::client
