/*
 * Carries out the text commands the world queues for the client, each a name and an argument
 * string. runWorldCommands takes the whole queue out of the world's outbox and passes each
 * command, in queue order and with one view time for the pass, to runWorldCommand. runWorldCommand
 * branches on the name and parses the arguments from a string stream. A missing or malformed
 * argument leaves its default in place, so a short command still runs. Most branches write into
 * shared ClientApp state that other client code reads later: the mixer, HUD messages and fade, the
 * blur record, the time ramp and the level channel volumes.
 */
#include "client/play/world_commands.hpp"

#include "client/menus/menu_helpers.hpp"
#include "client/state/client_app.hpp"
#include "game/hud/message_text.hpp"
#include "game/hud/screen_message.hpp"
#include "game/weapons/shell_shock.hpp"
#include "game/world/fog_command.hpp"
#include "game/world/world.hpp"
#include "hud/hud_chat.hpp"
#include "hud/hud_text.hpp"
#include "util/clock.hpp"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <string>
#include <string_view>

namespace tlm::client {

namespace {

// Mixer channels left running while the victory screen pauses every other channel.
constexpr int kMenuChannel = 2;
constexpr int kMusicChannel = 8;

// Reads the next values of the arguments in order; a missing or malformed one keeps its value.
template <class T>
void readArg(std::istringstream& in, T& value) {
    // Reading into a fresh value keeps the caller's default on failure. A failed extraction leaves
    // the stream failed, so every argument after it also keeps its default.
    T read{};
    if (in >> read) value = read;
}

// The comma fold reads the arguments strictly left to right, in the order the words appear in the
// text.
template <class... T>
void readArgs(std::istringstream& in, T&... values) {
    (readArg(in, values), ...);
}

// Writes the prefix and text as raw bytes, so the text is printed as it is with no format parsing,
// then ends the line.
void writeLine(std::string_view prefix, const std::string& text) {
    std::fwrite(prefix.data(), 1, prefix.size(), stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// The message is stamped with the tick clock in ns, not with the pass's view time.
void addMessage(ClientApp& app, std::string text, bool bold) {
    game::addScreenMessage(app.hud.messages, std::move(text), bold, util::ticksNs());
}

// Pauses all channels but the menu and music ones, puts the cursor at 320,448 and turns the level
// channel volumes off. It opens the victory screen only when a menu stack exists, and logs the
// next map, with an empty name when there is no world.
void openVictoryScreen(ClientApp& app) {
    std::array<bool, audio::kChannelCount> pause{};
    pause.fill(true);
    pause[kMenuChannel] = false;
    pause[kMusicChannel] = false;
    app.sound.mixer->setPauseChannels(pause);
    app.ui.cursorX = 320;
    app.ui.cursorY = 448;
    app.weaponFrame.levelVolumes.active = false;
    if (app.ui.stack) app.ui.stack->open("victoryscreen");
    const game::World* world = app.world.world.get();
    writeLine("victory screen (next map ", (world ? world->levelEnd.levelChange.map : std::string()) + ")");
}

// Arguments are priority, name and fade ms. For example, "setchannelvol 1 explosion 500" loads
// shock/explosion.shock and records a 500 ms fade from viewTime. If the file read fails, nothing
// changes and any earlier volumes stay active.
void setChannelVolumes(ClientApp& app, std::istringstream& in, int64_t viewTime) {
    int32_t priority = 0;
    std::string name;
    int32_t fadeMs = 0;
    readArgs(in, priority, name, fadeMs);
    const auto bytes = app.files.vfs.read("shock/" + name + ".shock");
    if (!bytes) return;
    LevelChannelVolumes& volumes = app.weaponFrame.levelVolumes;
    volumes.record = game::parseShockFile(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    volumes.active = true;
    volumes.start = viewTime;
    // Keeps the fade at least 1 ms, so 0 or a negative value becomes 1.
    volumes.fadeMs = std::max(fadeMs, 1);
}

// Arguments are duration ms, start scale and target scale. The scales are read straight into the
// ramp, so missing ones keep the ramp's current values.
void slowTime(ClientApp& app, std::istringstream& in) {
    int32_t duration = 0;
    TimeRamp& ramp = app.loop.timing.ramp;
    readArgs(in, duration, ramp.startScale, ramp.targetScale);
    ramp.startNs = util::ticksNs();
    // A negative duration counts as 0, so the ramp ends as it starts. A duration of 250 gives
    // endNs = startNs + 250,000,000.
    ramp.endNs = ramp.startNs + static_cast<uint64_t>(std::max(duration, 0)) * 1000000ull;
}

// The whole argument string is the alias. Any held music voice is stopped first, so only the
// newest handle is kept.
void playMusic(ClientApp& app, const std::string& alias) {
    audio::Mixer& mixer = *app.sound.mixer;
    int32_t& music = app.world.voices.handles.music;
    if (music != 0) mixer.stop(music);
    audio::PlayOptions options;
    options.persistent = true;
    options.music = true;
    music = mixer.play(alias, std::nullopt, nullptr, options);
}

// Fades the held voice over the given ms. The handle is cleared even when it was already 0, so a
// repeated stop does nothing.
void fadeHeld(audio::Mixer& mixer, int32_t& voice, std::istringstream& in) {
    int32_t fadeMs = 0;
    readArg(in, fadeMs);
    if (voice != 0) mixer.fadeOut(voice, fadeMs);
    voice = 0;
}

// The room is read with std::quoted, so a name in double quotes may hold spaces. An unquoted name
// is read as one word.
void reverb(ClientApp& app, std::istringstream& in) {
    int32_t priority = 0;
    std::string room;
    float dry = 0.0f;
    float wet = 0.0f;
    float fade = 0.0f;
    readArg(in, priority);
    in >> std::quoted(room);
    readArgs(in, dry, wet, fade);
    app.sound.mixer->reverbCommand(priority, room, dry, wet, fade);
}

// Arguments are target alpha, start and duration in view ms.
void screenFade(ClientApp& app, std::istringstream& in, int64_t viewTime) {
    hud::ScreenFade& fade = app.hud.fade;
    float alpha = 0.0f;
    int32_t start = 0;
    int32_t duration = 0;
    readArgs(in, alpha, start, duration);
    fade.target = alpha;
    fade.start = start;
    fade.duration = duration;
    // The sum is taken in 64 bits. If the fade has already ended, the alpha jumps to the target at
    // once. With start 1000 and duration 500 at viewTime 2000, current becomes alpha.
    if (static_cast<int64_t>(start) + duration <= viewTime) fade.current = alpha;
}

// Arguments are duration ms, blur, a real-time flag and priority. A request with a lower priority
// than the current one is dropped, and an equal one replaces it.
void screenBlur(ClientApp& app, std::istringstream& in, int64_t viewTime) {
    int32_t duration = 0;
    float blur = 0.0f;
    int32_t realTime = 0;
    int32_t priority = 0;
    readArgs(in, duration, blur, realTime, priority);
    ScreenBlur& state = app.commands.blur;
    if (priority < state.priority) return;
    // The real-time flag picks the ms tick clock instead of view time; realTime records which
    // clock start and end are on.
    const int64_t now = realTime != 0 ? static_cast<int64_t>(util::ticksMs()) : viewTime;
    // Start is held at 1 or more, so a started blur never has start 0.
    state.start = std::max<int64_t>(now, 1);
    state.end = state.start + duration;
    // The new blur starts from the current value instead of jumping.
    state.from = state.current;
    state.to = blur;
    state.realTime = realTime != 0;
    state.priority = priority;
}

}  // namespace

void runWorldCommand(ClientApp& app, const game::ClientCommand& command, int64_t viewTime) {
    const std::string& name = command.name;
    const std::string& args = command.args;
    // gm and gmb are also echoed, localized, to standard output before the branch chain below adds
    // them as messages.
    if (name == "gm" || name == "gmb") writeLine("[" + name + "] ", hud::localizeServerText(app.hud, args));
    std::istringstream in(args);
    audio::Mixer& mixer = *app.sound.mixer;
    if (name == "print") {
        const std::string text = game::printMessageText(args);
        writeLine("[print] ", hud::localizeServerText(app.hud, text));
        addMessage(app, text, false);
    } else if (name == "gm" || name == "gmb") {
        addMessage(app, args, name == "gmb");
    } else if (name == "obj_update" || name == "obj_complete") {
        // Objective updates and completions both become plain messages with a fixed prefix before
        // the text.
        addMessage(app, "^2\x14" + args, false);
    } else if (name == "popupopen" || name == "popupclose") {
        handleScriptPopup(app, name, args);
    } else if (name == "h" || name == "i") {
        hud::receiveChatMessage(app.hud, name, args);
    } else if (name == "openvictoryscreen") {
        openVictoryScreen(app);
    } else if (name == "setchannelvol") {
        setChannelVolumes(app, in, viewTime);
    } else if (name == "opendeadscreen") {
        app.hud.deathTime = viewTime;
    } else if (name == "time_slow") {
        slowTime(app, in);
    } else if (name == "mu_play") {
        playMusic(app, args);
    } else if (name == "ambient_play") {
        std::string alias;
        int32_t fadeMs = 0;
        readArgs(in, alias, fadeMs);
        app.world.voices.handles.playAmbient(mixer, alias, fadeMs);
    } else if (name == "ambient_stop") {
        fadeHeld(mixer, app.world.voices.handles.ambient, in);
        app.world.voices.handles.ambientAlias.clear();
    } else if (name == "mu_stop") {
        fadeHeld(mixer, app.world.voices.handles.music, in);
    } else if (name == "reverb") {
        reverb(app, in);
    } else if (name == "deactivatereverb") {
        int32_t priority = 0;
        float fade = 0.0f;
        readArgs(in, priority, fade);
        mixer.deactivateReverbCommand(priority, fade);
    } else if (name == "snd_fade") {
        // Without arguments, the fade target is 1 over 0 ms.
        float target = 1.0f;
        int32_t ms = 0;
        readArgs(in, target, ms);
        mixer.fade(target, ms);
    } else if (name == "fog") {
        // Fog needs a world, and the raw argument string goes to the fog parser.
        if (app.world.world) game::runFogCommand(app.world.world->fog.fogState, args, viewTime);
    } else if (name == "scr_fade") {
        screenFade(app, in, viewTime);
    } else if (name == "clear_blur") {
        // Resets the whole blur record to its defaults, including its priority.
        app.commands.blur = ScreenBlur{};
    } else if (name == "scr_blur") {
        screenBlur(app, in, viewTime);
    }
}

void runWorldCommands(ClientApp& app) {
    game::World* world = app.world.world.get();
    if (!world) return;
    // Moving the queue out and clearing it before running means commands queued while these run
    // wait for the next pass. The loop never walks a vector that is growing, and clear() leaves
    // the moved-from vector's contents known.
    const std::vector<game::ClientCommand> commands = std::move(world->outbox.clientCommands);
    world->outbox.clientCommands.clear();
    // One view time serves every command in the pass.
    const int64_t viewTime = passViewTime(app);
    for (const game::ClientCommand& command : commands) runWorldCommand(app, command, viewTime);
}

}  // namespace tlm::client
