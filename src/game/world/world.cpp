/*
 * Builds a world from a map: it checks the map name, reads the .d3dbsp from maps/ or maps/mp/,
 * then loads key types, collision, props and inline model bounds. After that it registers each
 * family of script built-ins in a fixed order and adds stubs for any called names still missing.
 * The file also holds the case-blind cvar name order, the plain-name check and the load error
 * banner.
 */
#include "game/world/world.hpp"

#include "assets/d3dbsp.hpp"
#include "fs/vfs.hpp"
#include "game/ai/actor_builtins.hpp"
#include "game/combat/combat_builtins.hpp"
#include "game/combat/damage.hpp"
#include "game/movers/mover_builtins.hpp"
#include "game/movers/player_link.hpp"
#include "game/movers/scripted_anim.hpp"
#include "game/mp/mp_builtins.hpp"
#include "game/mp/mp_state.hpp"
#include "game/save/save_requests.hpp"
#include "game/turrets/turret_builtins.hpp"
#include "game/vehicles/vehicle_builtins.hpp"
#include "game/weapons/inventory_builtins.hpp"
#include "game/weapons/shell_shock_world.hpp"
#include "script/builtins_core.hpp"
#include "util/ascii.hpp"
#include "util/le.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tlm::game {

namespace {

// A plain name holds 1 to 63 characters, each an ASCII letter, digit, underscore or hyphen.
constexpr size_t kMaxMapNameLength = 63;
constexpr size_t kInlineModelSize = 48;

bool isMapNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || util::isAsciiDigit(c) || c == '_' || c == '-';
}

// TLM_SCRIPT_SEED, read in base 10, seeds script randomness; without it the seed is 1, and text
// that strtoul cannot read gives 0.
uint32_t scriptSeed() {
    const char* text = std::getenv("TLM_SCRIPT_SEED");
    if (!text) return 1;
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

}  // namespace

void checkPlainName(std::string_view name, std::string_view kind) {
    bool ok = !name.empty() && name.size() <= kMaxMapNameLength;
    for (char c : name) ok = ok && isMapNameChar(c);
    // Control bytes are escaped in the message so a bad name prints readably.
    if (!ok) throw std::runtime_error("bad " + std::string(kind) + " name: " + util::escapeControlBytes(name));
}

std::string loadErrorBanner(const std::string& message) {
    // The message sits between two rules of 20 asterisks, each on its own line.
    const std::string rule(20, '*');
    return rule + "\nERROR: " + message + "\n" + rule + "\n";
}

// Cvar names compare without ASCII case, so Developer and developer are the same key; when one
// name is a prefix of the other, the shorter sorts first, so g_ comes before g_foo.
bool World::CvarNameLess::operator()(std::string_view a, std::string_view b) const {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(util::asciiLower(a[i]));
        const auto cb = static_cast<unsigned char>(util::asciiLower(b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

namespace {

std::string readWorldMapFile(const fs::Vfs& fs, const std::string& name, bool multiplayer) {
    checkPlainName(name, "map");
    // The name check runs first, so separators and dots cannot reach the built path.
    const std::string path = (multiplayer ? "maps/mp/" : "maps/") + name + ".d3dbsp";
    std::optional<std::vector<uint8_t>> bytes = fs.read(path);
    if (!bytes) throw std::runtime_error("map not found: " + name);
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

World::World(const fs::Vfs& fs, std::string name, bool multiplayer, std::shared_ptr<ScriptNames> names,
             Hooks initialHooks)
    : World(fs, name, multiplayer, std::move(names), std::move(initialHooks), readWorldMapFile(fs, name, multiplayer)) {}

World::World(const fs::Vfs& fs, std::string name, bool multiplayer, std::shared_ptr<ScriptNames> names,
             Hooks initialHooks, std::string mapFileBytes)
    : hooks(std::move(initialHooks)),
      vfs(fs),
      mapName(std::move(name)),
      mpState(multiplayer ? std::make_shared<MpState>() : nullptr),
      scriptNames(std::move(names)),
      mapBytes(std::move(mapFileBytes)),
      animLibrary(fs),
      vm([this](const std::string& path) -> std::optional<std::string> {
          // The VM's loader reads script files through the same file system, and a missing file
          // gives nullopt.
          std::optional<std::vector<uint8_t>> bytes = vfs.read(path);
          if (!bytes) return std::nullopt;
          return std::string(bytes->begin(), bytes->end());
      }) {
    // The name is checked here too, because this constructor can also be called directly with map
    // bytes.
    checkPlainName(mapName, "map");

    static const char* const kMissions[] = {"mis_01", "mis_02", "mis_03", "mis_04", "mis_05",
                                            "mis_06", "mis_07", "mis_08", "mis_09", "mis_10"};
    // try_emplace only adds cvars that are absent: each mission starts at "0" and mis_difficulty
    // at fifty '0' characters.
    for (const char* mission : kMissions) cvars.try_emplace(mission, "0");
    cvars.try_emplace("mis_difficulty", std::string(50, '0'));
    cvars.try_emplace("developer", "0");
    cvars.try_emplace("developer_script", "0");

    // developer_script is looked up on each call, so later changes to the cvar take effect.
    vm.developerScript = [this] {
        auto it = cvars.find(std::string_view("developer_script"));
        return it != cvars.end() && textToInt(it->second) != 0;
    };

    bsp = std::make_unique<assets::D3dBsp>(mapBytes);

    readKeyTypes();
    // collision is assigned before loadStaticModels, which stores the props in it; assigning
    // collision afterwards would replace the world that holds them.
    collision = CollisionWorld(*bsp);
    loadStaticModels();
    readModelBounds();

    vm.print = [this](const std::string& text) { hooks.print(text); };
    // Core built-ins are registered first and return the script random generator, seeded from
    // scriptSeed.
    scriptRandom = script::registerCoreBuiltins(vm, scriptSeed());
    installCombatHooks(*this);

    // The families of built-ins in their fixed order: a name registered again belongs to
    // the later family.
    registerBuiltins();
    registerAnimBuiltins();
    registerCombatBuiltins(*this);
    registerSoundBuiltins();
    registerShellShockBuiltins(*this);
    registerMenuBuiltins();
    registerHudBuiltins();
    registerInventoryBuiltins(*this);
    registerMoverBuiltins(*this);
    registerScriptedAnimBuiltins(*this);
    registerPlayerLinkBuiltins(*this);
    registerCampaignBuiltins();
    registerVehicleBuiltins(*this);
    registerActorStateBuiltins(*this);
    registerTurretBuiltins(*this);
    registerSaveBuiltins(*this);
    // Multiplayer built-ins are added only when the world has multiplayer state.
    if (mpState) registerMpBuiltins(*this);
    // Stubs come last, so they only cover names that no family registered.
    registerMissingStubs();
}

World::~World() = default;

// The fallback is used when the cvar is missing or its text does not start with a number; "2.5x"
// reads as 2.5.
float World::cvarFloat(const std::string& name, float fallback) const {
    auto it = cvars.find(std::string_view(name));
    if (it == cvars.end()) return fallback;
    const char* begin = it->second.c_str();
    char* stop = nullptr;
    const float value = std::strtof(begin, &stop);
    return stop == begin ? fallback : value;
}

void World::readKeyTypes() {
    for (const std::string& name : vfs.list("radiant/")) {
        // The .txt suffix is matched without regard to case.
        if (name.size() < 4 || !util::equalsIgnoreAsciiCase(std::string_view(name).substr(name.size() - 4), ".txt"))
            continue;
        std::optional<std::vector<uint8_t>> bytes;
        try {
            bytes = vfs.read(name);
        } catch (const std::runtime_error& e) {
            hooks.print("^3WARNING: cannot read " + name + ": " + e.what());
            continue;  // an unreadable file is skipped
        }
        if (!bytes) continue;
        parseKeyTypes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                      radiantKeyTypes);
    }
}

void World::readModelBounds() {
    const std::string_view lump = bsp->lump(assets::kLumpSubmodels);
    // Each inline model record is 48 bytes, with mins as three 32-bit floats at offset 0 and maxs
    // at offset 12. Bytes after the last full record are ignored, so a 100-byte lump gives 2
    // models.
    const size_t count = lump.size() / kInlineModelSize;
    modelBounds.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const char* record = lump.data() + i * kInlineModelSize;
        std::pair<Vec3, Vec3> bounds;
        for (size_t k = 0; k < 3; ++k) {
            bounds.first[k] = util::loadF32(record + 4 * k);
            bounds.second[k] = util::loadF32(record + 12 + 4 * k);
        }
        modelBounds.push_back(bounds);
    }
}

}  // namespace tlm::game
