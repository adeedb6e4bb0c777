/*
 * Supplies the menus' list feeders: the row count, cell text and selection for the server browser,
 * map list, server status, saves and profiles, switched on the list numbers from menu_env.hpp.
 * Counting the server list applies the filter settings and polls the browser, so counts come
 * before cell texts. The save list is rebuilt by rescanSaves at most once a second, kept sorted as
 * rows are inserted and capped at kMaxSaveRows. Selecting a save stores its name, row and detail
 * text for other menu items.
 */
#include "client/state/client_app.hpp"
#include "client/host/settings.hpp"
#include "client/menus/menu_env.hpp"
#include "game/save/save_header.hpp"
#include "netgame/dedicated.hpp"
#include "ui/save_texts.hpp"
#include "util/ascii.hpp"
#include "util/clock.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace tlm::client {

namespace {

// One second in nanoseconds.
constexpr uint64_t kRescanNs = 1000000000;

int64_t feederNowMs() { return static_cast<int64_t>(util::ticksMs()); }

int browserSetting(const ClientApp& app, const char* name) { return util::textToInt(getSetting(app, name)); }

// Each show flag is on for any nonzero setting. Mod, friendly fire and killcam pass through as raw
// numbers. A gametype name is set only for a join value of 1..N, so 2 picks gametypes[1]; 0 leaves
// the filter's default.
net::BrowserFilter browserFilter(const ClientApp& app) {
    net::BrowserFilter filter;
    filter.showFull = browserSetting(app, "ui_browserShowFull") != 0;
    filter.showEmpty = browserSetting(app, "ui_browserShowEmpty") != 0;
    filter.showPassword = browserSetting(app, "ui_browserShowPassword") != 0;
    filter.showNoPassword = browserSetting(app, "ui_browserShowNoPassword") != 0;
    filter.pureOnly = browserSetting(app, "ui_browserShowPure") != 0;
    filter.dedicatedOnly = browserSetting(app, "ui_browserShowDedicated") != 0;
    filter.mod = browserSetting(app, "ui_browserMod");
    filter.friendlyFire = browserSetting(app, "ui_browserFriendlyfire");
    filter.killcam = browserSetting(app, "ui_browserKillcam");
    const auto& gametypes = app.menuData.serverSetup.gametypes;
    const int joined = browserSetting(app, "ui_joinGametype");
    if (joined >= 1 && joined <= static_cast<int>(gametypes.size()))
        filter.gametype = gametypes[static_cast<size_t>(joined - 1)].name;
    return filter;
}

std::string localizedOrKey(const ClientApp& app, const std::string& key) {
    const std::string* found = app.ui.strings.find(key);
    return found ? *found : key;
}

// The save header of the file when all of it could be read.
bool readSaveHeader(const std::filesystem::path& path, std::array<uint8_t, ui::kSaveHeaderSize>& header) {
    std::ifstream in(path, std::ios::binary);
    // False on a missing file or a short read; the header array may then be partly overwritten.
    return static_cast<bool>(in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size())));
}

// Adds the listable saves of one folder in listing order; false once the list is full.
bool scanSaveFolder(SaveList& list, const std::filesystem::path& folder, const std::string& prefix) {
    // The error_code overloads make an unreadable folder or entry end the scan instead of
    // throwing.
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    std::array<uint8_t, ui::kSaveHeaderSize> header{};
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        if (path.extension() != ".svg") continue;
        // Skipped are non-".svg" files, short or unlistable headers, and headers whose sort key or
        // info cannot be derived.
        if (!readSaveHeader(path, header) || !ui::saveHeaderListable(header)) continue;
        SaveRow row;
        row.name = prefix + path.stem().string();
        if (!ui::saveSortKey(header, row.key) || !ui::saveHeaderInfo(header, row.info)) continue;
        // Inserting before the first row that the new one sorts ahead of keeps the list in
        // saveListBefore order; equal keys keep listing order.
        const auto at = std::find_if(list.rows.begin(), list.rows.end(),
                                     [&row](const SaveRow& other) { return ui::saveListBefore(row.key, other.key); });
        list.rows.insert(at, std::move(row));
        // On reaching the cap the scan returns false, which makes rescanSaves skip the autosave
        // folder.
        if (list.rows.size() >= kMaxSaveRows) return false;
    }
    return true;
}

std::string serverMapText(ClientApp& app, int row) {
    const net::LanServer* server = app.menuData.browser.rowServer(row);
    // A missing server or empty info gives an empty map cell.
    if (!server || server->info.empty()) return {};
    const std::string map = server->map();
    // Names from the network reach the game files only when plain; an odd gametype cannot
    // change the map's text, so it does not get a cache entry of its own.
    if (!netgame::plainGameName(map)) return map;
    std::string gametype = server->gametype();
    if (!netgame::plainGameName(gametype)) gametype.clear();
    auto& cache = app.menuData.mapNames;
    // The key is "<gametype>/<map>", with an empty gametype giving "/<map>". The load-screen text
    // is read once per key and reused, and only its map field is shown.
    const std::string key = gametype + "/" + map;
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, ui::mpLoadScreenText(app.files.vfs, gametype, map)).first;
    return it->second.map;
}

}  // namespace

void rescanSaves(ClientApp& app) {
    SaveList& list = app.menuData.saves;
    const uint64_t now = util::ticksNs();
    // Rescans when never scanned or when at least a second has passed. OR-ing in 1 keeps the stamp
    // nonzero, so 0 still means "never scanned".
    if (list.scanNs != 0 && now - list.scanNs < kRescanNs) return;
    list.scanNs = now | 1;
    // Rows are cleared before scanning, so an unreadable folder leaves an empty list.
    list.rows.clear();
    if (!scanSaveFolder(list, app.ui.saveFolder, "")) return;
    // The autosave folder is skipped only for the exact value "0"; its rows get the "autosave/"
    // prefix.
    if (getSetting(app, "ui_savegameListAutosave") != "0")
        scanSaveFolder(list, app.ui.saveFolder / "autosave", "autosave/");
}

int feederCount(ClientApp& app, int list) {
    MenuData& data = app.menuData;
    switch (list) {
    case kServerList:
        // Every count of the server list reapplies the current filter settings and polls for
        // replies.
        data.browser.setFilter(browserFilter(app));
        data.browser.poll(feederNowMs());
        return static_cast<int>(data.browser.rows.size());
    case kMapList:
        return app.ui.multiplayer ? data.serverSetup.mapCount() : 0;
    case kServerStatusList:
        data.browser.poll(feederNowMs());
        return static_cast<int>(data.browser.statusRows.size());
    case kSaveList:
        rescanSaves(app);
        return static_cast<int>(data.saves.rows.size());
    case kProfileList:
        return static_cast<int>(data.profiles.names.size());
    default:
        return 0;
    }
}

std::string feederText(ClientApp& app, int list, int row, int column) {
    MenuData& data = app.menuData;
    switch (list) {
    case kServerList:
        // Column 3 shows the map name through the load-screen cache; other columns come straight
        // from the browser.
        return column == 3 ? serverMapText(app, row) : data.browser.column(row, column);
    case kMapList:
        return app.ui.multiplayer ? data.serverSetup.mapText(row) : std::string();
    case kServerStatusList:
        return data.browser.statusColumn(row, column);
    case kSaveList: {
        // An out-of-range row gives empty text; column 0 is the save name, column 1 the localized
        // date and any other column is empty.
        if (row < 0 || row >= static_cast<int>(data.saves.rows.size())) return {};
        const SaveRow& save = data.saves.rows[static_cast<size_t>(row)];
        if (column == 0) return save.name;
        if (column == 1)
            return ui::saveDateText(save.info, [&app](const std::string& key) { return localizedOrKey(app, key); });
        return {};
    }
    case kProfileList:
        return column == 0 ? data.profiles.name(row) : std::string();
    default:
        return {};
    }
}

void feederSelect(ClientApp& app, int list, int row) {
    MenuData& data = app.menuData;
    switch (list) {
    case kServerList:
        data.browser.select(row);
        break;
    case kMapList:
        if (app.ui.multiplayer)
            data.serverSetup.selectMap(row, [&app](const std::string& name, const std::string& value) {
                setSetting(app, name, value);
            });
        break;
    case kSaveList: {
        if (row < 0 || row >= static_cast<int>(data.saves.rows.size())) break;
        const SaveRow& save = data.saves.rows[static_cast<size_t>(row)];
        // Selection writes the profile's "ui_savegame" and caches the name, row and localized
        // detail text for display.
        app.profile.settings["ui_savegame"] = save.name;
        data.saves.selectedName = save.name;
        data.saves.selectedRow = row;
        data.saves.selectedDetail =
            ui::saveDetailText(save.info, [&app](const std::string& key) { return localizedOrKey(app, key); });
        break;
    }
    case kProfileList:
        app.profile.settings["ui_playerProfileSelected"] = data.profiles.name(row);
        break;
    default:
        break;
    }
}

}  // namespace tlm::client
