#pragma once

// The frame archive of a multiplayer world: what every archived entity and client looked
// like at the end of each of the last 1200 world frames, and the frame's presentation
// events. The killcam and lag compensation read it.

#include "game/anim/animstate.hpp"
#include "game/killcam/killcam_state.hpp"
#include "game/math.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tlm::game {

struct AnimTree;

// Frames held, and the world frame length they are numbered by.
inline constexpr int64_t kArchiveFrames = 1200;
inline constexpr int64_t kArchiveFrameMs = 50;

// A text of an archived record. Records of successive frames share one copy of a text
// that did not change, so a full archive holds each model name about once.
class ArchiveText {
public:
    ArchiveText() = default;
    explicit ArchiveText(std::string_view text)
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(text)) {}

    // This text when it equals `text`, else a new one.
    static ArchiveText reuse(const ArchiveText* before, std::string_view text) {
        if (before && before->view() == text) return *before;
        return ArchiveText(text);
    }

    const std::string& str() const {
        static const std::string kEmpty;
        return text_ ? *text_ : kEmpty;
    }
    std::string_view view() const { return text_ ? std::string_view(*text_) : std::string_view(); }
    bool empty() const { return !text_; }

    friend bool operator==(const ArchiveText& a, const ArchiveText& b) { return a.view() == b.view(); }
    friend bool operator==(const ArchiveText& a, std::string_view b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const ArchiveText& t) { return out << t.view(); }

private:
    std::shared_ptr<const std::string> text_;  // null for the empty text
};

// The path of a grenade or rocket, or the turning of a grenade.
struct ArchivedMotion {
    int32_t kind = 0;  // flight: 1 grenade, 2 rocket; spin: 2 present; 0 none
    int32_t type = 0;  // trajectory type
    int64_t startTime = 0;
    Vec3 base{};
    Vec3 delta{};

    friend bool operator==(const ArchivedMotion&, const ArchivedMotion&) = default;
};

struct ArchivedEntity {
    int32_t number = 0;
    Vec3 origin{};
    Vec3 angles{};
    ArchiveText model;
    std::vector<std::pair<ArchiveText, ArchiveText>> attachments;  // (model, tag)
    const AnimTree* animTree = nullptr;
    std::vector<std::pair<int32_t, AnimNodeState>> animNodes;  // nodes with weight or goal above 0
    bool hidden = false;
    ArchiveText sessionState;  // players
    ArchiveText weaponModel;   // players
    ArchivedMotion flight;
    ArchivedMotion spin;
    // Player corpses.
    int32_t bodySlot = -1;
    int32_t bodyClient = 0;
    int32_t deathAnim = -1;
    int32_t bodyFlip = 0;
    int64_t bodyBorn = 0;
    ArchiveText itemWeapon;  // weapon items: the class name after "weapon_"
    int64_t bodyThink = 0;

    friend bool operator==(const ArchivedEntity&, const ArchivedEntity&) = default;
};

struct ArchivedClient {
    bool active = false;  // begun, with a player entity
    int32_t number = 0;
    Vec3 origin{};  // the origin the clients were shown
    Vec3 eye{};
    Vec3 angles{};  // pitch, yaw, 0
    ArchiveText weapon;
    ArchiveText viewModel;
    int32_t team = 0;
    int32_t fireCount = 0;
    bool lastShot = false;
    int32_t clip = 0;
    int32_t ammo = 0;
    int32_t health = 0;
    int32_t maxHealth = 100;
    int32_t shock = 0;
    int64_t shockStart = 0;
    int32_t shockDuration = 0;
    std::array<int32_t, 4> damageFeedback{};  // counter, yaw, pitch, amount
    int32_t spawnCount = 0;
    MpViewState viewState;
    MpEventRing events;
};

struct ArchivedEvent {
    int32_t kind = 0;  // 0 sound, 1 effect, 2 tracer, 3 explosion
    std::string name;
    std::string ownerName;  // heard by the owner's own client instead of name
    Vec3 position{};
    Vec3 direction{};  // effect direction, tracer end, explosion direction
    int32_t owner = -1;
    int32_t entity = -1;
    bool missile = false;
    int32_t surface = 0;
};

struct ArchivedFrame {
    int64_t time = 0;
    // Ascending numbers. A record that did not change is shared with the frame before.
    std::vector<std::shared_ptr<const ArchivedEntity>> entities;
    std::vector<ArchivedClient> clients;   // by slot
    std::vector<ArchivedEvent> events;

    // The record with that entity number, or null.
    const ArchivedEntity* find(int32_t number) const {
        const auto it = std::lower_bound(entities.begin(), entities.end(), number,
                                         [](const auto& e, int32_t n) { return e->number < n; });
        return it != entities.end() && (*it)->number == number ? it->get() : nullptr;
    }
};

struct MpArchive {
    bool enabled = false;
    int64_t frameCount = 0;  // frames recorded since the world was made
    std::deque<ArchivedFrame> frames;  // the newest, oldest first

    // The number of the oldest held frame.
    int64_t firstHeld() const { return frameCount - static_cast<int64_t>(frames.size()); }
    // The frame with that number, or null when it is not held.
    const ArchivedFrame* frame(int64_t number) const {
        if (number < firstHeld() || number >= frameCount) return nullptr;
        return &frames[static_cast<size_t>(number - firstHeld())];
    }
    // The first held frame number from `from` up to frameCount - 1; -1 when none.
    int64_t firstHeldFrom(int64_t from) const {
        const int64_t i = std::max(from, firstHeld());
        return i < frameCount ? i : -1;
    }
};

}  // namespace tlm::game
