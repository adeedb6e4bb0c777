/*
 * Takes the client from the command line to its exit code. runClient reads the command line; in
 * game modes runAppStart first runs the folder step, and applyGameFolder turns the accepted folder
 * into options. It may then connect to a server, and runStarted brings up the engine in a fixed
 * order before running a one-shot screenshot or the window's main loop and finishRun. All state
 * lives in one ClientApp, and later steps read what earlier ones stored: the mounted Vfs and
 * language, the mixer that loadProfile configures, and appStart, which decides the user folder. An
 * exception after the command line is read runs shutDown before it propagates.
 */
#include "client/start/startup.hpp"

#include "client/app/main_loop.hpp"
#include "client/app/shutdown.hpp"
#include "client/commands/console_commands.hpp"
#include "client/commands/menu_script.hpp"
#include "client/host/host_hooks.hpp"
#include "client/menus/menu_helpers.hpp"
#include "client/menus/profile_keys.hpp"
#include "client/net/connect.hpp"
#include "client/play/level_load.hpp"
#include "client/shot/one_shot.hpp"
#include "client/start/app_start.hpp"
#include "client/start/client_options.hpp"
#include "client/start/dedicated_console.hpp"
#include "client/start/program_strings.hpp"
#include "client/state/app_start_state.hpp"
#include "client/state/client_files.hpp"
#include "client/state/client_options_state.hpp"
#include "client/state/client_profile.hpp"
#include "client/state/client_sound.hpp"
#include "client/state/client_ui.hpp"
#include "client/view/capture.hpp"
#include "client/view/frame.hpp"
#include "client/view/window.hpp"
#include "fs/gamedir.hpp"
#include "log/events.hpp"
#include "net/address.hpp"
#include "net/browser.hpp"
#include "net/infostring.hpp"
#include "net/resolver.hpp"
#include "net/server.hpp"
#include "netgame/dedicated.hpp"
#include "platform/app_platform.hpp"
#include "platform/mp3.hpp"
#include "ui/config_text.hpp"
#include "ui/menu_defaults.hpp"
#include "ui/profiles.hpp"
#include "ui/talmora_options.hpp"
#include "util/ascii.hpp"
#include "util/clock.hpp"
#include "util/codepage.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace tlm::client {

namespace {

constexpr int32_t kResolveLimitMs = 4000;
constexpr int32_t kOutputRate = 48000;

void showBoxWhenDisplayed(const std::string& text, bool warning) {
    if (desktopPresent()) platform::showMessageBox("Talmora", text, warning);
}

// Viewer mode's preference folder, asked of SDL only for a program inside an application
// bundle (asking creates the folder).
std::filesystem::path programViewerPreference() {
    // The preference folder is asked for only inside a bundle, because asking creates it. Outside
    // one the result is empty, and commandLineBase then falls back to the main folder's parent.
    const std::optional<std::string> base = platform::basePath();
    const bool bundled = base && ui::runsInAppBundle(*base);
    std::string error;
    return viewerPreferenceFolder(bundled, bundled ? platform::prefPath(error) : std::nullopt);
}

void applyGameFolder(ClientOptions& options, const AppStart& start) {
    options.positional = {start.mainPath.string()};
    options.language = start.language;
    // When either desktop dimension is unknown the window is 1600 by 900. menu is set so the
    // single positional (the main folder) is enough.
    const bool sized = start.desktopWidth > 0 && start.desktopHeight > 0;
    options.width = sized ? start.desktopWidth : 1600;
    options.height = sized ? start.desktopHeight : 900;
    options.menu = true;
}

// The folder that holds "players".
std::filesystem::path userFolderOf(const ClientApp& app) {
    // Game modes use the preference folder from the folder step. The viewer uses the bundle's
    // preference folder or else the main folder's parent.
    return app.appStart ? app.appStart->prefPath : commandLineBase(app.options.mainDir(), programViewerPreference());
}

}  // namespace

std::filesystem::path viewerPreferenceFolder(bool inAppBundle, const std::optional<std::string>& preferenceFolder) {
    return inAppBundle && preferenceFolder ? std::filesystem::path(*preferenceFolder) : std::filesystem::path();
}

std::filesystem::path commandLineBase(const std::string& mainDirArgument, const std::filesystem::path& viewerPreference) {
    if (!viewerPreference.empty()) return viewerPreference;
    std::filesystem::path main(mainDirArgument);
    while (main.has_relative_path() && main.filename().empty()) main = main.parent_path();  // "main/" names main
    return main.parent_path();
}

std::optional<int> runAppStart(ClientApp& app) {
    std::string error;
    // Video is started before the folder step, so its message boxes can show; a failure ends with
    // 1.
    if (!platform::startVideo(error)) {
        std::fprintf(stderr, "SDL_Init: %s\n", error.c_str());
        return 1;
    }
    app.platform.sdlStarted = true;
    const auto pref = platform::prefPath(error);
    if (!pref) {
        std::fprintf(stderr, "SDL_GetPrefPath: %s\n", error.c_str());
        return 1;
    }
    AppStart start;
    start.prefPath = *pref;
    // Earlier output is flushed so it comes before the folder question; the flushes after the step
    // push out its text.
    std::cout.flush();
    FolderPrompt prompt{isatty(STDIN_FILENO) == 1, &std::cin, &std::cout, &std::cerr, showBoxWhenDisplayed};
    const FolderChoice choice = chooseGameFolder(start, prompt);
    std::cout.flush();
    std::cerr.flush();
    // Quit ends with 0 and NoAnswer with 1; only Accepted goes on.
    if (choice == FolderChoice::Quit) return 0;
    if (choice == FolderChoice::NoAnswer) return 1;
    // The desktop size is read after the folder is accepted and kept for applyGameFolder.
    const platform::DesktopSize desktop = platform::desktopSize();
    start.desktopWidth = desktop.width;
    start.desktopHeight = desktop.height;
    app.appStart = start;
    return std::nullopt;
}

std::optional<int> readCommandLine(ClientApp& app, const std::vector<std::string>& args) {
    const ClientMode mode = chooseMode(args);
    if (mode != ClientMode::Viewer) {
        // Game modes run the folder step first, so the folder becomes the only positional argument
        // before options are read.
        if (auto code = runAppStart(app)) return code;
        applyGameFolder(app.options, *app.appStart);
    }
    const std::vector<std::string> none;
    // Without options an empty list is parsed, so a lone "-psn_" argument is never read as a
    // folder. With options the arguments are read on top of the folder's defaults.
    if (auto exit = parseClientOptions(mode == ClientMode::GameWithoutOptions ? none : args, app.options)) {
        std::fputs(exit->message.c_str(), stderr);
        return exit->code;
    }
    // The main folder, from either mode, is checked last; an empty reason means it is usable.
    const std::string reason = fs::mainDirError(app.options.mainDir());
    if (!reason.empty()) {
        std::fprintf(stderr, "tlmview: error: %s\n", reason.c_str());
        return 1;
    }
    return std::nullopt;
}

std::optional<int> connectAtStart(ClientApp& app) {
    ClientOptions& options = app.options;
    if (options.connectAddress.empty()) return std::nullopt;
    net::NetAddress address;
    // A bad address does not end the program: it is reported, a bad-address dialog is queued and
    // the menus open instead. The name lookup may take up to 4000 ms.
    if (!net::resolveBlocking(options.connectAddress, address, net::kDefaultServerPort, kResolveLimitMs)) {
        std::fprintf(stderr, "error: bad address %s\n", options.connectAddress.c_str());
        app.connection.pendingDialog = netgame::errorDialog(false, "\x14" "EXE_BADSERVERADDRESS");
        options.menu = true;
        return std::nullopt;
    }
    auto client = std::make_unique<net::GameClient>();
    ++app.connection.serial;
    // The profile's player name is used unless TLM_NET_NAME replaces it; a password is set only
    // when one is given.
    client->name = ui::profilePlayerName(userFolderOf(app) / "players", "");
    if (const char* name = std::getenv("TLM_NET_NAME")) client->name = name;
    if (auto password = options.password()) client->password = *password;
    // A failure to start the connection ends the run with 1; control bytes in the error are
    // escaped before printing.
    if (!client->connect(address, clockMs())) {
        std::fprintf(stderr, "error: %s\n", util::escapeControlBytes(client->error).c_str());
        return 1;
    }
    std::printf("connecting to %s\n", options.connectAddress.c_str());
    if (options.shotPath.empty()) {
        // The window's loop runs the handshake under the multiplayer menus' connecting screen.
        app.connection.joining = std::move(client);
        app.menuData.modeRequest = {true, true};
        options.menu = true;
        return std::nullopt;
    }
    // A one-shot run has no window loop, so the handshake is waited for here.
    client->waitForHandshake(clockMs, 20, {});
    if (client->state == net::ClientState::Disconnected) {
        reportConnectFailure(app, *client);
        options.menu = true;
        return std::nullopt;
    }
    // The map comes from the "mapname" key of configstring 0; a refused map sends the user to the
    // menus.
    const std::string map = net::infoValueForKey(client->configstrings[0], "mapname");
    if (refuseServerMap(app, *client, map)) {
        options.menu = true;
        return std::nullopt;
    }
    const std::string connected = "connected as client " + std::to_string(client->clientNum) + ", map " + map;
    std::printf("%s\n", connected.c_str());
    log::event("net", connected);
    // The positional arguments are replaced so the level load takes the server's map. The "mp/"
    // prefix later picks the multiplayer sound aliases.
    options.positional = {options.mainDir(), "mp/" + map};
    options.menu = false;
    app.connection.client = std::move(client);
    return std::nullopt;
}

void mountGameFolder(ClientApp& app) {
    const std::string& mainDir = app.options.mainDir();
    app.files.vfs.mountDirectory(mainDir, "");
    // An explicit language wins; otherwise it is taken from the folder, with "english" as the
    // fallback.
    if (app.options.language.empty()) app.options.language = languageOfFolder(mainDir, "english");
    app.files.language = app.options.language;
    // The overlay folder is mounted after the main folder, and only when TLM_OVERLAY is set.
    if (const char* overlay = std::getenv("TLM_OVERLAY")) app.files.vfs.mountDirectory(overlay, "");
}

void startSdl(ClientApp& app) {
    chooseShotVideoDriver(app.options);
    platform::startSdl(audioWanted(app.options));
    app.platform.sdlStarted = true;
}

void startSound(ClientApp& app) {
    const ClientOptions& options = app.options;
    const bool audio = audioWanted(options);

    const std::string map = options.mapName();
    // Menus load the "menu" aliases. A map "mp/x" loads level "x" with all_mp, and any other map
    // loads its own name with all_sp; the rfind at 0 is a prefix test.
    if (options.menu) {
        app.sound.aliases.load(app.files.vfs, "menu", false, "all_sp");
    } else if (map.rfind("mp/", 0) == 0) {
        app.sound.aliases.loadLevel(app.files.vfs, map.substr(3), "all_mp");
    } else {
        app.sound.aliases.loadLevel(app.files.vfs, map, "all_sp");
    }
    // The MP3 decoder is installed before the mixer is built.
    audio::setMp3Decoder(platform::decodeMp3);
    app.sound.mixer = std::make_unique<audio::Mixer>(app.files.vfs, app.sound.aliases, kOutputRate);
    // Any value of TLM_SOUND_LOG turns logging on; a number above 1 also turns on the second flag.
    if (const char* log = std::getenv("TLM_SOUND_LOG")) app.sound.mixer->setLogging(true, std::atoi(log) > 1);
    if (audio) {
        std::string error;
        audio::Mixer* mixer = app.sound.mixer.get();
        // The feed holds a plain pointer to the mixer, so the mixer owned by app.sound must
        // outlive the device.
        auto feed = [mixer](uint8_t* buffer, int bytes) { feedAudioStream(*mixer, buffer, bytes); };
        app.sound.device = platform::openMixAudio(feed, error);
        // Without a device the run goes on silently; the mixer still exists, so later steps that
        // set it up keep working.
        if (app.sound.device)
            platform::pauseAudio(app.sound.device, false);
        else
            std::fprintf(stderr, "warning: no audio: %s\n", error.c_str());
    }
    std::printf("sound aliases: %zu\n", app.sound.aliases.table().size());
}

void createGpu(ClientApp& app) {
    platform::WindowDesc desc;
    desc.width = app.options.width;
    desc.height = app.options.height;
    app.platform.gpu = platform::createGpuDevice(desc);
}

void loadProfile(ClientApp& app) {
    if (!app.files.vfs.exists("default.cfg"))
        std::fputs("warning: default.cfg not found, no key bindings\n", stderr);
    // Input is reset before the default bindings load; a missing default.cfg only warns.
    app.input.keys = game::ClientInput();
    app.input.profileKeys.loadDefaults([&app](const std::string& name) { return readGameFile(app, name); });

    ClientProfile& profile = app.profile;
    profile.userFolder = userFolderOf(app);
    profile.playersFolder = profile.userFolder / "players";
    std::string warning;
    profile.name = activeProfileName(profile.playersFolder, warning);
    if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
    // The profile lives at <userFolder>/players/<name>/config.cfg. When that file cannot be read
    // the settings keep their current values.
    profile.folder = profile.playersFolder / profile.name;
    profile.configPath = profile.folder / "config.cfg";
    if (const auto text = readTextFile(profile.configPath)) profile.settings = ui::parseConfig(*text);
    fillPlayerName(profile);
    loadProfileKeys(app, "profile loaded");

    // Only these three --cvar names reach the profile settings here, and a later pair overwrites
    // an earlier one.
    for (const auto& [name, value] : app.options.settingPairs)
        if (name == "r_gamma" || name == "r_ignorehwgamma" || name == "r_aasamples") profile.settings[name] = value;
    app.sound.settings = soundSettingsOf(profile.settings);
    // This uses the mixer built in startSound, so loadProfile must follow startSound.
    applySoundSettings(*app.sound.mixer, app.sound.settings);
}

void readSwitches(ClientApp& app) {
    app.switches.startTrace = std::getenv("TLM_START_TRACE") != nullptr;
    app.switches.startTimeNs = static_cast<int64_t>(util::ticksNs());
    const char* listen = std::getenv("TLM_LISTEN");
    // TLM_LISTEN must parse as a non-zero number: "abc" gives 0 and leaves listening off.
    app.switches.listen = listen && std::atoi(listen) != 0;
    app.switches.capture = parseCaptureRequest(std::getenv("TLM_CAPTURE"));
    app.hud.switches = hud::readHudSwitches();
}

void setUpMenus(ClientApp& app) {
    ClientUi& ui = app.ui;
    // The game's strings load first, so addProgramStrings keeps the game's text for any key both
    // define.
    ui.strings.load(app.files.vfs, app.files.language);
    addProgramStrings(ui.strings, app.files.language);
    ui.codePage = util::codePageForLanguage(app.files.language);
    ui.hudMenus = std::make_unique<ui::MenuLibrary>(app.files.vfs);
    ui.hudMenus->loadList("ui/hud.txt");
    takeEarlyHudRefs(*ui.hudMenus, ui.hud);
    installMenuEnv(app);
    // Console text from the menus and from the level's restarts runs as typed at the console.
    ui.env.execText = [&app](const std::string& text) { runConsoleCommand(app, text); };
    app.level.runConsole = [&app](const std::string& text) { runConsoleCommand(app, text); };
    setSetting(app.profile, "com_playerProfile", app.profile.name);

    // The save folder is based on the folder step's preference folder, or in viewer mode on the
    // bundle's preference folder.
    const std::filesystem::path base = app.appStart ? app.appStart->prefPath : programViewerPreference();
    ui.saveFolder = saveDirectory(std::getenv("TLM_SAVE_DIR"), base, app.options.mainDir());
    loadFavorites(app);

    ui.menus = std::make_unique<ui::MenuLibrary>(app.files.vfs);
    ui::initUiCvars(ui.env);
    ui.stack = std::make_unique<ui::MenuStack>(*ui.menus, ui.env);
    ui.stack->codePage = ui.codePage;  // typed menu text is stored in the language's code page
    ui.menus->loadList("ui/menus.txt");
    ui.menus->loadList("ui/ingame.txt");
    reportMenuMessages(*ui.menus);
    // The options page is told the game is multiplayer when the menus say so, a client is
    // connected or the world is multiplayer; createFirstWorld has already run by this point.
    const bool multiplayerWorld = app.world.world && app.world.world->isMultiplayer();
    ui::addTalmoraOptions(*ui.menus, ui.multiplayer || app.connection.client != nullptr || multiplayerWorld);
    pauseForPregame(app);
    // The late HUD references are taken only after the level load has finished.
    finishLevelLoad(app);
    takeLateHudRefs(*ui.hudMenus, ui.hud);
}

void startEngine(ClientApp& app) {
    // The viewer's language option is recorded before mountGameFolder may fill the language in
    // from the folder.
    if (!app.appStart) app.window.languageOption = app.options.language;
    mountGameFolder(app);
    startSdl(app);
    startSound(app);
    createGpu(app);
    loadProfile(app);
    readSwitches(app);
    createFirstWorld(app);
    buildFirstScene(app);
    installEffectHooks(app);
    setUpMenus(app);
}

namespace {

// From the mount to the end of the loop; the caller lets go of everything if this throws.
int runStarted(ClientApp& app) {
    startEngine(app);
    // A shot run returns its own result and skips the window, the loop and finishRun.
    if (!app.options.shotPath.empty()) return runOneShot(app);
    openWindow(app);
    if (app.loop.running) runMainLoop(app);
    // finishRun gets the listen server and a way to run the dedicated console for a hand-over.
    const int code = finishRun(app, app.net.listenServer, [](const fs::Vfs& vfs, const netgame::DedicatedSettings& settings) {
        return runDedicatedConsole(vfs, settings);
    });
    return app.upkeep.waitFailed ? 1 : code;  // a menu-key wait that was never met
}

}  // namespace

int runClient(const std::vector<std::string>& args) {
    ClientApp app;
    // Failures while reading the command line or connecting return their code directly; only
    // failures inside runStarted lead to shutDown.
    if (auto code = readCommandLine(app, args)) return *code;
    if (auto code = connectAtStart(app)) return *code;
    try {
        return runStarted(app);
    } catch (...) {
        shutDown(app);
        throw;
    }
}

}  // namespace tlm::client
