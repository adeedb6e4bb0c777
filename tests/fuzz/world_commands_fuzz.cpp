// World commands: the input's parts, split at 0 bytes, are pairs of a command name and its
// argument text, carried out in order on a client with a box world and a real mixer. The
// client's records must stay within their ranges afterwards.
#include "fuzz.hpp"

#include "client/state/client_app.hpp"
#include "client/play/create_world.hpp"
#include "client/play/world_commands.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/wav_writer.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Setup {
    Setup() {
        // Anything the commands print to standard output is thrown away; if standard output cannot
        // be reopened the fuzzer aborts rather than run with it.
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        folder.addEntityMap("box", {{{"classname", "worldspawn"}}, {{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
        folder.addLevelScript("box", "main()\n{\n}\n");
        folder.add("sound/tone.wav", tlm::test::wavFile(48000, 1, tlm::test::constantSamples(1, 480, 1000)));
        // The alias table gives two looping aliases over the same tone file, "song" on the music
        // channel and "wind" on auto; these are the names the sound seed plays and stops.
        folder.add("soundaliases/fuzz.csv", "name,file,channel,loop\nsong,tone.wav,music,looping\nwind,tone.wav,auto,looping\n");
        folder.add("shock/victoryscreen.shock", "bcd\n");
        // The folder is mounted first because the alias load and the mixer both read through the
        // same file system, and the mixer is built only after the aliases are loaded, since it is
        // handed them.
        app.files.vfs.mountDirectory(folder.path(), "");
        app.sound.aliases.load(app.files.vfs, "box", false, "all_sp");
        app.sound.mixer = std::make_unique<tlm::audio::Mixer>(app.files.vfs, app.sound.aliases, 48000);
        app.world.world = tlm::client::createWorld(app, "box", nullptr);
    }

    tlm::test::GameFolder folder;
    tlm::client::ClientApp app;
};

// A function-local static, so the folder, client and world are built on the first input and shared
// by every later one; only the lines at the end of each run reset state between inputs.
Setup& setup() {
    static Setup s;
    return s;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    return {
        {"sound", "mu_play\0song\0mu_play\0song\0mu_stop\0" "2000\0ambient_play\0wind 300\0ambient_stop\0x\0"
                  "reverb\0" "1 \"stoneroom\" 0.5 0.5 1\0deactivatereverb\0" "1 0.5\0snd_fade\0" "0 -5\0"s},
        {"screen", "scr_blur\0" "500 4 1 9\0scr_blur\0" "-1 nan 0 9\0clear_blur\0\0scr_fade\0" "1 0 0\0"
                   "fog\0" "0 1000 0.0005 1 1 1 -20\0fog\0inf\0time_slow\0" "99999999999 1e39\0"s},
        {"text", "gm\0^1\x14KEY\x15 arg\0gmb\0\0print\0NO_SUCH_KEY\0h\0^2hi\0i\0\0obj_update\0x\0"
                 "setchannelvol\0" "1 ../victoryscreen 5\0setchannelvol\0" "1 victoryscreen -7\0openvictoryscreen\0\0opendeadscreen\0"s},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup& s = setup();
    tlm::client::ClientApp& app = s.app;
    std::vector<std::string> parts = tlm::fuzz::splitArgs(tlm::fuzz::input(data, size));
    // An odd part count gets an empty argument so the last name still runs: {"mu_play", "song",
    // "mu_stop"} becomes four parts, the second command being mu_stop with "".
    if (parts.size() % 2) parts.emplace_back();
    std::vector<tlm::game::ClientCommand> commands;
    // At most 64 commands per input, taken pairwise in order.
    for (size_t i = 0; i + 1 < parts.size() && commands.size() < 64; i += 2) commands.push_back({parts[i], parts[i + 1]});
    app.world.world->outbox.clientCommands = std::move(commands);
    tlm::client::runWorldCommands(app);
    // Running the commands must use up the whole outbox.
    tlm::fuzz::check(app.world.world->outbox.clientCommands.empty());
    tlm::fuzz::check(app.weaponFrame.levelVolumes.fadeMs >= 0);
    tlm::fuzz::check(app.loop.timing.ramp.endNs >= app.loop.timing.ramp.startNs);
    // A blur start is either unset (0) or at least 1.
    tlm::fuzz::check(app.commands.blur.start == 0 || app.commands.blur.start >= 1);
    // HUD messages, chat, mixer voices and the world's voice records are cleared so that one
    // input's output does not pile up in the shared setup for the next.
    app.hud.messages.clear();
    app.hud.chat = {};
    app.sound.mixer->stopAll(0);
    app.world.voices = {};
    return 0;
}
