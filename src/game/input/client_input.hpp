#pragma once

// The local player's key bindings and key state: key names, the bind syntax of configuration
// text, button commands and the button word of a user command.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tlm::game {

struct KeyNameRow {
    const char* name;
    int number;
};

// The named keys and their numbers; each name and each number once.
extern const std::array<KeyNameRow, 95> kKeyNames;

class ClientInput {
public:
    struct KButton {
        std::array<std::string, 2> keys;  // an empty text is a free slot
        bool active = false;
        bool wasPressed = false;
    };

    std::map<std::string, std::string> bindings;  // key name to command, as bound
    std::set<std::string> heldKeys;               // upper-cased names of the held keys
    std::map<std::string, int> bindOrder;         // key name to bind stamp; the keys of bindings
    int nextBindOrder = 0;

    KButton attack, melee, holdbreath, frag, smoke, binoculars, activate, reload, usereload, leanleft, leanright,
        proneHold, jump, up, crouchHold, speed, forward, back, moveleft, moveright, left, right, lookup, lookdown,
        strafe;

    bool mlookHeld = false;
    bool centerViewRequested = false;
    bool mlookReleased = false;
    int mouseSide = 0;
    int mouseForward = 0;
    int stanceToggle = 0;  // 0 stand, 1 crouch, 2 prone
    bool adsToggle = false;
    bool scoresHeld = false;
    int weaponCycle = 0;  // 1 next, -1 previous, 0 none
    std::vector<std::string> pendingCommands;
    bool textEntry = false;  // the player types into a text field; the HUD hides hints meanwhile

    // The key number of a name, or -1.
    static int keyNumber(const std::string& name);

    bool keyDown(const std::string& name) const;
    std::string commandFromKey(const std::string& name) const;

    // Runs the bind, unbind and unbindall lines of configuration text.
    void loadConfig(const std::string& text);
    // The keys bound to a command (any letter case), in bind order.
    std::vector<std::string> keysFor(const std::string& command) const;
    // The bindings menu's assignment: a command keeps at most two keys.
    void rebind(const std::string& command, const std::string& key);
    void addCheatKeyDefaults();
    bool moveScreenshotBackToF12();
    // Configuration text of all bindings in bind order.
    std::string formatBindings() const;

    void key(const std::string& name, bool down);
    void command(const std::string& text, bool down, const std::string& key);
    static void press(KButton& button, const std::string& key);
    static void release(KButton& button, const std::string& key);
    // The button word of one user command; clears the pressed marks it reports.
    uint32_t buttons(bool inVehicle, bool adsForced);

private:
    void bind(const std::string& key, const std::string& command);
    void unbind(const std::string& key);
    void pressOrRelease(KButton& button, bool down, const std::string& key);
    bool stanceHeld() const { return proneHold.active || crouchHold.active; }
};

}  // namespace tlm::game
