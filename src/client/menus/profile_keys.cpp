/*
 * Builds a profile's key bindings from the default configs and the profile's files, then logs and
 * upgrades the profile's key settings. ProfileKeys::loadDefaults must run first: it keeps
 * default.cfg's text and records default_mp.cfg binds that differ from the single-player ones.
 * load, setDefaults and mergeProfile layer those defaults with the profile's config.cfg and
 * config_mp.cfg. loadProfileKeys loads the bindings, logs the archived cvars and runs the
 * keys-version upgrade, which merges the multiplayer binds and marks the profile dirty.
 */
#include "client/menus/profile_keys.hpp"

#include "client/state/client_app.hpp"
#include "client/state/client_files.hpp"
#include "client/state/client_profile.hpp"
#include "client/state/input_events_state.hpp"
#include "client/state/profile_keys_state.hpp"
#include "log/capture.hpp"
#include "ui/config_text.hpp"
#include "ui/menu_defaults.hpp"
#include "util/ascii.hpp"
#include "util/private_setting.hpp"
#include "util/replace_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <utility>

namespace tlm::game {

namespace {

// The bindings as (key, command) pairs in bind order, read back from their config text.
std::vector<std::pair<std::string, std::string>> bindList(const ClientInput& bindings) {
    // Parses lines of the form `bind KEY "command"`. The key runs from after "bind " to the next
    // space, and the command from the first quote after it up to the line's last character. `bind
    // F1 "vote yes"` gives ("F1", "vote yes"); lines lacking "bind " or a quote are skipped.
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream lines(bindings.formatBindings());
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("bind ", 0) != 0) continue;
        const size_t space = line.find(' ', 5);
        if (space == std::string::npos) continue;
        const size_t quote = line.find('"', space);
        if (quote == std::string::npos) continue;
        const size_t end = line.size() - 1;
        out.emplace_back(line.substr(5, space - 5), end > quote ? line.substr(quote + 1, end - quote - 1) : "");
    }
    return out;
}

std::optional<std::string> readFile(const std::filesystem::path& path) { return client::readTextFile(path); }

void bindLine(ClientInput& bindings, const std::string& key, const std::string& command) {
    bindings.loadConfig("bind " + key + " \"" + command + "\"\n");
}

}  // namespace

// A missing reader or file leaves the defaults empty. Each recorded multiplayer bind's key maps to
// a different command in single-player, compared case-insensitively. spAlsoBinds notes whether
// single-player binds that command to any key.
void ProfileKeys::loadDefaults(const Reader& reader) {
    defaultText.clear();
    mpDefaults.clear();
    ClientInput sp;
    ClientInput mp;
    if (reader) {
        if (std::optional<std::string> text = reader("default.cfg")) defaultText = std::move(*text);
        if (std::optional<std::string> text = reader("default_mp.cfg")) mp.loadConfig(*text);
    }
    sp.loadConfig(defaultText);
    for (const auto& [key, command] : bindList(mp))
        if (util::asciiLower(sp.commandFromKey(key)) != util::asciiLower(command))
            mpDefaults.push_back({key, command, !sp.keysFor(command).empty()});
}

void ProfileKeys::addMpOnlyDefaults(ClientInput& bindings) const {
    for (const MpDefault& d : mpDefaults) {
        // A default is skipped when its key is already bound. It is bound when its command has no
        // keys, or when single-player also binds the command and exactly one key holds it.
        if (!bindings.commandFromKey(d.key).empty()) continue;
        const std::vector<std::string> keys = bindings.keysFor(d.command);
        if (!keys.empty() && !(d.spAlsoBinds && keys.size() == 1)) continue;
        bindLine(bindings, d.key, d.command);
    }
}

void ProfileKeys::setDefaults(ClientInput& bindings) const {
    // "unbindall" first makes the defaults replace every existing binding.
    bindings.loadConfig("unbindall\n");
    bindings.loadConfig(defaultText);
    addMpOnlyDefaults(bindings);
}

void ProfileKeys::load(ClientInput& bindings, const std::filesystem::path& folder) const {
    setDefaults(bindings);
    // The profile's config.cfg is applied over the defaults; a missing file leaves just the
    // defaults.
    if (std::optional<std::string> text = readFile(folder / "config.cfg")) bindings.loadConfig(*text);
}

void ProfileKeys::mergeProfile(ClientInput& bindings, const std::filesystem::path& folder) const {
    if (std::optional<std::string> text = readFile(folder / "config_mp.cfg")) {
        ClientInput merged;
        merged.loadConfig(*text);
        for (const auto& [key, command] : bindList(merged)) {
            // A config_mp.cfg bind is merged only when neither its command nor its key is bound
            // yet.
            if (!bindings.keysFor(command).empty() || !bindings.commandFromKey(key).empty()) continue;
            bindLine(bindings, key, command);
        }
    }
    addMpOnlyDefaults(bindings);
}

bool ProfileKeys::save(const ClientInput& bindings, const std::filesystem::path& folder,
                       const std::string& settingsText) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Directory errors are ignored; the file holds the settings text followed by the bindings, and
    // the result is replaceFile's.
    return util::replaceFile(folder / "config.cfg", settingsText + bindings.formatBindings());
}

}  // namespace tlm::game

namespace tlm::client {

std::string profileCvarsLine(const std::string& label, const std::map<std::string, std::string>& settings,
                             std::size_t bindingCount) {
    std::string list;
    size_t listed = 0;
    for (const auto& [name, value] : settings) {
        // Only archived cvars that differ from their registered default are listed, and private
        // ones show "***". For example: "label, 40 binds, 2 archived cvars: a=1 b=***".
        if (!ui::isArchivedCvar(name) || value == ui::registeredDefault(name)) continue;
        if (listed++ > 0) list += ' ';
        list += name + "=" + (util::privateSetting(name) ? std::string("***") : value);
    }
    return label + ", " + std::to_string(bindingCount) + " binds, " + std::to_string(listed) +
           " archived cvars: " + list;
}

void logProfileCvars(const std::string& label, const std::map<std::string, std::string>& settings,
                     std::size_t bindingCount) {
    if (!log::captureActive()) return;
    log::headerLine("cvars", profileCvarsLine(label, settings, bindingCount));
}

void upgradeProfileKeys(ClientProfile& profile, game::ClientInput& bindings, const game::ProfileKeys& keys) {
    const auto it = profile.settings.find("tlm_keysver");
    const bool missing = it == profile.settings.end();
    const int version = missing ? 0 : std::atoi(it->second.c_str());
    // Versions above 2 are left alone. A missing version or one below 2 gets the screenshot and
    // cheat-key changes; version 2 only merges. Both paths end stamped "3" and dirty.
    if (!missing && version > 2) return;
    if (missing || version < 2) {
        bindings.moveScreenshotBackToF12();
        bindings.addCheatKeyDefaults();
    }
    keys.mergeProfile(bindings, profile.playersFolder / profile.name);
    profile.settings["tlm_keysver"] = "3";
    profile.dirty = true;
}

std::map<std::string, std::vector<std::string>> reverseKeyBindings(const std::map<std::string, std::string>& bindings) {
    std::map<std::string, std::vector<std::string>> reverse;
    // Each command lists its keys in the map's sorted key order.
    for (const auto& [key, command] : bindings) reverse[command].push_back(key);
    return reverse;
}

void loadProfileKeys(ClientApp& app, const std::string& label) {
    ClientInputState& input = app.input;
    // The cvars are logged after loading but before the upgrade, so the logged bind count precedes
    // the merge.
    input.profileKeys.load(input.keys, app.profile.folder);
    logProfileCvars(label, app.profile.settings, input.keys.bindings.size());
    upgradeProfileKeys(app.profile, input.keys, input.profileKeys);
}

}  // namespace tlm::client
