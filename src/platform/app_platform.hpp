#pragma once

// The SDL calls of the program's start: the subsystems, the preference folder, the desktop
// size and message boxes.

#include <optional>
#include <string>

namespace tlm::platform {

// Starts SDL's video; false with SDL's error text on failure.
bool startVideo(std::string& error);
// Starts SDL with video, and audio when asked; throws through sdlFail("SDL_Init").
void startSdl(bool audio);
// Stops every SDL subsystem.
void quitSdl();

// SDL's preference folder of organisation and application "Talmora" (ends with a separator),
// or none with SDL's error text.
std::optional<std::string> prefPath(std::string& error);
// The folder of the running program (SDL's base path), or none when SDL cannot tell.
std::optional<std::string> basePath();

struct DesktopSize {
    int width = 0;  // 0, 0 when it cannot be read
    int height = 0;
};
// The primary display's desktop size; needs the video subsystem.
DesktopSize desktopSize();

// A message box with an OK button and no parent window; false when it could not be shown.
bool showMessageBox(const std::string& title, const std::string& text, bool warning);
// Opens the address in the system's handler; false with the error filled when that fails.
bool openUrl(const std::string& url, std::string& error);

}  // namespace tlm::platform
