/*
 * Keeps the environment reverb state as three priority slots, of which only the ruling one
 * (activeSlot) is heard and advances. activate and deactivate hand the levels heard now to
 * whichever slot rules afterwards and give it per-ms rates towards its own targets. tick then
 * moves those levels through glide until each reaches its target. The command variants turn a room
 * name and a fade in seconds into the room index and whole ms.
 */
#include "audio/reverb.hpp"

#include <cmath>
#include <limits>

namespace tlm::audio {
namespace {

// Seconds to whole ms, negative as 0; the double keeps values beyond int32 visible.
double roundedMs(float seconds) {
    const double ms = std::nearbyint(static_cast<double>(seconds) * 1000.0);
    return ms > 0 ? ms : 0;  // also NaN -> 0
}

}  // namespace

// A rate of 0 marks a finished glide. Example: level 1, rate -0.002, target 0.4 and a 400 ms step
// give 0.2, which is past the target, so level becomes 0.4 and rate 0.
void glide(float& level, float& rate, float target, float ms) {
    if (rate == 0) return;
    level += rate * ms;
    if ((rate > 0 && level >= target) || (rate < 0 && level <= target)) {
        level = target;
        rate = 0;
    }
}

int32_t EnvReverb::roomIndex(std::string_view name) {
    for (size_t i = 0; i < kRooms.size(); ++i)
        if (name == kRooms[i]) return static_cast<int32_t>(i);
    return -1;
}

std::string EnvReverb::roomName(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(kRooms.size())) return {};
    return kRooms[static_cast<size_t>(index)];
}

int32_t EnvReverb::priorityIndex(std::string_view name) {
    if (name == "level") return 1;
    if (name == "shellshock") return 2;
    return -1;
}

bool EnvReverb::activate(int32_t slot, int32_t room, float dry, float wet, int32_t fadeMs) {
    if (slot != 1 && slot != 2) return false;
    if (room < 0 || room >= static_cast<int32_t>(kRooms.size())) return false;
    if (!(dry >= 0 && dry <= 1 && wet >= 0 && wet <= 1) || fadeMs < 0) return false;
    // The start levels come from the slot ruling now, not from the slot being set, because slots
    // that do not rule never tick and hold stale levels.
    const Slot& ruling = slots[static_cast<size_t>(activeSlot)];
    const float heardDry = ruling.dry;
    const float heardWet = ruling.wet;
    // A fade of 0 or 1 ms divides by 1, so the next tick of 1 ms or more lands on the target.
    // Example: heard wet 0, target 0.6 and fadeMs 300 give wetRate 0.002 per ms.
    const float n = fadeMs <= 1 ? 1.0f : static_cast<float>(fadeMs);
    Slot& s = slots[static_cast<size_t>(slot)];
    s.active = true;
    s.room = room;
    s.dry = heardDry;
    s.wet = heardWet;
    s.dryTarget = dry;
    s.wetTarget = wet;
    s.dryRate = (dry - heardDry) / n;
    s.wetRate = (wet - heardWet) / n;
    // Slot 2 outranks slot 1, so activating slot 1 while an active slot 2 rules only stores slot
    // 1's targets.
    if (slot != activeSlot && !(slot == 1 && activeSlot == 2 && slots[2].active)) activeSlot = slot;
    return true;
}

bool EnvReverb::activateCommand(int32_t slot, std::string_view room, float dry, float wet, float fadeSeconds) {
    const int32_t index = roomIndex(room);
    if (index < 0) return false;
    const double ms = roundedMs(fadeSeconds);
    if (ms > std::numeric_limits<int32_t>::max()) return false;
    return activate(slot, index, dry, wet, static_cast<int32_t>(ms));
}

bool EnvReverb::deactivate(int32_t slot, int32_t fadeMs) {
    if (slot != 1 && slot != 2) return false;
    slots[static_cast<size_t>(slot)].active = false;
    if (slot != activeSlot) return true;
    const Slot heard = slots[static_cast<size_t>(activeSlot)];
    // The handover lands on slot 1 only when slot 2 leaves and slot 1 is still active. The new
    // ruler starts from the copied levels and glides to its own targets, which stay dry 1 and wet
    // 0 for slot 0 because activate never takes slot 0.
    activeSlot = slot == 1 ? 0 : (slots[1].active ? 1 : 0);
    Slot& next = slots[static_cast<size_t>(activeSlot)];
    const float n = fadeMs < 2 ? 1.0f : static_cast<float>(fadeMs);
    next.dry = heard.dry;
    next.wet = heard.wet;
    next.dryRate = (next.dryTarget - heard.dry) / n;
    next.wetRate = (next.wetTarget - heard.wet) / n;
    return true;
}

bool EnvReverb::deactivateCommand(int32_t slot, float fadeSeconds) {
    // Saturates instead of overflowing the int32 fade.
    const double ms = roundedMs(fadeSeconds);
    const double cap = std::numeric_limits<int32_t>::max();
    return deactivate(slot, static_cast<int32_t>(ms > cap ? cap : ms));
}

void EnvReverb::tick(int32_t ms) {
    Slot& s = slots[static_cast<size_t>(activeSlot)];
    glide(s.dry, s.dryRate, s.dryTarget, static_cast<float>(ms));
    glide(s.wet, s.wetRate, s.wetTarget, static_cast<float>(ms));
}

}  // namespace tlm::audio
