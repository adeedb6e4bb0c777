// The console's map rotation over "sv_mapRotation" and "sv_mapRotationCurrent".

#include "net/server_console.hpp"

#include "net/tokenizer.hpp"

namespace tlm::net {

namespace {

constexpr const char* kNoMap = "No map specified in sv_mapRotation - forcing map_restart.\n";

// The first word of the remaining text, which loses it.
std::optional<std::string> takeWord(std::string& remaining) {
    const std::vector<std::string> tokens = tokenize(remaining);
    // With no tokens left the text is cleared, so every later call also yields nothing.
    if (tokens.empty()) {
        remaining.clear();
        return std::nullopt;
    }
    remaining = argsAfterFirst(remaining);
    return tokens[0];
}

std::string shownCvar(const char* name, const std::string& value) {
    return std::string("\"") + name + "\" is:\"" + value + "\"\n\n";
}

}  // namespace

// Reads keywords from the current rotation text. gametype records a value and reading goes on, map
// records a value and ends the step, and any other word is logged and skipped. remaining keeps the
// unread text for the next call.
RotationStep rotateMap(std::string& remaining, const std::string& rotation) {
    RotationStep step;
    step.log = "map_rotate...\n\n" + shownCvar("sv_mapRotation", rotation) + shownCvar("sv_mapRotationCurrent", remaining);
    // An empty current text starts over from the full rotation; if the current text holds no word
    // at all, the full rotation is tried once more.
    if (remaining.empty()) remaining = rotation;
    std::optional<std::string> word = takeWord(remaining);
    if (!word) {
        remaining = rotation;
        word = takeWord(remaining);
    }
    while (word) {
        if (ieq(*word, "gametype")) {
            const std::optional<std::string> value = takeWord(remaining);
            // A missing gametype value, like a missing map value, ends the step with no map set,
            // which mapRotate turns into a map restart.
            if (!value) {
                step.log += "No gametype specified after 'gametype' keyword in sv_mapRotation - forcing map_restart.\n";
                return step;
            }
            step.log += "Setting g_gametype: " + *value + ".\n";
            step.gametype = *value;
        } else if (ieq(*word, "map")) {
            const std::optional<std::string> value = takeWord(remaining);
            if (value) {
                step.log += "Setting map: " + *value + ".\n";
                step.map = *value;
            } else {
                step.log += "No map specified after 'map' keyword in sv_mapRotation - forcing map_restart.\n";
            }
            return step;
        } else {
            step.log += "Unknown keyword '" + *word + "' in sv_mapRotation.\n";
        }
        word = takeWord(remaining);
    }
    // Reached when the text runs out before any map keyword, which includes a full rotation that
    // has none.
    step.log += kNoMap;
    return step;
}

void ServerConsole::mapRotate() {
    std::string remaining = cvar("sv_mapRotationCurrent");
    const std::string rotation = cvar("sv_mapRotation");
    const RotationStep step = rotateMap(remaining, rotation);
    print(step.log);
    setCvar("sv_mapRotationCurrent", remaining);
    if (step.gametype) setCvar("g_gametype", *step.gametype);
    // When no map was named, or when loadMap returns false, a running server restarts its current
    // map instead.
    if (step.map && host.loadMap(*step.map)) return;
    if (host.running()) {
        host.restartMap(false);
    } else {
        print("Server is not running.\n");
    }
}

}  // namespace tlm::net
