/*
 * Stands in for the client's menu environment in UI tests. The constructor fills every ui::MenuEnv
 * slot with a lambda that captures this, so the object must stay where it is built; that is why
 * copying is deleted. Action slots append one text line to calls. For example, setItemColor on
 * "title" with "fore" and opaque white records "setItemColor title fore 1 1 1 1". Query slots read
 * the public fields and maps, so a test sets them before the menu code asks. take hands over the
 * recorded lines, letting a test check each step on its own.
 */
#pragma once

// A menu environment for tests: every client slot is filled with a recorder over a plain
// settings map. Each call appends one line to `calls`; the answers of the query slots are
// fields that a test sets.

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ui/menu_env.hpp"

namespace tlm::test {

class FakeMenuEnv {
public:
    FakeMenuEnv() { fill(); }
    FakeMenuEnv(const FakeMenuEnv&) = delete;
    FakeMenuEnv& operator=(const FakeMenuEnv&) = delete;

    ui::MenuEnv env;
    // getSetting reads this map without recording anything, while setSetting writes it and records
    // the change.
    std::map<std::string, std::string> settings;
    std::vector<std::string> calls;

    bool inGame = false;
    bool isMultiplayer = false;
    bool lastSaveExists = false;
    bool levelLoaded = false;
    int languageIndex = 0;
    std::map<std::string, std::vector<std::string>> enumLists;
    // The rows of each list feeder; a feeder not here has none.
    std::map<int, std::vector<std::string>> feeders;

    // The calls since the last `take`, then forgets them.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        // The swap leaves calls empty and avoids copying the recorded lines.
        out.swap(calls);
        return out;
    }

private:
    void record(const std::string& line) { calls.push_back(line); }

    // Each word is preceded by a space, so a script with arguments a and b records "uiScript name
    // a b", and one without arguments records just the name.
    static std::string joined(const std::vector<std::string>& words) {
        std::string out;
        for (const std::string& word : words) out += ' ' + word;
        return out;
    }

    void fill() {
        env.getSetting = [this](const std::string& name) {
            const auto found = settings.find(name);
            // Uses find rather than operator[], so reading an unknown setting gives an empty
            // string and adds no entry.
            return found == settings.end() ? std::string() : found->second;
        };
        env.setSetting = [this](const std::string& name, const std::string& value) {
            // The value is stored before the call is recorded, so a getSetting right after sees
            // it.
            settings[name] = value;
            record("set " + name + " " + value);
        };
        env.menuResponse = [this](const std::string& menu, const std::string& response) {
            record("response " + menu + " " + response);
        };
        env.close = [this](const std::string& menu) { record("close " + menu); };
        env.playSound = [this](const std::string& alias) { record("play " + alias); };
        env.startLoop = [this](const std::string& alias) { record("startLoop " + alias); };
        env.stopLoop = [this] { record("stopLoop"); };
        env.closeAll = [this] { record("closeAll"); };
        env.inGame = [this] { return inGame; };
        env.isMultiplayer = [this] { return isMultiplayer; };
        env.open = [this](const std::string& menu) { record("open " + menu); };
        env.setFocus = [this](const std::string& item) { record("setFocus " + item); };
        env.setFocusByDvar = [this](const std::string& setting) { record("setFocusByDvar " + setting); };
        env.setVisible = [this](const std::string& name, bool visible) {
            record("setVisible " + name + (visible ? " 1" : " 0"));
        };
        env.fade = [this](const std::string& name, bool out) { record("fade " + name + (out ? " out" : " in")); };
        env.setItemColor = [this](const std::string& name, const std::string& which, const ui::Color& c) {
            std::ostringstream line;
            line << "setItemColor " << name << ' ' << which << ' ' << c.r << ' ' << c.g << ' ' << c.b << ' ' << c.a;
            record(line.str());
        };
        env.lastSaveExists = [this] { return lastSaveExists; };
        env.levelLoaded = [this] { return levelLoaded; };
        env.execText = [this](const std::string& text) { record("exec " + text); };
        env.uiScript = [this](const std::string& name, const std::vector<std::string>& args) {
            record("uiScript " + name + joined(args));
        };
        env.bind = [this](const std::string& command, const std::string& key) { record("bind " + command + " " + key); };
        env.enumValues = [this](const std::string& list) {
            const auto found = enumLists.find(list);
            // An unknown list gives an empty vector.
            return found == enumLists.end() ? std::vector<std::string>{} : found->second;
        };
        env.languageIndex = [this] { return languageIndex; };
        // Eight units per character, so an item with the text "Start" is 40 wide.
        env.textWidth = [](const ui::Item& item) { return 8.0f * static_cast<float>(item.text.size()); };
        env.feederCount = [this](int feeder) {
            const auto found = feeders.find(feeder);
            return found == feeders.end() ? 0 : static_cast<int>(found->second.size());
        };
        env.feederText = [this](int feeder, int row, int) {
            const auto found = feeders.find(feeder);
            // Returns empty text for an unknown feeder or a row out of range, and ignores the
            // third argument.
            if (found == feeders.end() || row < 0 || static_cast<size_t>(row) >= found->second.size()) return std::string();
            return found->second[static_cast<size_t>(row)];
        };
        env.feederSelect = [this](int feeder, int row) {
            record("feederSelect " + std::to_string(feeder) + " " + std::to_string(row));
        };
        // The owner-draw slots record nothing: items never activate and are never selectable,
        // their flags are always shown, and their text is empty.
        env.ownerDrawActivate = [](int, int) { return false; };
        env.ownerDrawSelectable = [](int) { return false; };
        env.ownerDrawFlagShown = [](int) { return true; };
        env.ownerDrawText = [](int) { return std::string(); };
    }
};

}  // namespace tlm::test
