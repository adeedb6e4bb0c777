#pragma once

// The window, the renderer and the resources the whole run shares.

#include "assets/xanim.hpp"
#include "game/move/mantle.hpp"
#include "game/weapons/shell_shock.hpp"
#include "render/renderer.hpp"
#include "render/scene.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace tlm::client {

// Plays "video/<name>.roq"; true when the video was missing or undecodable, else the
// running flag after it (false when the user quit).
using CinematicPlayer = std::function<bool(const std::string& name, bool skippable, bool letterbox, bool loop)>;

struct ClientWindow {
    ClientWindow() = default;
    ~ClientWindow();  // releases the renderer while the GL context is still there
    ClientWindow(const ClientWindow&) = delete;
    ClientWindow& operator=(const ClientWindow&) = delete;

    bool shown = false;
    std::string languageOption;  // --language as given; empty when the game files decide
    render::Renderer renderer;
    bool rendererBuilt = false;
    render::Scene scene;  // released at shutdown, before the device
    bool sceneBuilt = false;
    bool presentDirty = true;  // the loop applies the present mode in its next pass
    std::array<std::optional<assets::XAnim>, 11> mantleFiles;
    game::MantleAnims mantle;  // points into mantleFiles; entry 0 stays empty
    std::optional<game::ShockRecord> holdBreath;
    CinematicPlayer playCinematic;  // made once the window is open
};

}  // namespace tlm::client
