// HUD messages: the input's parts, split at 0 bytes, are a chat message, a screen message,
// a subtitle, a scores text, a server info string, an objective text with 0x1f pieces and a
// death quote. They go through the chat, the message windows and subtitles, the networked
// scoreboard, the objectives list and the death quote, drawn with a small font.
#include "fuzz.hpp"

#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "hud/hud_chat.hpp"
#include "hud/hud_pass.hpp"
#include "hud/hud_rig.hpp"
#include "ui/menu_records.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns any failed condition into an abort, which the fuzzer records as a crash for the input that
// caused it.
void check(bool ok) {
    if (!ok) std::abort();
}

// Built once and shared by every input. It holds a multiplayer world and a single-player world,
// plus the menu and items that the HUD context points at.
struct Setup {
    Setup() {
        // The chat log lines go nowhere.
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        // Both maps hold only a worldspawn. The World constructors below load them by name: "mp"
        // with true and "sp" with false.
        rig.folder.addEntityMap("mp", {{{"classname", "worldspawn"}}}, true);
        rig.folder.addEntityMap("sp", {{{"classname", "worldspawn"}}}, false);
        rig.folder.add("maps/mp/gametypes/dm.txt", "\"Deathmatch\"\n");
        mp = std::make_unique<tlm::game::World>(rig.folder.vfs(), "mp", true, nullptr);
        // Four default clients give the scoreboard rows to list, and client 0 is the local one.
        mp->mpState->clients.assign(4, tlm::game::MpClient{});
        mp->mpState->localClient = 0;
        sp = std::make_unique<tlm::game::World>(rig.folder.vfs(), "sp", false, nullptr);
        menu.rect = {20, 60, 600, 400};
        box.rect = {0, 40, 16, 16};
        box.textScale = 0.25f;
        header.textScale = 0.3f;
        quote.rect = {100, 300, 200, 50};
        quote.textScale = 0.25f;
        // The five HUD menu slots are filled in order, and the first is left null.
        rig.ctx.hudMenus = {nullptr, &menu, &box, &header, &quote};
        // Reliable sends are swallowed, so anything the chat path sends goes nowhere.
        rig.ctx.network.sendReliable = [](const std::string&) {};
        // Odd client numbers report no info, so of the four clients only 0 and 2 resolve: 0
        // becomes "c0" on team 0, and 2 becomes "c2" on team 2.
        rig.ctx.network.clientInfo = [](int32_t client, std::string& name, int32_t& team) {
            if (client % 2) return false;
            name = "c" + std::to_string(client);
            team = client % 4;
            return true;
        };
    }

    tlm::test::HudRig rig;
    std::unique_ptr<tlm::game::World> mp;
    std::unique_ptr<tlm::game::World> sp;
    tlm::ui::Menu menu;
    tlm::ui::Item box;
    tlm::ui::Item header;
    tlm::ui::Item quote;
};

// A function-local static is built on the first call and reused. Each input must therefore reset
// whatever state it changes.
Setup& setup() {
    static Setup s;
    return s;
}

// Only the four edges of each quad are checked for being finite.
void drawChecked(tlm::hud::HudContext& ctx, float width, float height) {
    for (const tlm::render::Quad2D& q : tlm::hud::drawHud(ctx, width, height, {}))
        check(std::isfinite(q.left) && std::isfinite(q.top) && std::isfinite(q.right) && std::isfinite(q.bottom));
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    return {
        {"chat", "h^1hello \x19world\0Welcome ^2back\0SUB_LINE one two\0b 2 1 0 0 5 10 1 0 1 3 7 2 0\0"
                 "\\g_gametype\\dm\0OBJ\x1f" "a\x1f" "b\0@QUOTE\n\nend"s},
        {"long", "i"s + std::string(300, 'x') + "\0"s + std::string(200, 'y') + " z\0\0b \0\\g_gametype\\..\\x\0"s +
                     std::string(800, 'w') + "\0 a b c"s},
        {"codes", "h^\0^9^\x14KEY\x15 arg\0\0b 70 0 0\0\0\x1f\x1f\x1f\0\n\t \n"s},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts = tlm::fuzz::splitArgs(tlm::fuzz::input(data, size));
    // Resizing to seven makes missing parts empty strings and drops extra ones, so parts[0] to
    // parts[6] can always be read.
    parts.resize(7);
    Setup& s = setup();
    tlm::test::HudRig& rig = s.rig;
    tlm::hud::HudContext& ctx = rig.ctx;
    // The first character of part 0 is the message kind and the rest is the chat text. For
    // example, "h^1hello" gives kind "h" and chat "^1hello".
    const std::string kind = parts[0].empty() ? std::string() : parts[0].substr(0, 1);
    const std::string chat = parts[0].empty() ? std::string() : parts[0].substr(1);

    // Multiplayer: chat, messages, subtitles and the board of a remote server.
    ctx.world = s.mp.get();
    s.mp->levelTime = 5000;
    ctx.remoteConnection = true;
    ctx.showScores = true;
    // Messages, subtitles, chat and scoreboard still hold the previous input's content in the
    // shared setup, so they are cleared first.
    ctx.messages.clear();
    ctx.subtitles.clear();
    ctx.chat = {};
    ctx.scoreboard = {};
    ctx.scoreboard.scoresText = parts[3];
    ctx.network.serverInfo = parts[4];
    ctx.chatField = {true, (size & 1) != 0, chat};
    ctx.centrePrintText = parts[1];
    // With levelTime 5000, the centre print dates from 100 ms earlier.
    ctx.centrePrintAt = 4900;
    tlm::hud::receiveChatMessage(ctx, kind, chat);
    tlm::game::addScreenMessage(ctx.messages, parts[1], false, 1);
    // The same text is added twice, once with each flag value, so both kinds of screen message are
    // drawn.
    tlm::game::addScreenMessage(ctx.messages, parts[1], true, 2);
    // The third subtitle field comes from size % 7, so it ranges from 0 to 6.
    ctx.subtitles.push_back({parts[2], 1, static_cast<float>(size % 7)});
    rig.localization.set("SUB_LINE", parts[2]);
    // One second expressed in nanoseconds.
    rig.nanos = 1000000000ull;
    drawChecked(ctx, 640, 480);
    // A second resolution checks that the layout stays finite at another scale.
    drawChecked(ctx, 1920, 1080);

    // Single player: the objectives and the death quote.
    ctx.world = s.sp.get();
    s.sp->levelTime = 5000;
    ctx.remoteConnection = false;
    ctx.deathTime = 100;
    for (size_t i = 0; i < s.sp->campaign.objectives.size(); ++i) {
        // Objective states cycle through 0 to 5. For example, with size 10, objectives 0, 1 and 2
        // get states 4, 5 and 0.
        s.sp->campaign.objectives[i].state = static_cast<int32_t>((size + i) % 6);
        s.sp->campaign.objectives[i].text = parts[5];
    }
    // The key text is capped at 64 characters and then given two placeholders to fill.
    rig.localization.set("OBJ", parts[5].substr(0, 64) + " &&1 &&2");
    // The death quote is set both as the cvar and as the translation of QUOTE, so a quote of
    // "@QUOTE" also resolves to the input.
    s.sp->cvars["ui_deadquote"] = parts[6];
    rig.localization.set("QUOTE", parts[6]);
    drawChecked(ctx, 640, 480);
    drawChecked(ctx, 1280, 800);
    return 0;
}
