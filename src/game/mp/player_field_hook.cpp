/*
 * Builds a hook that runs on script field writes and acts only on player entities and three
 * fields. Team and session-state writes must name one of four known words, or the hook throws. The
 * first "intermission" state seen in the hook's life writes one event line. Killcam entity writes
 * are traced per client slot, and only changes are logged. Both pieces of state sit behind shared
 * pointers, so every copy of the returned function shares them.
 */
#include "game/mp/player_field_hook.hpp"

#include "game/mp/clients.hpp"
#include "game/world/world.hpp"
#include "log/events.hpp"

#include <map>
#include <memory>
#include <stdexcept>

namespace tlm::game {

namespace {

bool isTeamWord(const std::string& text) {
    return text == "axis" || text == "allies" || text == "none" || text == "spectator";
}

bool isSessionStateWord(const std::string& text) {
    return text == "dead" || text == "playing" || text == "spectator" || text == "intermission";
}

}  // namespace

FieldWriteHook makePlayerFieldHook(World& world) {
    auto intermissionLogged = std::make_shared<bool>(false);
    auto killcamTrace = std::make_shared<std::map<int32_t, int32_t>>();
    return [&world, intermissionLogged, killcamTrace](const script::ObjectPtr& object, const std::string& field,
                                                       const script::Value& value) {
        if (field != "sessionteam" && field != "sessionstate" && field != "killcamentity") return;
        const Entity* e = world.entityOf(script::Value(object));
        if (!e || !e->isPlayer) return;

        if (field == "killcamentity") {
            // When events are off, the trace is not updated either. After events are turned on,
            // comparisons start from the last value seen while they were on.
            if (!log::eventsEnabled() || !value.is<int32_t>()) return;
            const int32_t slot = mpClientOf(world, e);
            const int32_t followed = value.asInt();
            // A slot seen for the first time starts at -1. A first write of a negative value
            // therefore logs nothing, while a first write of 7 logs "follows entity 7".
            auto [it, inserted] = killcamTrace->try_emplace(slot, -1);
            if (it->second != followed) {
                if (followed < 0) log::Event("killcam") << "client " << slot << " ends";
                else log::Event("killcam") << "client " << slot << " follows entity " << followed;
            }
            it->second = followed;
            return;
        }

        const std::string text = value.toString();
        // This runs before the word checks below; "intermission" passes them, so this event line
        // is never followed by a throw for the same write.
        if (field == "sessionstate" && text == "intermission" && !*intermissionLogged) {
            *intermissionLogged = true;
            log::event("life", "intermission");
        }
        if (field == "sessionteam" && !isTeamWord(text))
            throw std::runtime_error("'" + text + "' is an illegal sessionteam string. Must be allies, axis, none, or spectator.");
        if (field == "sessionstate" && !isSessionStateWord(text))
            throw std::runtime_error("'" + text +
                                     "' is an illegal sessionstate string. Must be playing, dead, spectator, or intermission.");
    };
}

}  // namespace tlm::game
