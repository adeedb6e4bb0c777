#pragma once

// The acoustic environment requested by scripts and shell shock: three priority slots, the
// ruling one's dry and wet levels gliding towards their targets. State only: nothing
// processes the sound with it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tlm::audio {

// Room presets by index.
inline constexpr std::array<const char*, 26> kRooms = {
    "generic",   "paddedcell",      "room",       "bathroom", "livingroom",    "stoneroom", "auditorium",
    "concerthall", "cave",          "arena",      "hangar",   "carpetedhallway", "hallway", "stonecorridor",
    "alley",     "forest",          "city",       "mountains", "quarry",       "plain",     "parkinglot",
    "sewerpipe", "underwater",      "drugged",    "dizzy",    "psychotic"};

// Moves `level` by `rate` x ms; reaching or passing the target stops it there and ends the glide.
void glide(float& level, float& rate, float target, float ms);

struct EnvReverb {
    struct Slot {
        int32_t room = 0;
        float dry = 1;
        float dryTarget = 1;
        float dryRate = 0;  // per ms
        float wet = 0;
        float wetTarget = 0;
        float wetRate = 0;  // per ms
        bool active = false;
    };

    // 0 the base, 1 "level", 2 "shellshock".
    std::array<Slot, 3> slots = {Slot{.active = true}, Slot{}, Slot{}};
    int32_t activeSlot = 0;

    // Exact (case-sensitive) index in kRooms, or -1.
    static int32_t roomIndex(std::string_view name);
    // The name, or "" outside 0..25.
    static std::string roomName(int32_t index);
    // "level" 1, "shellshock" 2, else -1.
    static int32_t priorityIndex(std::string_view name);

    // Sets slot 1 or 2 gliding from the levels heard now; false (nothing changes) for a bad
    // slot, room, level outside 0..1 or negative fade.
    bool activate(int32_t slot, int32_t room, float dry, float wet, int32_t fadeMs);
    bool activateCommand(int32_t slot, std::string_view room, float dry, float wet, float fadeSeconds);
    // Ends slot 1 or 2; a ruling slot hands over, gliding, to the next one down.
    bool deactivate(int32_t slot, int32_t fadeMs);
    bool deactivateCommand(int32_t slot, float fadeSeconds);
    // Advances the ruling slot's levels.
    void tick(int32_t ms);
};

}  // namespace tlm::audio
