#pragma once

// Input of a pass: the window's events routed to the chat field, the menus or the key
// bindings, the keys the client handles itself, and the view turned by keys and mouse.

#include "client/menus/profile_keys.hpp"
#include "client/play/mouse_look.hpp"
#include "client/state/input_events_state.hpp"
#include "platform/events.hpp"
#include "platform/window.hpp"
#include "ui/menu_records.hpp"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::client {

struct ClientApp;

// What the routing did with one event.
enum class Routed { Consumed, Menus, Bindings, Dropped };

// The window position on the 640 x 480 menu screen; a size of 0 counts as 1.
ui::Point menuScreenPosition(const platform::WindowSize& size, float x, float y);
// The binding name of a mouse button: "MOUSE3" for the middle one, "MOUSE2" for the right.
std::string mouseButtonName(int button);

// The chat field is open, or the focused menu edits a text item.
bool textInputWanted(const ClientApp& app);
// Typed UTF-8 text into the open chat line, in the language's code page; control bytes and
// text past the line's limit are dropped.
void typeChatText(ClientApp& app, std::string_view utf8);
// Sets the text-entry flag; true when the window's text input must be switched.
bool updateTextEntry(ClientApp& app, bool textInputActive);

Routed routeEvent(ClientApp& app, const platform::Event& event, const platform::WindowSize& size);
// Resets the pass's mouse sums, then routes every event.
void routeEvents(ClientApp& app, const std::vector<platform::Event>& events, const platform::WindowSize& size);

// Cheat keys act: cheats on by setting or command line, no multiplayer anywhere.
bool cheatsAllowed(const ClientApp& app);
// The viewer options that put a view back where it is: "--pos x,y,z --yaw y --pitch p".
std::string positionLine(const game::Vec3& origin, const ViewAngles& view);
// The position line, then the moves into "pmove_replay.bin" when there are any.
void dumpPosition(const ClientApp& app, std::ostream& out);

// Keyboard turning, centring and mouse look; `turnDelta` is the pass's seconds, at most 0.1.
void turnView(ClientApp& app, float turnDelta);
// The game holds the mouse unless a menu keeps it.
bool relativeMouseWanted(const ClientApp& app);

// The window's relative mouse mode as the menus want it.
void applyRelativeMouse(const ClientApp& app);

}  // namespace tlm::client
