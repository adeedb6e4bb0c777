/*
 * Thin wrappers over SDL's start-up calls that turn SDL's status codes and owned C strings into
 * bools, optionals and error text. The path functions copy SDL's allocated buffer into a
 * std::string and free it with SDL_free before returning, so callers never hold SDL memory.
 */
#include "platform/app_platform.hpp"

#include "platform/gpu_device.hpp"

#include <SDL2/SDL.h>

namespace tlm::platform {

bool startVideo(std::string& error) {
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    error = SDL_GetError();
    return false;
}

void startSdl(bool audio) {
    // The audio flag is added to the video flag rather than replacing it, so video always starts;
    // any nonzero result goes to sdlFail.
    if (SDL_Init(SDL_INIT_VIDEO | (audio ? SDL_INIT_AUDIO : 0)) != 0) sdlFail("SDL_Init");
}

void quitSdl() { SDL_Quit(); }

std::optional<std::string> prefPath(std::string& error) {
    char* path = SDL_GetPrefPath("Talmora", "Talmora");
    if (!path) {
        error = SDL_GetError();
        return std::nullopt;
    }
    std::string text = path;
    SDL_free(path);
    return text;
}

std::optional<std::string> basePath() {
    char* path = SDL_GetBasePath();
    if (!path) return std::nullopt;
    std::string text = path;
    SDL_free(path);
    return text;
}

DesktopSize desktopSize() {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return {};
    return {mode.w, mode.h};
}

bool showMessageBox(const std::string& title, const std::string& text, bool warning) {
    const Uint32 flags = warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    return SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr) == 0;
}

bool openUrl(const std::string& url, std::string& error) {
    if (SDL_OpenURL(url.c_str()) == 0) return true;
    error = SDL_GetError();
    return false;
}

}  // namespace tlm::platform
