#pragma once

// The player animation script: which body-part animations a multiplayer player plays for
// a leg animation ("walk") or an event ("death", "jump") under which conditions (weapon
// type and class, move type, weapon position, strafing, mounted, firing). Everything is
// lower-cased when read.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {

// Body parts of a command.
inline constexpr int32_t kPaLegs = 0;
inline constexpr int32_t kPaTorso = 1;
inline constexpr int32_t kPaBoth = 2;

struct PaPart {
    int32_t body = kPaLegs;
    std::string anim;  // a node of the animation tree
};

// One line of an item's block.
struct PaCommand {
    std::vector<PaPart> parts;
    int32_t duration = -1;   // ms; -1 when not given
    int32_t blendTime = -1;  // ms; -1 when not given
    bool turretAnim = false;
    std::string sound;
};

struct PaCondition {
    std::string name;
    std::vector<std::string> values;  // any one may match
};

// A condition list and the commands played when all hold.
struct PaItem {
    std::vector<PaCondition> conditions;
    std::vector<PaCommand> commands;
    int32_t line = 0;  // of the item's first token
};

// What a player is doing, as the conditions read it.
struct PaContext {
    std::string playerAnimType = "none";
    std::string weaponClass;
    std::string moveType = "idle";
    std::string weaponPosition = "hip";
    std::string strafing = "not";
    bool mounted = false;
    bool firing = false;
    bool keepMoveType = false;
};

class PlayerAnimScript {
public:
    using ItemMap = std::map<std::string, std::vector<PaItem>, std::less<>>;

    // Empties the maps and reads the text. On the first error stops, writes "line <n>:
    // <message>" into *error (when given) and returns false; what was read stays.
    bool parse(std::string_view text, std::string* error);

    // The first item of the animation (or event) whose conditions hold; null when none.
    const PaItem* animation(std::string_view name, const PaContext& context) const;
    const PaItem* event(std::string_view name, const PaContext& context) const;

    bool holds(const PaItem& item, const PaContext& context) const;
    // The value equals the actual text, or the define of that category and value lists it.
    bool valueMatches(std::string_view category, std::string_view value, std::string_view actual) const;

    // category -> define name -> values
    std::map<std::string, std::map<std::string, std::vector<std::string>, std::less<>>, std::less<>> defines;
    ItemMap animations;
    ItemMap events;
};

}  // namespace tlm::game
