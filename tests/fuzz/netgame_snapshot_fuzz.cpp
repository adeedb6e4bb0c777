// Script fields of random kinds and values on the entities, players and HUD elements of a
// fixed multiplayer world, then the snapshots of two clients and the baselines.
#include "fuzz.hpp"

#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "net/netfield.hpp"
#include "net/server_game.hpp"
#include "netgame/world_game.hpp"
#include "script/value.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/mp_game_folder.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// Each seed is a run of target byte, key byte and value, as the main loop reads them; target bytes
// count modulo the nine targets the fixture builds.
tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"corpse", std::string("\x00\x00\x01\x03\x00\x00\x00\x00\x02\x0a\x01\x01\x02\x00\x00\x00", 16)},
        {"hud", std::string("\x05\x12\x02\x00\x00\x80\x7f\x05\x13\x01\x00\x00\x00\x00", 14)},
        {"trajectory", std::string("\x03\x0e\x01\x05\x00\x00\x00\x03\x0f\x02\xff\xff\x7f\x7f\x03\x10\x04", 17)},
    };
}

using tlm::fuzz::check;

namespace {

// The fields the snapshot reads; the input picks one by number.
const char* const kFuzzKeys[] = {
    "origin", "angles", "model", "health", "maxhealth", "name", "sessionteam", "sessionstate", "$weapon",
    "$viewmodel", "$bodyslot", "$bodyclient", "$deathanim", "$bodyflip", "$trtype", "$trtime", "$trbase",
    "$trdelta", "$owner", "$team", "archived", "$hidden", "$trduration", "$arate", "$atime", "$abase",
    "$bodythink", "weaponinfo", "x", "y", "label", "alpha",
};
// Used as the modulus for the key byte, giving indexes 0..31.
constexpr size_t kFuzzKeyCount = sizeof(kFuzzKeys) / sizeof(kFuzzKeys[0]);

const char* const kFuzzTexts[] = {"", "none", "*1", "*2", "*999999999999", "xmodel/crate", "rifle_mp",
                                  "axis", "allies", "playing", "spectator", "trigger_x", "*", "*-1"};
constexpr size_t kFuzzTextCount = sizeof(kFuzzTexts) / sizeof(kFuzzTexts[0]);

// Builds one of six value kinds: empty, integer, float, one of the listed texts, a three-float
// vector, or a fixed localized string.
tlm::script::Value fuzzValue(tlm::fuzz::Reader& in) {
    switch (in.byte() % 6) {
    case 0: return tlm::script::Value();
    case 1: return tlm::script::Value(in.raw<int32_t>());
    case 2: return tlm::script::Value(in.raw<float>());
    case 3: return tlm::script::Value(kFuzzTexts[in.byte() % kFuzzTextCount]);
    case 4: return tlm::script::Value(tlm::script::Vec3{in.raw<float>(), in.raw<float>(), in.raw<float>()});
    default: return tlm::script::Value(tlm::script::LocalizedString{"HUD_X"});
    }
}

// The entry holds this in a static, so it is built on the first input and reused afterwards. Hence
// the field erasing at the start of every run.
struct Fixture {
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;
    std::unique_ptr<tlm::netgame::WorldGame> game;
    std::vector<std::shared_ptr<tlm::script::Object>> targets;

    Fixture() {
        // Sends stdout to /dev/null and aborts if that fails.
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        tlm::test::MapBuilder map;
        map.room({-256, -256, 0}, {256, 256, 128}, 16);
        map.beginModel();
        map.box({100, 100, 0}, {120, 120, 20});
        map.endModel();
        map.entities(tlm::test::entityText({{{"classname", "worldspawn"}},
                                            {{"classname", "info_player_start"}, {"origin", "0 0 16"}},
                                            {{"classname", "script_brushmodel"}, {"model", "*1"}}}));
        folder.addMap("m", map.build(), true);
        tlm::test::addMpScripts(folder);
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", true, nullptr);
        // The client limit is set before mpStart reads the world.
        world->cvars["sv_maxclients"] = "4";
        tlm::game::mpStart(*world, tlm::test::kMpGametype);
        game = std::make_unique<tlm::netgame::WorldGame>(world.get(), "m", "tiny", 5, 4);
        // Two clients connect and begin. Their player objects become targets 0 and 1, and a failed
        // connect aborts through check.
        for (int slot = 0; slot < 2; ++slot) {
            check(game->clientConnect(slot, "\\name\\p" + std::to_string(slot)));
            game->clientBegin(slot);
            // clientNumber maps the connection slot to the index into mpState->clients.
            targets.push_back(world->mpState->clients[size_t(game->clientNumber(slot))].player->object);
        }
        // These four spawned entities become targets 2..5. The three HUD elements below, which
        // also go into the world's HUD list, are 6..8.
        for (const char* classname : {"script_model", "playercorpse", "trigger_multiple", "weapon_rifle_mp"}) {
            targets.push_back(world->spawnEntity(classname)->object);
        }
        for (int i = 0; i < 3; ++i) {
            auto elem = std::make_shared<tlm::script::Object>();
            elem->className = "hudelem";
            world->ui.hudElements.push_back(elem);
            targets.push_back(elem);
        }
    }
};

// Requires a full-size player state, entity numbers 0..1007 and client numbers 0..63, each with a
// non-null record of exact size.
void checkView(const tlm::net::SnapshotView& view) {
    check(view.playerState.size() == size_t(tlm::net::kPlayerStateSize));
    for (const auto& [number, record] : view.entities) {
        check(number >= 0 && number <= 1007 && record && record->size() == size_t(tlm::net::kEntityStateSize));
    }
    for (const auto& [number, record] : view.clients) {
        check(number >= 0 && number < 64 && record && record->size() == size_t(tlm::net::kClientStateSize));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    tlm::fuzz::Reader in(tlm::fuzz::input(data, size));
    // Fields set by the last input go first, so each input starts from the same world.
    for (const auto& target : f.targets) {
        for (size_t k = 0; k < kFuzzKeyCount; ++k) target->fields.erase(kFuzzKeys[k]);
    }
    // Applies at most 64 field assignments, fewer if the input runs out.
    for (int n = 0; n < 64 && !in.done(); ++n) {
        const size_t target = in.byte() % f.targets.size();
        const char* key = kFuzzKeys[in.byte() % kFuzzKeyCount];
        f.targets[target]->set(key, fuzzValue(in));
    }
    checkView(f.game->snapshot(0));
    checkView(f.game->snapshot(1));
    // Baselines are only allowed at numbers 64..1007, so client slots below 64 never get one.
    for (const auto& [number, record] : f.game->baselines()) {
        check(number >= 64 && number <= 1007 && record.size() == size_t(tlm::net::kEntityStateSize));
    }
    // Runs after the checks for crashes only; nothing about its result is checked.
    f.game->forwardToClients();
    return 0;
}
