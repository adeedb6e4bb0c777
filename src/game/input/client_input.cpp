/*
 * Keeps the client's key bindings and the state of its buttons. It turns key events into button
 * presses, stance and toggle changes, and queued console commands. Bindings are keyed by
 * upper-case key names, and bindOrder stamps each bind so that keysFor and formatBindings list
 * keys in the order they were bound. key() records held keys and runs the bound command. Each
 * KButton can be held by two keys at once. buttons() packs the held buttons into a bit word and
 * then clears their wasPressed flags.
 */
#include "game/input/client_input.hpp"

#include "util/ascii.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace tlm::game {

// Searched linearly by name, ignoring case, in keyNumber, and by number in portKeyName; the first
// matching row wins.
const std::array<KeyNameRow, 95> kKeyNames = {{
    {"TAB", 9},           {"ENTER", 13},          {"ESCAPE", 27},        {"SPACE", 32},
    {"SEMICOLON", 59},    {"BACKSPACE", 127},     {"181", 128},          {"191", 129},
    {"223", 130},         {"224", 131},           {"225", 132},          {"228", 133},
    {"229", 134},         {"230", 135},           {"231", 136},          {"232", 137},
    {"233", 138},         {"236", 139},           {"241", 140},          {"242", 141},
    {"243", 142},         {"246", 143},           {"248", 144},          {"249", 145},
    {"250", 146},         {"252", 147},           {"COMMAND", 150},      {"CAPSLOCK", 151},
    {"PAUSE", 153},       {"UPARROW", 154},       {"DOWNARROW", 155},    {"LEFTARROW", 156},
    {"RIGHTARROW", 157},  {"ALT", 158},           {"CTRL", 159},         {"SHIFT", 160},
    {"INS", 161},         {"DEL", 162},           {"PGDN", 163},         {"PGUP", 164},
    {"HOME", 165},        {"END", 166},           {"F1", 167},           {"F2", 168},
    {"F3", 169},          {"F4", 170},            {"F5", 171},           {"F6", 172},
    {"F7", 173},          {"F8", 174},            {"F9", 175},           {"F10", 176},
    {"F11", 177},         {"F12", 178},           {"KP_HOME", 182},      {"KP_UPARROW", 183},
    {"KP_PGUP", 184},     {"KP_LEFTARROW", 185},  {"KP_5", 186},         {"KP_RIGHTARROW", 187},
    {"KP_END", 188},      {"KP_DOWNARROW", 189},  {"KP_PGDN", 190},      {"KP_ENTER", 191},
    {"KP_INS", 192},      {"KP_DEL", 193},        {"KP_SLASH", 194},     {"KP_MINUS", 195},
    {"KP_PLUS", 196},     {"KP_NUMLOCK", 197},    {"KP_STAR", 198},      {"KP_EQUALS", 199},
    {"MOUSE1", 200},      {"MOUSE2", 201},        {"MOUSE3", 202},       {"MOUSE4", 203},
    {"MOUSE5", 204},      {"MWHEELDOWN", 205},    {"MWHEELUP", 206},     {"AUX1", 207},
    {"AUX2", 208},        {"AUX3", 209},          {"AUX4", 210},         {"AUX5", 211},
    {"AUX6", 212},        {"AUX7", 213},          {"AUX8", 214},         {"AUX9", 215},
    {"AUX10", 216},       {"AUX11", 217},         {"AUX12", 218},        {"AUX13", 219},
    {"AUX14", 220},       {"AUX15", 221},         {"AUX16", 222},
}};

namespace {

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Only digits and lower-case a-f are read; any other character counts as 0.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// The name under which a number is stored in heldKeys and bindings: the upper-cased table name,
// else the upper-cased character for 1..127, else empty. For example, 97 gives "A".
std::string portKeyName(int number) {
    for (const KeyNameRow& row : kKeyNames)
        if (row.number == number) return util::asciiUpper(row.name);
    if (number >= 1 && number <= 127) return util::asciiUpper(std::string(1, static_cast<char>(number)));
    return {};
}

// Button commands that press or release one button of their name.
struct NamedButton {
    std::string_view name;
    ClientInput::KButton ClientInput::*member;
};
// Maps the name after a command's '+' or '-' to the KButton member it drives.
constexpr NamedButton kNamedButtons[] = {
    {"attack", &ClientInput::attack},       {"melee", &ClientInput::melee},
    {"holdbreath", &ClientInput::holdbreath}, {"frag", &ClientInput::frag},
    {"smoke", &ClientInput::smoke},         {"binoculars", &ClientInput::binoculars},
    {"activate", &ClientInput::activate},   {"reload", &ClientInput::reload},
    {"usereload", &ClientInput::usereload}, {"leanleft", &ClientInput::leanleft},
    {"leanright", &ClientInput::leanright}, {"speed", &ClientInput::speed},
    {"forward", &ClientInput::forward},     {"back", &ClientInput::back},
    {"moveleft", &ClientInput::moveleft},   {"moveright", &ClientInput::moveright},
    {"left", &ClientInput::left},           {"right", &ClientInput::right},
    {"lookup", &ClientInput::lookup},       {"lookdown", &ClientInput::lookdown},
    {"strafe", &ClientInput::strafe},
};

// The tokens of one configuration line; a "//" token ends the line.
std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        // "//" ends the line only at the start of a token; inside a word or quotes it is kept.
        if (line.compare(i, 2, "//") == 0) break;
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            // An unclosed quote runs to the end of the line.
            const size_t end = close == std::string::npos ? line.size() : close;
            out.push_back(line.substr(i + 1, end - i - 1));
            i = close == std::string::npos ? line.size() : close + 1;
            continue;
        }
        size_t end = i;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
        out.push_back(line.substr(i, end - i));
        i = end;
    }
    return out;
}

}  // namespace

// A single character gives its code as a signed char, so a byte above 127 is negative and refused
// by callers. "0x" plus two characters is read as hex; anything else is looked up by name.
int ClientInput::keyNumber(const std::string& name) {
    if (name.empty()) return -1;
    if (name.size() == 1) return static_cast<signed char>(name[0]);
    if (name.size() == 4 && name[0] == '0' && name[1] == 'x') return 16 * hexDigit(name[2]) + hexDigit(name[3]);
    for (const KeyNameRow& row : kKeyNames)
        if (util::equalsIgnoreAsciiCase(name, row.name)) return row.number;
    return -1;
}

bool ClientInput::keyDown(const std::string& name) const {
    const int number = keyNumber(name);
    if (number < 0) return false;
    // The name is normalized through its number, so "a", "A" and "0x61" all look up "A".
    return heldKeys.count(portKeyName(number)) != 0;
}

std::string ClientInput::commandFromKey(const std::string& name) const {
    const int number = keyNumber(name);
    if (number < 0) return {};
    const auto it = bindings.find(portKeyName(number));
    return it == bindings.end() ? std::string() : it->second;
}

// Rebinding a key gives it a new stamp, moving it to the end of the order.
void ClientInput::bind(const std::string& key, const std::string& command) {
    bindings[key] = command;
    bindOrder[key] = nextBindOrder++;
}

void ClientInput::unbind(const std::string& key) {
    bindings.erase(key);
    bindOrder.erase(key);
}

// Reads line by line; a trailing newline leaves one empty line, which yields no tokens. Only
// unbindall, bind and unbind act; key names are upper-cased and commands are kept as written.
void ClientInput::loadConfig(const std::string& text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::vector<std::string> words = tokens(text.substr(start, end - start));
        start = end + 1;
        if (words.empty()) continue;
        const std::string verb = util::asciiLower(words[0]);
        if (verb == "unbindall") {
            bindings.clear();
            bindOrder.clear();
        } else if (verb == "bind" && words.size() >= 3) {
            bind(util::asciiUpper(words[1]), words[2]);
        } else if (verb == "unbind" && words.size() >= 2) {
            unbind(util::asciiUpper(words[1]));
        }
    }
}

// Commands compare without case; the pairs sort by stamp first, so keys come back in bind order.
std::vector<std::string> ClientInput::keysFor(const std::string& command) const {
    const std::string wanted = util::asciiLower(command);
    std::vector<std::pair<int, std::string>> found;
    for (const auto& [key, bound] : bindings)
        if (util::asciiLower(bound) == wanted) found.emplace_back(bindOrder.at(key), key);
    std::sort(found.begin(), found.end());
    std::vector<std::string> keys;
    for (auto& entry : found) keys.push_back(std::move(entry.second));
    return keys;
}

// An empty key clears every binding of the command. Otherwise the key first loses its old binding.
// If the command still has two or more keys, they are all dropped, so it ends with one or two
// keys.
void ClientInput::rebind(const std::string& command, const std::string& key) {
    const std::string k = util::asciiUpper(key);
    if (k.empty()) {
        for (const std::string& old : keysFor(command)) unbind(old);
        return;
    }
    unbind(k);
    const std::vector<std::string> old = keysFor(command);
    if (old.size() >= 2)
        for (const std::string& name : old) unbind(name);
    bind(k, command);
}

// A default is added only when its command has no key and its key is free.
void ClientInput::addCheatKeyDefaults() {
    static const std::pair<const char*, const char*> defaults[] = {
        {"L", "tlm_fullbright"}, {"F10", "tlm_godmode"}, {"N", "tlm_noclip"}};
    for (const auto& [key, command] : defaults)
        if (keysFor(command).empty() && bindings.count(key) == 0) bind(key, command);
}

// The at lookup finds F11 because the check above read a command from it.
bool ClientInput::moveScreenshotBackToF12() {
    if (util::asciiLower(commandFromKey("F11")) != "screenshotjpeg" || !commandFromKey("F12").empty()) return false;
    const std::string command = bindings.at("F11");
    bind("F12", command);
    unbind("F11");
    return true;
}

// The output replays through loadConfig: unbindall, then one bind per key in bind order.
std::string ClientInput::formatBindings() const {
    std::vector<std::pair<int, std::string>> order;
    for (const auto& [key, stamp] : bindOrder) order.emplace_back(stamp, key);
    std::sort(order.begin(), order.end());
    std::string out = "unbindall\n";
    for (const auto& [stamp, key] : order) out += "bind " + key + " \"" + bindings.at(key) + "\"\n";
    return out;
}

void ClientInput::key(const std::string& name, bool down) {
    const std::string k = util::asciiUpper(name);
    if (down)
        heldKeys.insert(k);
    else
        heldKeys.erase(k);
    const auto it = bindings.find(k);
    if (it == bindings.end()) return;
    const std::string& bound = it->second;  // commands never change the bindings
    // A '+' command is also sent on release with down false, which command turns into a release;
    // other commands fire only on press.
    if (!bound.empty() && bound[0] == '+')
        command(bound, down, k);
    else if (down)
        command(bound, true, k);
}

void ClientInput::pressOrRelease(KButton& button, bool down, const std::string& key) {
    if (down)
        press(button, key);
    else
        release(button, key);
}

// Matched in lower case. A '+' or '-' prefix drives a held button, and '-' is always a release.
// Any other command acts only on press.
void ClientInput::command(const std::string& text, bool down, const std::string& key) {
    const std::string lower = util::asciiLower(text);
    const std::string_view t = lower;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        if (t[0] == '-') down = false;
        const std::string_view n = t.substr(1);
        if (n == "mlook") {
            mlookHeld = down;
            if (!down) mlookReleased = true;
            return;
        }
        if (n == "scores") {
            scoresHeld = down;
            return;
        }
        for (const auto& [name, member] : kNamedButtons) {
            if (n == name) {
                pressOrRelease(this->*member, down, key);
                return;
            }
        }
        if (n == "melee_breath") {
            pressOrRelease(melee, down, key);
            pressOrRelease(holdbreath, down, key);
        } else if (n == "breath_binoculars") {
            pressOrRelease(holdbreath, down, key);
            pressOrRelease(binoculars, down, key);
        } else if (n == "prone") {
            pressOrRelease(proneHold, down, key);
        } else if (n == "gostand" || n == "moveup") {
            if (!down) {
                release(up, key);
                release(jump, key);
                return;
            }
            press(up, key);
            if (n == "gostand") {
                if (stanceToggle == 0)
                    press(jump, key);
                else if (!stanceHeld())
                    stanceToggle = 0;
            } else if (!stanceHeld()) {
                if (stanceToggle == 0)
                    press(jump, key);
                else
                    stanceToggle -= 1;
            }
        } else if (n == "movedown") {
            pressOrRelease(crouchHold, down, key);
        }
        return;
    }
    if (!down) return;
    // Menu commands are matched by prefix, so arguments may follow, and are queued in their
    // original case. The chat and trace commands below are queued lower-cased.
    if (startsWith(t, "togglemenu") || startsWith(t, "openscriptmenu")) {
        pendingCommands.push_back(text);
        return;
    }
    if (t == "chatmodeteam" || t == "chatmodepublic" || t == "mp_quickmessage" || t == "dumptrace") {
        pendingCommands.push_back(lower);
        return;
    }
    if (t == "toggleads") {
        adsToggle = !adsToggle;
        return;
    }
    if (t == "leaveads") {
        adsToggle = false;
        return;
    }
    // Every command below is ignored while stanceHeld() is true.
    if (stanceHeld()) return;
    if (t == "gocrouch") {
        stanceToggle = 1;
    } else if (t == "goprone") {
        stanceToggle = 2;
    } else if (t == "togglecrouch") {
        stanceToggle = stanceToggle == 1 ? 0 : 1;
    } else if (t == "toggleprone") {
        stanceToggle = stanceToggle == 2 ? 0 : 2;
    } else if (t == "lowerstance") {
        // stanceToggle stays in 0..2; lowerstance and raisestance step it and stop at the ends.
        stanceToggle = std::min(stanceToggle + 1, 2);
    } else if (t == "raisestance") {
        stanceToggle = std::max(stanceToggle - 1, 0);
    } else if (t == "weapnext") {
        weaponCycle = 1;
    } else if (t == "centerview") {
        centerViewRequested = true;
    } else if (t == "weapprev") {
        weaponCycle = -1;
    }
}

void ClientInput::press(KButton& button, const std::string& key) {
    // A key already holding the button is ignored, as is a third key. Only the change from
    // inactive to active sets wasPressed.
    if (key == button.keys[0] || key == button.keys[1]) return;
    if (button.keys[0].empty())
        button.keys[0] = key;
    else if (button.keys[1].empty())
        button.keys[1] = key;
    else
        return;
    if (!button.active) {
        button.active = true;
        button.wasPressed = true;
    }
}

void ClientInput::release(KButton& button, const std::string& key) {
    // An empty key frees both slots. A key not holding the button changes nothing. The button
    // stays active while either slot is filled.
    if (key.empty()) {
        button.keys = {};
    } else if (button.keys[0] == key) {
        button.keys[0].clear();
    } else if (button.keys[1] == key) {
        button.keys[1].clear();
    } else {
        return;
    }
    if (button.keys[0].empty() && button.keys[1].empty()) button.active = false;
}

uint32_t ClientInput::buttons(bool inVehicle, bool adsForced) {
    // wasPressed keeps a press that was released since the last call in this word.
    const auto held = [](const KButton& b) { return b.active || b.wasPressed; };
    uint32_t word = 0;
    const std::pair<KButton ClientInput::*, uint32_t> bits[] = {
        {&ClientInput::attack, 0x1},         {&ClientInput::melee, 0x4},       {&ClientInput::activate, 0x8},
        {&ClientInput::reload, 0x10},        {&ClientInput::usereload, 0x20},  {&ClientInput::leanleft, 0x40},
        {&ClientInput::leanright, 0x80},     {&ClientInput::jump, 0x400},      {&ClientInput::binoculars, 0x4000},
        {&ClientInput::holdbreath, 0x8000},  {&ClientInput::frag, 0x10000},    {&ClientInput::smoke, 0x20000},
    };
    for (const auto& [member, bit] : bits)
        if (held(this->*member)) word |= bit;
    // In a vehicle, up sets the same bit as jump.
    if (inVehicle && held(up)) word |= 0x400;
    // Held prone wins over held crouch, which wins over the stance toggle.
    if (proneHold.active)
        word |= 0x2100;
    else if (crouchHold.active)
        word |= 0x2200;
    else if (stanceToggle == 1)
        word |= 0x200;
    else if (stanceToggle == 2)
        word |= 0x100;
    // Holding speed inverts adsToggle; adsForced sets the bit regardless.
    if (speed.active != adsToggle || adsForced) word |= 0x1000;
    // Cleared after reading, so each tap is reported by one call only.
    for (KButton* b : {&attack, &melee, &holdbreath, &frag, &smoke, &binoculars, &activate, &reload, &usereload,
                       &leanleft, &leanright, &jump, &up, &proneHold, &crouchHold})
        b->wasPressed = false;
    return word;
}

}  // namespace tlm::game
