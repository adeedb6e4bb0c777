#pragma once

// The ambient configstring on the client: the level's looping background track as the text
// "n\<alias>\t\<fade end>" (or "t\<fade end>" for a stop), read into an action once per change.

#include <cstdint>
#include <optional>
#include <string>

namespace tlm::netgame {

struct AmbientConfig {
    bool play = false;  // an alias is given
    std::string alias;
    int32_t fadeMs = 0;  // remaining fade time, never negative
};

// `now` is the client's level time in ms, the clock of the "t" value.
AmbientConfig parseAmbientConfig(const std::string& text, int now);

// Remembers the last text so that the client acts once per change.
struct AmbientConfigTracker {
    bool seen = false;
    std::string last;

    // Engaged when the caller must start, cross-fade or fade out its ambient voice: for the
    // first text only when it names a track, then for every change.
    std::optional<AmbientConfig> update(const std::string& text, int now);
};

}  // namespace tlm::netgame
