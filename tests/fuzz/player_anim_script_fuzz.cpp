// The player animation script parser on random text, and both queries on what it stored.
#include "fuzz.hpp"

#include "game/mp/player_anim_script.hpp"
#include "support/player_anim_files.hpp"

#include <string>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"fixture", tlm::test::kPlayerAnimScriptText},
        {"small", "defines set movetype m = walk and run\nevents e { movetype m, firing { legs a both b duration 5 } }"},
        {"broken", "animations state combat { idle { default { legs\n } } }"},
    };
}

using tlm::fuzz::check;

namespace {

// For each name, the returned item must be an element of that name's own vector and must satisfy
// holds in the same context. Every part body must be 0..2.
void query(const tlm::game::PlayerAnimScript& script, const tlm::game::PlayerAnimScript::ItemMap& map, bool events,
           const tlm::game::PaContext& context) {
    for (const auto& [name, items] : map) {
        const tlm::game::PaItem* item = events ? script.event(name, context) : script.animation(name, context);
        if (!item) continue;
        check(item >= items.data() && item < items.data() + items.size());
        check(script.holds(*item, context));
        for (const tlm::game::PaCommand& command : item->commands) {
            for (const tlm::game::PaPart& part : command.parts) check(part.body >= 0 && part.body <= 2);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = tlm::fuzz::input(data, size);
    tlm::game::PlayerAnimScript script;
    std::string error;
    // A failed parse must leave an error that begins with "line ", since rfind at 0 tests for a
    // prefix.
    if (!script.parse(text, &error)) check(error.rfind("line ", 0) == 0);

    tlm::game::PaContext plain;
    // Several fields are set here, so conditions on move type, position, strafing, firing,
    // mounting and anim type can match.
    tlm::game::PaContext busy;
    busy.moveType = "run";
    busy.weaponPosition = "ads";
    busy.strafing = "left";
    busy.firing = busy.mounted = true;
    busy.playerAnimType = "rifle";
    // Both contexts are queried against both the animation and event maps.
    for (const tlm::game::PaContext* context : {&plain, &busy}) {
        query(script, script.animations, false, *context);
        query(script, script.events, true, *context);
    }
    return 0;
}
