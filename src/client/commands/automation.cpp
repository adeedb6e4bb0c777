/*
 * Drives scripted runs and the menus' per-pass upkeep. TLM_MENU_KEYS holds comma-separated tokens,
 * run one per interval from app.upkeep. Each token is logged with private values masked, then
 * typed into chat, pressed as a named menu key or run as an automation form. menuUpkeepSteps also
 * runs the exit timer, copies campaign cvars into the profile and writes a dirty profile with
 * retries. It then ticks the menus, applies volume and settles pause.
 */
#include "client/commands/automation.hpp"

#include "client/commands/menu_key_wait.hpp"
#include "client/host/settings.hpp"
#include "client/menus/menu_env.hpp"
#include "client/menus/menu_helpers.hpp"
#include "client/play/input_events.hpp"
#include "client/state/client_app.hpp"
#include "game/mp/player_damage.hpp"
#include "log/events.hpp"
#include "ui/config_text.hpp"
#include "util/ascii.hpp"
#include "util/clock.hpp"
#include "util/private_setting.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace tlm::client {

namespace {

// Delay before the first token when the script does not start with a wait: 3 s.
constexpr uint64_t kFirstStepDelayNs = 3000000000;
// Wait after a failed profile write before trying again: 1 s.
constexpr uint64_t kProfileRetryNs = 1000000000;

// World cvars that carryCampaignSettings copies into the profile.
constexpr std::array<const char*, 11> kCampaignSettings = {"mis_01", "mis_02", "mis_03", "mis_04",
                                                           "mis_05", "mis_06", "mis_07", "mis_08",
                                                           "mis_09", "mis_10", "mis_difficulty"};

// rfind at position 0 matches only at the start, so this is a prefix test.
bool tokenStarts(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// Three integers separated by ':' as "%d:%d:%d" reads them; none unless all three read.
std::optional<std::array<int32_t, 3>> threeIntegers(std::string_view text) {
    std::array<int32_t, 3> values{};
    size_t at = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != ':') return std::nullopt;
            ++at;
        }
        const size_t start = at;
        while (at < text.size() && util::isAsciiSpace(text[at])) ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const size_t digits = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        // A sign with no digits after it fails the whole parse.
        if (at == digits) return std::nullopt;
        values[i] = util::textToInt(text.substr(start, at - start));
    }
    return values;
}

// The forms that need a world or a multiplayer world; false when the token is not one of
// them or its condition fails.
bool runWorldForm(ClientApp& app, const std::string& token) {
    game::World* world = app.world.world.get();
    if (!world) return false;
    ui::MenuStack* stack = app.ui.stack.get();
    // Pausing needs no menu open.
    if (token == "pause" && (!stack || stack->stack.empty())) {
        setSetting(app, "cl_paused", "1");
        if (stack) stack->open("main");
        return true;
    }
    if (tokenStarts(token, "call:")) {
        // The name splits at the last colon: "call:maps/x:main" gives file "maps/x" and function
        // "main". Without a colon, the rest is both file and function.
        const std::string rest = token.substr(5);
        const size_t colon = rest.rfind(':');
        const std::string file = colon == std::string::npos ? rest : rest.substr(0, colon);
        const std::string function = colon == std::string::npos ? rest : rest.substr(colon + 1);
        world->vm.start(file, function, {}, script::Value(world->vm.level));
        return true;
    }
    // The forms below need a multiplayer world.
    if (!world->isMultiplayer()) return false;
    if (tokenStarts(token, "mpdamage:")) {
        if (const auto values = threeIntegers(std::string_view(token).substr(9)))
            game::mpDebugDamage(*world, (*values)[0], (*values)[1], (*values)[2], "MOD_RIFLE_BULLET", "torso_upper");
        // Claimed even when the integers fail to parse, so a malformed token does nothing instead
        // of falling through to Enter.
        return true;
    }
    if (token == "togglemenu") {
        toggleScriptMainMenu(app);
        return true;
    }
    return false;
}

void pressAutomationKey(ClientApp& app, ui::MenuStack::Key key) {
    if (app.ui.stack) app.ui.stack->key(key);
}

void runAutomationForm(ClientApp& app, const std::string& token) {
    if (runWorldForm(app, token)) return;
    ui::MenuStack* stack = app.ui.stack.get();
    ViewAngles& view = app.input.view;
    using Key = ui::MenuStack::Key;
    // Forms are tried in order, and any token not matched presses Enter.
    if (tokenStarts(token, "set:")) {
        const std::string rest = token.substr(4);
        const size_t equals = rest.find('=');
        // Without '=' the whole rest is the name, set to empty text.
        setSetting(app, rest.substr(0, equals), equals == std::string::npos ? std::string() : rest.substr(equals + 1));
    } else if (tokenStarts(token, "exec:")) {
        runConsoleText(app, token.substr(5));
    } else if (tokenStarts(token, "open:")) {
        if (stack) stack->open(token.substr(5));
    } else if (tokenStarts(token, "click:")) {
        const auto [x, y] = slashPair(std::string_view(token).substr(6));
        app.ui.cursorX = x;
        app.ui.cursorY = y;
        if (stack) {
            stack->mouseMove(x, y);
            stack->click(x, y);
            stack->release();
        }
    } else if (tokenStarts(token, "shot:")) {
        app.upkeep.pendingImagePath = token.substr(5);
    } else if (tokenStarts(token, "turn:")) {
        view.yaw += util::textToFloat(std::string_view(token).substr(5));
    } else if (tokenStarts(token, "yaw:")) {
        view.yaw = util::textToFloat(std::string_view(token).substr(4));
    } else if (tokenStarts(token, "pitch:")) {
        view.pitch = std::clamp(util::textToFloat(std::string_view(token).substr(6)), -89.0f, 89.0f);
    } else if (tokenStarts(token, "cmd:-")) {
        app.input.keys.command("+" + token.substr(5), false, "SCRIPTKEY");
    } else if (tokenStarts(token, "cmd:")) {
        app.input.keys.command(token.substr(4), true, "SCRIPTKEY");
    } else if (token == "quit") {
        app.loop.running = false;
    } else if (token == "wait" || isMenuKeyWait(token)) {
    } else if (tokenStarts(token, "bindkey:")) {
        if (stack) stack->captureKey(token.substr(8));
    } else if (token == "up") {
        pressAutomationKey(app, Key::Up);
    } else if (token == "down") {
        pressAutomationKey(app, Key::Down);
    } else if (token == "esc") {
        pressAutomationKey(app, Key::Escape);
    } else if (token == "left") {
        pressAutomationKey(app, Key::Left);
    } else if (token == "right") {
        pressAutomationKey(app, Key::Right);
    } else {
        pressAutomationKey(app, Key::Enter);
    }
}

void printMenuKeyStatus(const ClientApp& app) {
    if (const ui::MenuStack* stack = app.ui.stack.get(); stack && stack->focus)
        std::printf("  focus %s, menus %zu\n", stack->focus->name.c_str(), stack->stack.size());
    const game::World* world = app.world.world.get();
    std::printf("  cl_paused=%s clock=%lld\n", getSetting(app, "cl_paused").c_str(),
                static_cast<long long>(world ? world->levelTime : -1));
}

void exitTimer(ClientApp& app) {
    // Read every pass: a run may set it while it plays.
    const char* exitAfter = std::getenv("TLM_EXIT_AFTER");
    if (!exitAfter) return;
    // The clock reading is compared with the variable's seconds times 1e9.
    if (static_cast<double>(util::ticksNs()) <= util::textToFloat(exitAfter) * 1e9) return;
    app.loop.running = false;
    if (app.upkeep.waiting) failMenuKeyWait(app, "not reached before TLM_EXIT_AFTER");
}

void automationStep(ClientApp& app) {
    MenuUpkeep& upkeep = app.upkeep;
    const uint64_t now = util::ticksNs();
    // The environment is read once, on the first call.
    if (!upkeep.keysRead) {
        upkeep.keysRead = true;
        if (const char* keys = std::getenv("TLM_MENU_KEYS")) {
            upkeep.keysSet = true;
            upkeep.menuKeyScript = keys;
            // A script that starts with a wait needs no fixed delay.
            upkeep.nextMenuKeyTime = isMenuKeyWait(upkeep.menuKeyScript) ? now : now + kFirstStepDelayNs;
            upkeep.menuKeyInterval = menuKeyInterval(std::getenv("TLM_MENU_KEY_MS"));
        }
    }
    if (!upkeep.keysSet || upkeep.menuKeyScript.empty() || now < upkeep.nextMenuKeyTime) return;
    const size_t comma = upkeep.menuKeyScript.find(',');
    const std::string token = upkeep.menuKeyScript.substr(0, comma);
    // An unfinished wait stays at the head of the script and blocks every later token.
    if (isMenuKeyWait(token) && !menuKeyWaitDone(app, token)) return;
    upkeep.menuKeyScript = comma == std::string::npos ? std::string() : upkeep.menuKeyScript.substr(comma + 1);
    runMenuKeyToken(app, token);
    upkeep.nextMenuKeyTime = util::ticksNs() + upkeep.menuKeyInterval;
}

void carryCampaignSettings(ClientApp& app) {
    const game::World* world = app.world.world.get();
    if (!world) return;
    for (const char* name : kCampaignSettings) {
        const auto found = world->cvars.find(name);
        if (found == world->cvars.end()) continue;
        // A missing setting is added. The profile turns dirty only when a value is added or
        // changed.
        auto [it, added] = app.profile.settings.try_emplace(name, found->second);
        if (!added && it->second == found->second) continue;
        it->second = found->second;
        app.profile.dirty = true;
    }
}

void applyMasterVolume(ClientApp& app) {
    const auto it = app.profile.settings.find("snd_volume");
    if (it == app.profile.settings.end() || !app.sound.mixer) return;
    const float value = util::textToFloat(it->second);
    // The value is clamped to 0..1, then scaled by 0.75: "2" gives 0.75 and "0.5" gives 0.375.
    app.sound.mixer->setMasterVolume(value < 0.0f ? 0.0f : std::min(value, 1.0f) * 0.75f);
}

}  // namespace

// "320/240" gives {320, 240}; without a slash y is 0.
std::pair<float, float> slashPair(std::string_view text) {
    const size_t slash = text.find('/');
    const float x = util::textToFloat(text.substr(0, slash));
    const float y = slash == std::string_view::npos ? 0.0f : util::textToFloat(text.substr(slash + 1));
    return {x, y};
}


// Unset gives 2 s. Otherwise the value is milliseconds, at least 1: "0" gives 1 ms.
uint64_t menuKeyInterval(const char* value) {
    if (!value) return 2000000000;
    return static_cast<uint64_t>(std::max(util::textToInt(value), 1)) * 1000000;
}

// Whether the menus are editing the field of a password setting.
bool editingPrivateField(const ClientApp& app) {
    const ui::MenuStack* stack = app.ui.stack.get();
    return stack && stack->editing && stack->editItem && util::privateSetting(stack->editItem->dvar);
}

void runMenuKeyToken(ClientApp& app, const std::string& token) {
    const size_t equals = token.find('=');
    // A private "set:" prints only its name, as "menu key set:name=***". Text typed into a
    // password field prints as "text:***".
    const bool secret =
        tokenStarts(token, "set:") && equals != std::string::npos && util::privateSetting(token.substr(4, equals - 4));
    if (secret)
        std::printf("menu key %s=***\n", token.substr(0, equals).c_str());
    else if (tokenStarts(token, "text:") && !app.input.chat.open && editingPrivateField(app))
        std::printf("menu key text:***\n");
    else
        std::printf("menu key %s\n", token.c_str());
    // Chat takes "text:" tokens first, then named menu keys, then the automation forms.
    if (app.input.chat.open && tokenStarts(token, "text:"))
        typeChatText(app, std::string_view(token).substr(5));
    else if (!pressNamedMenuKey(app, token))
        runAutomationForm(app, token);
    printMenuKeyStatus(app);
    std::fflush(stdout);
}

void writeProfileConfig(ClientApp& app) {
    ClientProfile& profile = app.profile;
    if (!profile.dirty) return;
    const uint64_t now = util::ticksNs();
    // After a failure, writes wait until the retry time passes.
    if (app.upkeep.profileRetryNs != 0 && now < app.upkeep.profileRetryNs) return;
    // Dirty is cleared before writing. With no config path, the changes are dropped.
    profile.dirty = false;
    if (profile.configPath.empty()) return;  // the profile was deleted
    const std::filesystem::path folder = profile.configPath.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // On failure the profile turns dirty again and retries in 1 s. The warning prints once until a
    // write succeeds.
    if (!game::ProfileKeys::save(app.input.keys, folder, ui::formatConfig(profile.settings))) {
        profile.dirty = true;
        app.upkeep.profileRetryNs = now + kProfileRetryNs;
        if (!app.upkeep.profileWarned)
            std::fprintf(stderr, "warning: profile not written: %s\n", profile.configPath.string().c_str());
        app.upkeep.profileWarned = true;
        return;
    }
    app.upkeep.profileWarned = false;
    app.upkeep.profileRetryNs = 0;
    log::event("cfg", "profile config written, " + std::to_string(app.input.keys.bindings.size()) + " binds");
}

void menuUpkeepSteps(ClientApp& app) {
    // The exit timer runs first, so a stopping run still finishes this upkeep.
    exitTimer(app);
    automationStep(app);
    carryCampaignSettings(app);
    writeProfileConfig(app);
    ui::MenuStack* stack = app.ui.stack.get();
    if (stack) stack->tick(static_cast<int32_t>(util::ticksMs()));
    applyMasterVolume(app);
    if (stack) stack->resumeLoop();
    // Once a world runs and no menu is open, cl_paused "1" returns to "0".
    if (app.world.world && (!stack || stack->stack.empty()) && getSetting(app, "cl_paused") == "1")
        setSetting(app, "cl_paused", "0");
    if (app.sound.mixer) app.sound.mixer->setGamePaused(getSetting(app, "cl_paused") == "1");
}

void runMenuUpkeep(ClientApp& app) {
    menuUpkeepSteps(app);
    applyRelativeMouse(app);
}

}  // namespace tlm::client
