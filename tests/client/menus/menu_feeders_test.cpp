// The menus' list feeders: the save list over hand-made save headers, the map list with
// hidden arenas, the server list with its filter and map names, and the profile list.

#include "../menu_client_fixture.hpp"
#include "client/commands/menu_script.hpp"
#include "client/host/settings.hpp"
#include "client/menus/menu_env.hpp"
#include "game/save/save_header.hpp"
#include "util/clock.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace menu_feeders_test {

using namespace tlm::client;
using menu_client_fixture::MenuClient;

// Nanoseconds per second, the unit ManualClock::advanceNs takes.
constexpr uint64_t kSecond = 1000000000;

// A save header written at the time: day of the year, hour, minute and second of 2026.
std::string saveHeader(int yday, int hour, int minute, int second, uint32_t version = tlm::ui::kSaveHeaderVersion) {
    // Month and day of the month are fixed, so two headers differ only in the day of the year and
    // the clock time.
    tlm::ui::SaveHeaderFields fields;
    fields.mapName = "box";
    fields.description = "box";
    fields.time = {second, minute, hour, 1, 0, 126, 0, yday, 0};
    std::vector<uint8_t> bytes = tlm::ui::buildSaveHeader(fields);
    // A different version is written over the first four bytes, lowest byte first: 100 becomes 64
    // 00 00 00.
    if (version != tlm::ui::kSaveHeaderVersion) {
        for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(version >> (8 * i));
    }
    return std::string(bytes.begin(), bytes.end());
}

// The list is timed against this manual clock, which starts at 100 seconds. A test must advance it
// by hand before a rescan can happen.
class SaveListClient : public MenuClient {
protected:
    SaveListClient() : clock(100 * kSecond) {}

    // A name with a slash, such as "autosave/same", lands in a subfolder of the save folder.
    void save(const std::string& name, const std::string& bytes) {
        tlm::test::writeFile(app.ui.saveFolder / (name + ".svg"), bytes);
    }

    // Column 0 of each row. The count is read first because that read may rescan the folder.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        const int count = feederCount(app, kSaveList);
        for (int row = 0; row < count; ++row) out.push_back(feederText(app, kSaveList, row, 0));
        return out;
    }

    tlm::util::ManualClock clock;
};

// Saves are sorted newest first. "alpha" and "autosave/same" share a time, and the save folder's
// file comes first. "mid" at 23:59:59 on day 10 beats "zulu" at 09:00 the same day. A truncated
// header, version 100 and a file without .svg are all left out. Column 2 and row 4 give "".
TEST_F(SaveListClient, NewestFirstAndTheSaveFolderBeforeItsAutosaves) {
    save("zulu", saveHeader(10, 9, 0, 0));
    save("alpha", saveHeader(12, 9, 0, 0));
    save("mid", saveHeader(10, 23, 59, 59));
    save("autosave/same", saveHeader(12, 9, 0, 0));
    save("short", saveHeader(20, 0, 0, 0).substr(0, 1000));
    save("ancient", saveHeader(30, 0, 0, 0, 100));  // a version the list does not show
    tlm::test::writeFile(app.ui.saveFolder / "notes.txt", saveHeader(40, 0, 0, 0));
    EXPECT_EQ(names(), (std::vector<std::string>{"alpha", "autosave/same", "mid", "zulu"}));
    EXPECT_EQ(feederText(app, kSaveList, 0, 2), "");
    EXPECT_EQ(feederText(app, kSaveList, 4, 0), "");

    setSetting(app, "ui_savegameListAutosave", "0");
    // A setting change alone does not rescan; the clock has to move past a second first.
    clock.advanceNs(kSecond + 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"alpha", "mid", "zulu"}));
}

// At kSecond - 1 after the first scan the count still shows 1; two nanoseconds later it rescans
// and shows 2. delsavegame deletes the file named by ui_savegame and prints its name. The count
// then drops at once, so a delete rescans regardless of the clock.
TEST_F(SaveListClient, RescansAtMostOnceASecondAndAfterADelete) {
    save("one", saveHeader(1, 0, 0, 0));
    EXPECT_EQ(feederCount(app, kSaveList), 1);
    save("two", saveHeader(2, 0, 0, 0));
    clock.advanceNs(kSecond - 1);
    EXPECT_EQ(feederCount(app, kSaveList), 1);
    clock.advanceNs(2);  // the scan time has its lowest bit set
    EXPECT_EQ(feederCount(app, kSaveList), 2);

    setSetting(app, "ui_savegame", "two");
    testing::internal::CaptureStdout();
    runMenuScript(app, "delsavegame", {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Deleted savegame: two.svg\n");
    EXPECT_EQ(feederCount(app, kSaveList), 1);  // no second has passed
}

// The list stops at 256 rows, however many .svg files exist.
TEST_F(SaveListClient, ThreeHundredSavesListTheFirst256) {
    const std::string header = saveHeader(1, 0, 0, 0);
    for (int i = 0; i < 300; ++i) save("s" + std::to_string(i), header);
    EXPECT_EQ(feederCount(app, kSaveList), 256);
}

// Selecting a row stores the name in the profile's ui_savegame and fills the selected name, row
// and detail. Row 1 is past the end, so it leaves the selection as it was.
TEST_F(SaveListClient, SelectingARowSetsTheSaveAndItsDetails) {
    save("first", saveHeader(5, 8, 30, 0));
    ASSERT_EQ(feederCount(app, kSaveList), 1);
    EXPECT_FALSE(feederText(app, kSaveList, 0, 1).empty());
    app.profile.dirty = false;
    feederSelect(app, kSaveList, 0);
    EXPECT_EQ(app.profile.settings.at("ui_savegame"), "first");
    EXPECT_EQ(app.menuData.saves.selectedName, "first");
    EXPECT_EQ(app.menuData.saves.selectedRow, 0);
    EXPECT_FALSE(app.menuData.saves.selectedDetail.empty());
    feederSelect(app, kSaveList, 1);
    EXPECT_EQ(app.menuData.saves.selectedRow, 0);
}

TEST_F(SaveListClient, NoSaveFolderListsNothing) { EXPECT_EQ(feederCount(app, kSaveList), 0); }

// Arenas 1 and 2 are inactive, so the five rows are arenas 0, 3, 4, 5 and 6, and row 1 shows "Map
// 3". Selecting row 3 stores the arena index 5, not the row number, in both map settings. Row 5 is
// past the end and changes nothing.
TEST_F(MenuClient, MapRowsCountOnlyTheShownArenas) {
    auto& arenas = app.menuData.serverSetup.arenas;
    for (int i = 0; i < 7; ++i) {
        tlm::ui::MpServerSetup::Arena arena;
        arena.longName = "Map " + std::to_string(i);
        arena.map = "mp_" + std::to_string(i);
        arena.active = i != 1 && i != 2;
        arenas.push_back(arena);
    }
    EXPECT_EQ(feederCount(app, kMapList), 0);  // single-player menus
    app.ui.multiplayer = true;
    EXPECT_EQ(feederCount(app, kMapList), 5);
    EXPECT_EQ(feederText(app, kMapList, 1, 0), "Map 3");
    feederSelect(app, kMapList, 3);
    EXPECT_EQ(getSetting(app, "ui_currentMap"), "5");
    EXPECT_EQ(getSetting(app, "ui_currentNetMap"), "5");
    feederSelect(app, kMapList, 5);
    EXPECT_EQ(getSetting(app, "ui_currentMap"), "5");
}

// ui_joinGametype "2" keeps only the second gametype, "tiny", so two rows are left. Column 3 shows
// the map's long name through a cache: one entry serves both rows, and editing that entry changes
// what is shown. Row 7 is past the end and gives "". Column 0 is passed through from the browser.
TEST_F(MenuClient, ServerRowsFollowTheFilterAndTheMapColumnIsCached) {
    app.ui.multiplayer = true;
    app.menuData.serverSetup.gametypes = {{"dm", "Deathmatch"}, {"tiny", "Tiny"}};
    auto& browser = app.menuData.browser;
    for (const char* gametype : {"dm", "tiny", "tiny"}) {
        tlm::net::LanServer server;
        server.info = std::string("\\hostname\\host\\mapname\\mp_duel\\gametype\\") + gametype +
                      "\\clients\\1\\sv_maxclients\\8";
        server.ping = 5;
        browser.servers.push_back(server);
    }
    browser.rebuild();
    EXPECT_EQ(feederCount(app, kServerList), 3);
    setSetting(app, "ui_joinGametype", "2");
    ASSERT_EQ(feederCount(app, kServerList), 2);
    EXPECT_EQ(feederText(app, kServerList, 0, 3), "The Duel");
    EXPECT_EQ(feederText(app, kServerList, 1, 3), "The Duel");
    ASSERT_EQ(app.menuData.mapNames.size(), 1u);
    app.menuData.mapNames.begin()->second.map = "cached";
    EXPECT_EQ(feederText(app, kServerList, 0, 3), "cached");
    EXPECT_EQ(feederText(app, kServerList, 7, 3), "");
    EXPECT_EQ(feederText(app, kServerList, 0, 0), browser.column(0, 0));

    // Names that are not plain are shown as sent and never become file names or cache keys.
    setSetting(app, "ui_joinGametype", "0");
    for (const char* info : {"\\mapname\\../mp_duel\\gametype\\dm", "\\mapname\\mp_duel\\gametype\\../dm"}) {
        browser.servers.clear();
        tlm::net::LanServer server;
        server.info = std::string(info) + "\\hostname\\host\\clients\\1\\sv_maxclients\\8";
        browser.servers.push_back(server);
        browser.rebuild();
        ASSERT_EQ(feederCount(app, kServerList), 1) << info;
        // "../mp_duel" is shown raw. A valid map with the gametype "../dm" still resolves to "The
        // Duel".
        EXPECT_EQ(feederText(app, kServerList, 0, 3), server.map() == "mp_duel" ? "The Duel" : "../mp_duel") << info;
    }
    EXPECT_EQ(app.menuData.mapNames.size(), 2u);  // tiny's entry and the one without a gametype
}

// Profile rows are sorted by folder name, so "alice" comes first. Column 1 is empty. Selecting row
// 2 stores "carol" in the profile. Feeder 99 is not known, so it gives 0 rows and "".
TEST_F(MenuClient, ProfileRowsAndSelection) {
    for (const char* name : {"bob", "alice", "carol"})
        std::filesystem::create_directories(app.profile.playersFolder / name);
    app.menuData.profiles.refresh();
    ASSERT_EQ(feederCount(app, kProfileList), 3);
    EXPECT_EQ(feederText(app, kProfileList, 0, 0), "alice");
    EXPECT_EQ(feederText(app, kProfileList, 0, 1), "");
    feederSelect(app, kProfileList, 2);
    EXPECT_EQ(app.profile.settings.at("ui_playerProfileSelected"), "carol");
    EXPECT_EQ(feederCount(app, 99), 0);
    EXPECT_EQ(feederText(app, 99, 0, 0), "");
}

}  // namespace menu_feeders_test
