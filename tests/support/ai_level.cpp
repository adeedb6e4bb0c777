/*
 * Builds the pieces of an AI test level: a walled room, path-node entities, actor spawner keys and
 * stub script files written into a game folder. aiRoomWithNodes gathers each node's links and
 * fills a visibility bit for every ordered pair of nodes. It run-length codes the table with
 * codedVisibility and packs it with the links through pathLump. nodeEntities takes the same node
 * list, so entity order and lump order agree.
 */
#include "support/ai_level.hpp"

#include "support/bytes.hpp"

#include <cstdio>

namespace tlm::test {

namespace {

// Three numbers joined by spaces with %g; for example {-400, 50, 0} gives "-400 50 0".
std::string mapVecText(const MapVec& v) {
    char text[96];
    std::snprintf(text, sizeof text, "%g %g %g", double(v[0]), double(v[1]), double(v[2]));
    return text;
}

// The stub prints its start line, waits for "killanimscript", then prints its killed line.
std::string animStub(const std::string& name) {
    return "main()\n{\n    println(\"anim " + name + " start\");\n    self waittill(\"killanimscript\");\n"
           "    println(\"anim " + name + " killed\");\n}\n";
}

}  // namespace

// Layout: u32 version, i16 node count, then per node an i16 link count and each link as u16 target
// and f32 cost, then the coded visibility bytes appended unchanged.
std::string pathLump(const std::vector<std::vector<PathLinkSpec>>& nodes, std::string_view visibility,
                     uint32_t version) {
    Bytes b;
    b.u32(version).i16(int16_t(nodes.size()));
    for (const auto& links : nodes) {
        b.i16(int16_t(links.size()));
        for (const PathLinkSpec& l : links) b.u16(l.target).f32(l.cost);
    }
    return b.raw(visibility).take();
}

// Each step writes one count byte for a run of zero bytes (at most 127), then the next byte as it
// stands, unless the table has ended. For example, 200 zero bytes give 7F 00 48: the 128th zero is
// taken as the literal after the first count. Two 0xFF bytes give 00 FF 00 FF.
std::string codedVisibility(std::string_view table) {
    Bytes b;
    size_t at = 0;
    while (at < table.size()) {
        size_t zeros = 0;
        while (zeros < 127 && at + zeros < table.size() && table[at + zeros] == 0) ++zeros;
        b.u8(static_cast<uint8_t>(zeros));
        at += zeros;
        if (at < table.size()) b.u8(static_cast<uint8_t>(table[at++]));
    }
    return b.take();
}

MapBuilder aiRoom() {
    MapBuilder map;
    map.room({-512, -512, 0}, {512, 512, 256}, 16);
    return map;
}

// Classname and origin come first, "spawnflags" "1" only when `real`, then the extra keys in the
// order given.
MapEntity actorSpawner(std::string_view classname, MapVec origin, bool real,
                       std::vector<std::pair<std::string, std::string>> keys) {
    MapEntity e{{"classname", std::string(classname)}, {"origin", mapVecText(origin)}};
    if (real) e.emplace_back("spawnflags", "1");
    for (auto& key : keys) e.push_back(std::move(key));
    return e;
}

std::vector<MapEntity> nodeEntities(const std::vector<AiNode>& nodes) {
    std::vector<MapEntity> out;
    for (const AiNode& node : nodes) {
        MapEntity e{{"classname", node.classname}, {"origin", mapVecText(node.origin)}};
        for (const auto& key : node.keys) e.push_back(key);
        out.push_back(std::move(e));
    }
    return out;
}

MapBuilder aiRoomWithNodes(const std::vector<AiNode>& nodes) {
    std::vector<std::vector<PathLinkSpec>> links;
    for (const AiNode& node : nodes) links.push_back(node.links);
    MapBuilder map = aiRoom();
    // An empty node list leaves the room with no path lump at all.
    if (nodes.empty())
        return map;
    // Nothing stands between the nodes of the bare room: every pair sees each other.
    const size_t pairs = nodes.size() * (nodes.size() - 1);
    // n nodes need n × (n − 1) bits. For 3 nodes that is 6 bits in one byte; for 5 nodes it is 20
    // bits in 3 bytes.
    std::string visible((pairs + 7) / 8, '\xff');
    if (pairs % 8 != 0)
        visible.back() = static_cast<char>((1u << (pairs % 8)) - 1);
    map.paths(pathLump(links, codedVisibility(visible)));
    return map;
}

void addAiFiles(GameFolder& folder, const std::vector<std::string>& types, const std::vector<std::string>& scripts,
                const std::vector<std::string>& quick) {
    folder.add("animtrees/generic_human.atr", "root\n{\n    stand_idle\n}\n");
    folder.add("animscripts/init.gsc", "main()\n{\n    println(\"init \" + self.classname);\n}\n");
    // A standing soldier runs "stop"; silent unless the test asks for its stub.
    folder.add("animscripts/stop.gsc", "main()\n{\n    self waittill(\"killanimscript\");\n}\n");
    for (const std::string& type : types)
        folder.add("aitype/" + type + ".gsc", "main()\n{\n    println(\"aitype " + type + "\");\n}\n");
    for (const std::string& name : scripts) folder.add("animscripts/" + name + ".gsc", animStub(name));
    for (const std::string& name : quick)
        folder.add("animscripts/" + name + ".gsc", "main()\n{\n    println(\"anim " + name + " done\");\n}\n");
}

}  // namespace tlm::test
