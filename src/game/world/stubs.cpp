/*
 * Scans every .gsc file for the functions it defines and the plain names it calls, then registers
 * a built-in that ignores the call for each called name that no script defines and the VM lacks.
 * The scan result is kept in scriptNames, a shared pointer that a world can receive already
 * filled, and in that case the parse is skipped.
 */
#include "game/world/builtin_rows.hpp"
#include "game/world/world.hpp"

#include "fs/vfs.hpp"
#include "script/parser.hpp"

#include <memory>

namespace tlm::game {

namespace {

bool endsWithGsc(const std::string& name) {
    // The size check keeps compare in range, and a name that is just ".gsc" also passes.
    return name.size() > 3 && name.compare(name.size() - 4, 4, ".gsc") == 0;
}

// Adds the functions a tree defines and the names it calls without a file path.
void collectNames(const script::Node& root, World::ScriptNames& names) {
    std::vector<const script::Node*> pending{&root};
    while (!pending.empty()) {
        const script::Node& node = *pending.back();
        pending.pop_back();
        if (node.kind == script::NodeKind::Function) {
            names.defined.insert(script::lower(node.text));
        } else if (node.kind == script::NodeKind::Call && !node.pointer && node.children.size() >= 2) {
            const std::string& called = node.child(1).text;
            if (called.find("::") == std::string::npos) names.called.insert(script::lower(called));
        }
        // Children are pushed in reverse so that they come off the stack in source order.
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) pending.push_back(it->get());
    }
}

// Parses every .gsc file of the file system; files that cannot be read or parsed are
// reported and skipped.
std::shared_ptr<World::ScriptNames> scanScripts(const fs::Vfs& vfs, const Hooks& hooks) {
    auto names = std::make_shared<World::ScriptNames>();
    for (const std::string& path : vfs.list("")) {
        if (!endsWithGsc(path)) continue;
        try {
            const std::optional<std::vector<uint8_t>> bytes = vfs.read(path);
            if (!bytes) continue;
            const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            collectNames(*script::parseScript(text, path), *names);
        } catch (const std::exception& e) {
            hooks.print("^3WARNING: cannot scan script " + path + ": " + e.what());
        }
    }
    return names;
}

}  // namespace

void World::registerMissingStubs() {
    if (!scriptNames) scriptNames = scanScripts(vfs, hooks);
    std::vector<BuiltinRow> rows;
    for (const std::string& name : scriptNames->called) {
        // Both sets hold lowercased names, so the defined check ignores case.
        if (scriptNames->defined.count(name) != 0 || vm.hasBuiltin(name)) continue;
        rows.push_back({name.c_str(), ignoreCall});
    }
    registerRows(*this, rows);
}

}  // namespace tlm::game
