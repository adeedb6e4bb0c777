#pragma once

// The window step: the window and its header lines, the renderer, relative mouse, the main
// menu, the resources the whole run shares, the cinematics before the loop and the present
// mode that paces the loop.

#include "client/state/window_state.hpp"
#include "platform/window.hpp"

#include <array>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tlm::fs {
class Vfs;
}

namespace tlm::client {

struct ClientApp;
struct ClientOptions;

// "Talmora" in game mode; in the viewer "tlmview - " and "menu" with --menu, else the map.
std::string windowTitle(bool gameMode, bool menu, const std::string& map);
// The "display" header line's text.
std::string displayHeaderText(const platform::DisplayInfo& info);
// The "language" header line's text; `locales` is none when the system could not say.
std::string languageHeaderText(const std::string& languageOption, const std::optional<std::vector<platform::Locale>>& locales);

// Loads the ten mantle animations from "xanim/"; the table when all are there, else null.
const game::MantleAnims* loadMantleAnims(const fs::Vfs& vfs, ClientWindow& window);
// "shock/hold_breath.shock", or none with a line on standard error.
std::optional<game::ShockRecord> loadHoldBreathShock(const fs::Vfs& vfs);

enum class PresentMode { Vsync, Immediate };
const char* presentModeName(PresentMode mode);
// Vsync when either setting reads (atoi) as non-zero, "r_swapInterval" first.
bool vsyncWanted(const std::string& swapInterval, const std::string& swapintervalLower);
// Sets a swap interval; false with the driver's text when it refuses.
using SwapIntervalSetter = std::function<bool(int interval, std::string& error)>;
// Vsync when wanted, else immediate when the driver takes interval 0, else vsync; a
// refusal writes "present mode: " and its text to `err`, the mode asked for goes to `out`.
PresentMode applyPresentMode(bool vsync, const SwapIntervalSetter& setInterval, std::ostream& out, std::ostream& err);

struct CinematicRequest {
    std::optional<std::string> name;  // TLM_PLAY_CINEMATIC without its "!"
    bool skippable = true;
    bool letterbox = false;
    bool loop = false;
};

// From the values of TLM_PLAY_CINEMATIC, TLM_CINEMATIC_LETTERBOX and TLM_CINEMATIC_LOOP.
CinematicRequest cinematicRequest(const char* play, const char* letterbox, const char* loop);
// The intro is wanted in the menus unless TLM_SKIP_INTRO or --no-intro says otherwise.
bool introWanted(const ClientOptions& options, const char* skipIntro);
// The requested video, then the intro when `intro` and the run goes on: "legal"
// (unskippable), "wenk", "ZK_logo", "qyv_intro", each after the one before returned true.
void playStartCinematics(const CinematicRequest& request, bool intro, const CinematicPlayer& play, const bool& running);

// The GPU scene of the first map, or the empty one in the menus.
void buildFirstScene(ClientApp& app);

// Steps of the window before the loop: the window, its header lines, the renderer, relative
// mouse, the main menu, the loop's clocks and the running flag, the shared resources, then
// the requested and the intro cinematics.
void openWindow(ClientApp& app);
// The present mode from the profile's settings, applied to the window's context.
void applyPresentMode(ClientApp& app);

}  // namespace tlm::client
