/*
 * Prepares a build tree's shared demo game folder and navigation cache, with processes taking
 * turns through a file lock so the map's graph is generated once. prepareDemoGame holds
 * DemoRunLock throughout and compares the "ready" stamp with a digest of the packs, returning at
 * once on a match. Otherwise it rewrites the packs that differ, starts the world the way a
 * dedicated deathmatch server does, and lets mpNav load or save the graph in the cache folder
 * before it writes a new stamp. sharedDemoGame prepares once per process; privateDemoGame and
 * headlessDemoUser point runs at the result.
 */
#include "support/shared_demo_game.hpp"

#include "fs/vfs.hpp"
#include "game/bots/nav_cache.hpp"
#include "game/bots/nav_setup.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "support/demo_game.hpp"
#include "support/temp_dir.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace tlm::test {
namespace {

namespace stdfs = std::filesystem;

// Holds an exclusive lock on <root>/lock while it lives; other processes (and other open
// descriptions in this one) wait for it.
class DemoRunLock {
public:
    explicit DemoRunLock(const stdfs::path& root) {
        const std::string path = (root / "lock").string();
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) throw std::runtime_error("shared demo game: cannot open " + path + ": " + std::strerror(errno));
        // flock is retried when a signal interrupts it; on any other error the descriptor is
        // closed before throwing, since no destructor runs for a constructor that throws.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd_);
            throw std::runtime_error("shared demo game: cannot lock " + path + ": " + std::strerror(error));
        }
    }
    ~DemoRunLock() { ::close(fd_); }  // closing drops the lock
    DemoRunLock(const DemoRunLock&) = delete;
    DemoRunLock& operator=(const DemoRunLock&) = delete;

private:
    int fd_ = -1;
};

std::string demoRunRead(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file reads as empty, so a missing stamp simply fails the digest
    // check.
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a new file beside `path` and renames it over `path`.
void demoRunReplace(const stdfs::path& path, const std::string& bytes) {
    // The process id keeps this temporary name apart from other processes'; renaming within one
    // folder swaps the file in one step, so a reader sees either the old bytes or the new.
    const stdfs::path temp = path.string() + "." + std::to_string(::getpid()) + ".tmp";
    writeFile(temp, bytes);
    std::error_code ec;
    stdfs::rename(temp, path, ec);
    if (ec) {
        // On failure the temporary file is removed before throwing, so none is left beside the
        // packs.
        stdfs::remove(temp, ec);
        throw std::runtime_error("shared demo game: cannot replace " + path.string());
    }
}

// FNV-1a over the packs' names, sizes and bytes, as 16 hex digits.
std::string demoRunDigest(const std::vector<DemoPack>& packs) {
    uint64_t hash = 0xcbf29ce484222325ull;
    auto mix = [&hash](std::string_view bytes) {
        for (const char c : bytes) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001b3ull;
        }
    };
    for (const DemoPack& pack : packs) {
        mix(pack.name);
        // A NUL after each name keeps name and size apart: "ab" with size 1 mixes "ab\01", and "a"
        // with size "b1" would mix "a\0b1".
        mix(std::string_view("\0", 1));
        mix(std::to_string(pack.bytes.size()));
        mix(pack.bytes);
    }
    char text[17];
    // Sixteen hex digits plus the terminating NUL fill text[17] exactly.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace

SharedDemoGame prepareDemoGame(const stdfs::path& root, bool fresh, bool smallMap) {
    std::error_code ec;
    stdfs::create_directories(root, ec);
    if (ec) throw std::runtime_error("shared demo game: cannot create " + root.string() + ": " + ec.message());
    SharedDemoGame result{root / "game", root / "nav", false};

    // The lock is held until return, covering the stamp check, the pack writes and the graph.
    const DemoRunLock lock(root);
    const std::vector<DemoPack>& packs = demoGamePacks(smallMap);
    const std::string digest = demoRunDigest(packs);
    const stdfs::path stampPath = root / "ready";
    const std::string stamp = demoRunRead(stampPath);
    if (!fresh && stamp.rfind(digest + " ", 0) == 0 && stamp.size() > digest.size() + 2 && stamp.back() == '\n') {
        const std::string navFile = stamp.substr(digest.size() + 1, stamp.size() - digest.size() - 2);
        // Only a plain name inside the nav folder counts, and only if that file still exists.
        if (navFile.find('/') == std::string::npos && stdfs::is_regular_file(result.navCache / navFile)) return result;
    }
    // The stamp goes before the work starts, so a run that stops halfway leaves no stamp and the
    // next process does it all again.
    stdfs::remove(stampPath, ec);

    stdfs::create_directories(result.game, ec);
    if (ec) throw std::runtime_error("shared demo game: cannot create " + result.game.string() + ": " + ec.message());
    for (const DemoPack& pack : packs) {
        const stdfs::path path = result.game / pack.name;
        // Only packs whose bytes differ are rewritten; unchanged ones are not touched.
        if (demoRunRead(path) != pack.bytes) demoRunReplace(path, pack.bytes);
    }

    // With fresh, the whole cache folder is removed, so loadNavGraph below finds nothing and the
    // graph is generated.
    if (fresh) stdfs::remove_all(result.navCache, ec);
    stdfs::create_directories(result.navCache, ec);
    if (ec) throw std::runtime_error("shared demo game: cannot create " + result.navCache.string() + ": " + ec.message());
    fs::Vfs vfs;
    vfs.mountDirectory(result.game, "english");
    // The world as the server starts it, so that the spawn points (the cache key) are the same.
    game::World world(vfs, kDemoMap, true, nullptr);
    world.hooks.print = [](const std::string&) {};
    world.cvars["mapname"] = kDemoMap;
    world.mpState->dedicated = true;
    game::mpStart(world, "dm");
    // The cache key comes from the map bytes and the navigation seeds of the started world; the
    // file name comes from the map and that key.
    const uint32_t crc = game::navCacheCrc(world.mapBytes, game::navSeeds(world));
    const std::string navFile = game::navCacheFileName(kDemoMap, crc);
    const stdfs::path navPath = result.navCache / navFile;
    // made is true when no graph could be loaded from navPath before mpNav runs.
    result.made = !game::loadNavGraph(navPath.string(), game::navCacheKey(crc));
    {
        // TLM_NAV_CACHE points at this folder only while mpNav runs; the guard restores the old
        // value afterwards.
        const DemoRunEnv env("TLM_NAV_CACHE", result.navCache.string());
        game::mpNav(world);
    }
    // The stamp must never name a file that is absent, so the graph file is checked for before the
    // stamp is written.
    if (!stdfs::is_regular_file(navPath)) throw std::runtime_error("shared demo game: no graph saved at " + navPath.string());
    // The stamp is written last, still under the lock, so only a finished preparation is recorded.
    demoRunReplace(stampPath, digest + " " + navFile + "\n");
    return result;
}

stdfs::path sharedDemoGameRoot() { return stdfs::path(TLM_TEST_BIN_DIR).parent_path() / "demo-run"; }

const SharedDemoGame& sharedDemoGame() {
    // A function-local static is made once per process, with thread-safe initialization; if
    // prepareDemoGame throws, the next call tries again.
    static const SharedDemoGame shared = prepareDemoGame(sharedDemoGameRoot());
    return shared;
}

}  // namespace tlm::test

namespace tlm::test {

std::filesystem::path privateDemoGame(const std::filesystem::path& folder) {
    const std::filesystem::path link = folder / "demo-game";
    // An existing link is reused as it is; otherwise the folder is created and the link made.
    if (!std::filesystem::is_symlink(link)) {
        std::filesystem::create_directories(folder);
        std::filesystem::create_directory_symlink(sharedDemoGame().game, link);
    }
    return link;
}

ChildOptions headlessDemoUser(const std::filesystem::path& root) {
    const SharedDemoGame& shared = sharedDemoGame();
    // settings.cfg lies under the XDG_DATA_HOME set below, and its mainPath names the shared game
    // folder.
    writeFile(root / "data" / "Talmora" / "Talmora" / "settings.cfg", "mainPath=" + shared.game.string() + "\n");
    ChildOptions options;
    options.setEnv["XDG_DATA_HOME"] = (root / "data").string();
    options.setEnv["XDG_STATE_HOME"] = (root / "state").string();
    options.setEnv["SDL_VIDEODRIVER"] = "offscreen";
    options.setEnv["SDL_AUDIODRIVER"] = "dummy";
    options.setEnv["TLM_SKIP_INTRO"] = "1";
    options.setEnv["TLM_NAV_CACHE"] = shared.navCache.string();
    // These variables are cleared so the test runner's own environment cannot change the child's
    // run.
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "TLM_LOG", "TLM_OVERLAY", "TLM_PROF", "TLM_CAPTURE",
                        "TLM_MP_AUTOJOIN", "TLM_MP_BOTS", "TLM_MP_WEAPON"};
    return options;
}

}  // namespace tlm::test
