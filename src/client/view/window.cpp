/*
 * Opens the client window and readies what the first frames need: the title, the display and
 * language header lines, the renderer, relative mouse, the main menu, the loop clocks, the mantle
 * animations, the hold-breath shock and the start cinematics. openWindow runs these steps in order
 * on an initialised GPU device and sets the shown, rendererBuilt and running flags that the
 * destructor and cinematic playback read. The present mode is chosen apart, from the swap-interval
 * settings.
 */
#include "client/view/window.hpp"

#include "client/host/settings.hpp"
#include "client/state/client_app.hpp"
#include "client/view/cinematic_output.hpp"
#include "fs/vfs.hpp"
#include "log/capture.hpp"
#include "netgame/usercmd_move.hpp"
#include "util/clock.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace tlm::client {

// The renderer is released only once openWindow has built it.
ClientWindow::~ClientWindow() {
    if (rendererBuilt) renderer.release();
}

std::string windowTitle(bool gameMode, bool menu, const std::string& map) {
    if (gameMode) return "Talmora";
    return "tlmview - " + (menu ? std::string("menu") : map);
}

std::string displayHeaderText(const platform::DisplayInfo& info) {
    std::ostringstream text;
    // Desktop size, refresh rate and density appear only when the platform knows them; otherwise
    // the text starts at the window, as in "window 1280x720 (2560x1440 pixels)".
    if (info.desktopKnown)
        text << "desktop " << info.desktopWidth << "x" << info.desktopHeight << " @" << info.refreshRate << " Hz, density "
             << info.density << ", ";
    text << "window " << info.windowWidth << "x" << info.windowHeight << " (" << info.pixelWidth << "x" << info.pixelHeight
         << " pixels)";
    return text.str();
}

// Locales are joined as language or language_country, for example "game (from the game files),
// system en_US, fr"; a missing or empty list reads "unknown".
std::string languageHeaderText(const std::string& languageOption, const std::optional<std::vector<platform::Locale>>& locales) {
    std::string text = "game " + (languageOption.empty() ? std::string("(from the game files)") : languageOption) + ", system ";
    if (!locales || locales->empty()) return text + "unknown";
    for (size_t i = 0; i < locales->size(); ++i) {
        const platform::Locale& locale = (*locales)[i];
        if (i > 0) text += ", ";
        text += locale.language;
        if (!locale.country.empty()) text += "_" + locale.country;
    }
    return text;
}

// Each slot from 1 to 10 is cleared first, so no pointer outlives its file; an absent or
// unparsable file leaves its slot empty. The result is null unless mantle.loaded() accepts the
// set.
const game::MantleAnims* loadMantleAnims(const fs::Vfs& vfs, ClientWindow& window) {
    for (int32_t i = 1; i <= 10; ++i) {
        const size_t slot = static_cast<size_t>(i);
        window.mantleFiles[slot].reset();
        window.mantle.anims[slot] = nullptr;
        try {
            const auto bytes = vfs.read("xanim/" + std::string(game::mantleAnimName(i)));
            if (!bytes) continue;
            window.mantleFiles[slot] =
                assets::parseXAnim(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            // The pointer points into mantleFiles, so the window has to outlive the set handed to
            // netgame.
            window.mantle.anims[slot] = &*window.mantleFiles[slot];
        } catch (const std::exception&) {
            // An animation that does not read or parse leaves its entry empty.
        }
    }
    return window.mantle.loaded() ? &window.mantle : nullptr;
}

// A missing file is reported on stderr and gives none; a parse error from parseShockFile is not
// caught here.
std::optional<game::ShockRecord> loadHoldBreathShock(const fs::Vfs& vfs) {
    const auto bytes = vfs.read("shock/hold_breath.shock");
    if (!bytes) {
        std::fputs("Couldn't find shock file [hold_breath.shock]\n", stderr);
        return std::nullopt;
    }
    return game::parseShockFile(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

const char* presentModeName(PresentMode mode) { return mode == PresentMode::Vsync ? "vsync" : "immediate"; }

bool vsyncWanted(const std::string& swapInterval, const std::string& swapintervalLower) {
    // Either spelling turns vsync on when it reads as a nonzero integer; text that is not a number
    // reads as 0 through atoi.
    return std::atoi(swapInterval.c_str()) != 0 || std::atoi(swapintervalLower.c_str()) != 0;
}

// Interval 0 is tried only when vsync is off. If it fails, or vsync is wanted, interval 1 is set,
// and the mode reported stays Vsync even if that call fails too.
PresentMode applyPresentMode(bool vsync, const SwapIntervalSetter& setInterval, std::ostream& out, std::ostream& err) {
    std::string error;
    PresentMode mode = PresentMode::Vsync;
    bool set = false;
    if (!vsync && setInterval(0, error)) {
        mode = PresentMode::Immediate;
        set = true;
    }
    // Without interval 0 the display paces the loop.
    if (!set) {
        error.clear();
        if (!setInterval(1, error)) err << "present mode: " << error << "\n";
    }
    out << "present mode: " << presentModeName(mode) << "\n";
    return mode;
}

// A trailing '!' marks the cinematic unskippable, so "intro!" plays "intro" with skippable false;
// letterbox and loop are on when their variable exists, whatever its value.
CinematicRequest cinematicRequest(const char* play, const char* letterbox, const char* loop) {
    CinematicRequest request;
    if (play) {
        std::string name = play;
        if (!name.empty() && name.back() == '!') {
            name.pop_back();
            request.skippable = false;
        }
        request.name = name;
    }
    request.letterbox = letterbox != nullptr;
    request.loop = loop != nullptr;
    return request;
}

bool introWanted(const ClientOptions& options, const char* skipIntro) {
    return options.menu && skipIntro == nullptr && !options.noIntro;
}

// The asked-for cinematic plays first. The intro videos follow only while running stays true,
// stopping at the first video that returns false or after which running was cleared; running is
// read by reference, so a quit during a video is seen.
void playStartCinematics(const CinematicRequest& request, bool intro, const CinematicPlayer& play, const bool& running) {
    if (request.name) play(*request.name, request.skippable, request.letterbox, request.loop);
    if (!running || !intro) return;
    struct Video {
        const char* name;
        bool skippable;
    };
    static constexpr Video kIntro[] = {{"legal", false}, {"wenk", true}, {"ZK_logo", true}, {"qyv_intro", true}};
    for (const Video& video : kIntro)
        if (!play(video.name, video.skippable, false, false) || !running) return;
}

void buildFirstScene(ClientApp& app) {
    const platform::GpuDevice& device = app.platform.gpu;
    // A menu start gets an empty scene; otherwise the map's scene loads, told through the last
    // argument whether no world exists yet.
    if (app.options.menu)
        app.window.scene = render::emptyScene(device);
    else
        app.window.scene = render::loadScene(device, app.files.vfs, app.options.mapName(), !app.world.world);
    app.window.sceneBuilt = true;
}

void openWindow(ClientApp& app) {
    const ClientOptions& options = app.options;
    const bool gameMode = app.appStart.has_value();
    platform::showWindow(app.platform.gpu, windowTitle(gameMode, options.menu, options.mapName()), options.width,
                         options.height);
    app.window.shown = true;
    if (log::captureActive()) {
        log::headerLine("display", displayHeaderText(platform::displayInfo(app.platform.gpu)));
        log::headerLine("language", languageHeaderText(app.window.languageOption, platform::preferredLocales()));
    }
    app.window.renderer.init(app.platform.gpu, platform::TextureFormat::Rgba8, render::readMsaaSetting(app.profile.settings));
    app.window.rendererBuilt = true;
    platform::setRelativeMouse(true);
    if (options.menu && app.ui.stack) app.ui.stack->open("main");

    // Both clocks start from one tick reading, so the first frame time and the first fps window
    // measure from the same moment.
    const uint64_t now = util::ticksNs();
    app.loop.timing.frameClockNs = now;
    app.loop.fps.lastUpdateNs = now;
    app.loop.running = true;

    netgame::setMantleAnims(loadMantleAnims(app.files.vfs, app.window));
    app.window.holdBreath = loadHoldBreathShock(app.files.vfs);

    app.window.playCinematic = cinematicPlayer(app);
    const CinematicRequest request = cinematicRequest(std::getenv("TLM_PLAY_CINEMATIC"),
                                                      std::getenv("TLM_CINEMATIC_LETTERBOX"), std::getenv("TLM_CINEMATIC_LOOP"));
    // No intro before a connection asked for at start: its connecting screen shows at once.
    const bool intro = introWanted(options, std::getenv("TLM_SKIP_INTRO")) && !app.connection.joining;
    playStartCinematics(request, intro, app.window.playCinematic, app.loop.running);
}

void applyPresentMode(ClientApp& app) {
    // The pending flag is cleared before the change is applied, and the mode returned is not kept.
    app.window.presentDirty = false;
    const bool vsync = vsyncWanted(getSetting(app, "r_swapInterval"), getSetting(app, "r_swapinterval"));
    applyPresentMode(vsync, platform::setSwapInterval, std::cout, std::cerr);
}

}  // namespace tlm::client
