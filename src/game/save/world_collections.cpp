/*
 * Writes and reads the world's collections in one fixed order: effect names and looped effects,
 * HUD elements, pending notifies, menus, shell-shock names, objectives, earthquakes, bad places
 * with their link marks, movers, links, inventories, disconnected-path entities, path node claims
 * and the player. Variable-length lists carry a count, and the reader passes r.count the smallest
 * stream size of one element. Objectives and bad-place slots form fixed tables with no count and
 * are read over the existing entries. Entity references that need the entity list (node claim
 * owners, disconnected paths, player) are read as raw numbers into StateNumbers.
 */
#include "game/save/world_collections.hpp"

#include "game/weapons/shell_shock_world.hpp"
#include "game/save/stream_fields.hpp"
#include "game/world/world.hpp"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace tlm::game {

using script::ObjectTable;
using script::StateReader;
using script::StateWriter;

namespace {

constexpr uint32_t kShockNamesVersion = 13;
// Bad-place slots are written with no count, so the table's slot count must equal kMaxBadPlaces.
static_assert(kBadPlaceSlots == kMaxBadPlaces);

// Smallest stream sizes of the repeated elements, so that no count reserves beyond the bytes left.
constexpr size_t kStringBytes = 4;
// Effect id, interval, a 12-byte origin and an 8-byte due time: 4 + 4 + 12 + 8 = 28 bytes.
constexpr size_t kLoopFxBytes = 4 + 4 + 12 + 8;
// An 8-byte due time, a 4-byte table index and a name of at least 4 bytes: 16 bytes.
constexpr size_t kNotifyBytes = 8 + 4 + kStringBytes;
// Scale, duration, a 12-byte source, radius and an 8-byte start time: 32 bytes.
constexpr size_t kEarthquakeBytes = 4 + 4 + 12 + 4 + 8;
// The entity number and two 102-byte channels: 208 bytes.
constexpr size_t kMoverBytes = 4 + 2 * 102;
// Entity number, parent, tag string, two Vec3 offsets (24), two bools (2) and twelve 32-bit values
// (48): 86 bytes.
constexpr size_t kLinkBytes = 4 + 4 + kStringBytes + 24 + 2 + 12 * 4;
// Entity number, owned count, four strings and the two count-map counts: 32 bytes.
constexpr size_t kInventoryBytes = 4 + 4 + 4 * kStringBytes + 4 + 4;
// Claim owner, expiry and 4 × 8 bytes of team times: 44 bytes.
constexpr size_t kPathNodeBytes = 4 + 8 + 4 * 8;

void writeNames(StateWriter& w, const std::vector<std::string>& names) {
    w.count(names.size());
    for (const std::string& name : names) w.str(name);
}

std::vector<std::string> readNames(StateReader& r) {
    std::vector<std::string> names(r.count(kStringBytes));
    for (std::string& name : names) name = r.str();
    return names;
}

void writeCounts(StateWriter& w, const std::map<std::string, int32_t>& counts) {
    w.count(counts.size());
    for (const auto& [name, n] : counts) {
        w.str(name);
        w.i32(n);
    }
}

std::map<std::string, int32_t> readCounts(StateReader& r) {
    std::map<std::string, int32_t> counts;
    const size_t n = r.count(kStringBytes + 4);
    for (size_t i = 0; i < n; ++i) {
        std::string name = r.str();
        // The name is read into a local first because the assignment evaluates r.i32() before the
        // subscript, and the stream puts the name before the value. A duplicate name keeps its
        // last value.
        counts[std::move(name)] = r.i32();
    }
    return counts;
}

template <class Stream, class Obj>
void objectiveFields(Stream& s, Obj& o) {
    fields(s, o.state, o.text, o.positions, o.icon, o.ring, o.changeTime);
}

template <class Stream, class Fx>
void loopedFxFields(Stream& s, Fx& fx) {
    fields(s, fx.fxId, fx.interval, fx.origin, fx.nextDue);
}

template <class Stream, class Tremor>
void earthquakeFields(Stream& s, Tremor& q) {
    fields(s, q.scale, q.duration, q.source, q.radius, q.startTime);
}

template <class Stream, class Channel>
void channelFields(Stream& s, Channel& c) {
    fields(s, c.active, c.isAngles, c.trajectory.type, c.trajectory.startTime, c.trajectory.duration,
           c.trajectory.base, c.trajectory.delta, c.target, c.linearTime, c.decelTime, c.speed, c.velocity,
           c.linearStart, c.linearEnd);
}

template <class Stream, class Place>
void badPlaceFields(Stream& s, Place& p) {
    fields(s, p.expiry, p.lastCheck, p.name, p.active, p.teamMask, p.origin, p.radius, p.halfHeight, p.arcStart,
           p.arcEnd);
}

// A free slot: every field zero.
void writeFreeBadPlace(StateWriter& w) {
    // Must match badPlaceFields field for field, since readBadPlaces reads every slot with
    // badPlaceFields.
    w.i64(0);  // expiry
    w.i64(0);  // last update
    w.str("");
    w.i32(0);  // active
    w.u32(0);  // team mask
    field(w, Vec3{});
    w.f32(0.0f);  // radius
    w.f32(0.0f);  // half height
    w.f32(0.0f);  // arc start
    w.f32(0.0f);  // arc end
}

void writeBadPlaces(const World& world, StateWriter& w) {
    for (const BadPlace& p : world.ai.badPlaces) {
        // An inactive slot is written zeroed whatever stale data it holds, so every free slot
        // gives the same bytes.
        if (p.active == 0) writeFreeBadPlace(w);
        else badPlaceFields(w, p);
    }
    // One list per path node, each entry written as its four mark bytes, matching the reader's
    // std::array<uint8_t, 4>.
    const auto& marks = world.ai.nodes.badPlaceLinks;
    w.count(marks.size());
    for (const auto& node : marks) {
        w.count(node.size());
        for (const auto& entry : node)
            for (uint8_t mark : entry) w.u8(mark);
    }
}

// The slots in place, a free one as a fresh world has it. The link marks are counts per link
// of the path graph, so they must have the graph's shape (or be empty, as before the first
// bad place).
void readBadPlaces(World& world, StateReader& r) {
    for (BadPlace& slot : world.ai.badPlaces) {
        BadPlace p;
        badPlaceFields(r, p);
        // A slot read as inactive becomes a default BadPlace, not the zeroed values from the
        // stream.
        slot = p.active != 0 ? p : BadPlace{};
    }
    const std::vector<std::vector<PathLink>>& links = world.pathGraph.links;
    std::vector<std::vector<std::array<uint8_t, 4>>> marks(r.count(4));
    // An empty list is accepted whatever the graph's size. Otherwise both the node count and each
    // node's link count must match the graph.
    if (!marks.empty() && marks.size() != links.size())
        throw std::runtime_error("savegame: bad place link marks differ from the path graph");
    for (size_t n = 0; n < marks.size(); ++n) {
        marks[n].resize(r.count(4));
        if (marks[n].size() != links[n].size())
            throw std::runtime_error("savegame: bad place link marks differ from the path graph");
        for (auto& entry : marks[n])
            for (uint8_t& mark : entry) mark = r.u8();
    }
    // The marks are replaced only after every node has passed the check, though the slots above
    // are already overwritten by then.
    world.ai.nodes.badPlaceLinks = std::move(marks);
}

// The link's trailing twelve 32-bit values are the captured parent origin and axis.
template <class Stream, class L>
void linkFields(Stream& s, L& link) {
    fields(s, link.parent, link.tag, link.originOffset, link.anglesOffset, link.fullFrame, link.animFrameCaptured,
           link.animParentOrigin, link.animParentAxis);
}

void readShockNames(World& world, StateReader& r) {
    // Streams before version 13 hold no names, so they load with the single name "default".
    std::vector<std::string> names = r.version >= kShockNamesVersion ? readNames(r) : std::vector<std::string>{"default"};
    world.weapons.shockNames.clear();
    world.weapons.shockRecords.clear();
    // Shock records are rebuilt from the names through addShellShock, in stream order.
    for (const std::string& name : names) addShellShock(world, name);
}

void writePathNodes(const World& world, StateWriter& w) {
    w.count(world.pathNodes.size());
    for (const PathNode& node : world.pathNodes) {
        w.i32(node.claimOwner ? node.claimOwner->number : -1);
        w.i64(node.claimExpiry);
        for (int64_t t : node.teamBlockUntil) w.i64(t);
    }
}

void readPathNodes(World& world, StateReader& r, StateNumbers& numbers) {
    const size_t n = r.count(kPathNodeBytes);
    // Nodes are matched to the map's nodes by position, so the two counts must be equal.
    if (n != world.pathNodes.size()) throw std::runtime_error("savegame: path node count differs from the map");
    numbers.nodeClaims.clear();
    for (PathNode& node : world.pathNodes) {
        // Claim owners stay as raw entity numbers, one per node in node order, until the entity
        // list has been read.
        numbers.nodeClaims.push_back(r.i32());
        node.claimExpiry = r.i64();
        for (int64_t& t : node.teamBlockUntil) t = r.i64();
    }
}

}  // namespace

void writeChannel(StateWriter& w, const MoverChannel& c) { channelFields(w, c); }

MoverChannel readChannel(StateReader& r) {
    MoverChannel c;
    channelFields(r, c);
    return c;
}

void writeInventory(StateWriter& w, const Inventory& inv) {
    w.count(inv.owned.size());
    for (const std::string& name : inv.owned) w.str(name);
    w.str(inv.reservedWeapon);
    w.str(inv.primary);
    w.str(inv.primaryb);
    w.str(inv.offhand);
    writeCounts(w, inv.stock);
    writeCounts(w, inv.clip);
}

Inventory readInventory(StateReader& r) {
    Inventory inv;
    const size_t owned = r.count(kStringBytes);
    // The owned names go into a set, so duplicates in the stream collapse to one.
    for (size_t i = 0; i < owned; ++i) inv.owned.insert(r.str());
    inv.reservedWeapon = r.str();
    inv.primary = r.str();
    inv.primaryb = r.str();
    inv.offhand = r.str();
    inv.stock = readCounts(r);
    inv.clip = readCounts(r);
    return inv;
}

// The order here must stay identical to readWorldCollections, since nothing in the stream marks
// where a section starts.
void writeWorldCollections(World& world, StateWriter& w, const ObjectTable& table) {
    writeNames(w, world.effects.fxNames);
    w.count(world.effects.loopedFx.size());
    for (const LoopedFx& fx : world.effects.loopedFx) loopedFxFields(w, fx);
    w.count(world.ui.hudElements.size());
    for (const script::ObjectPtr& hud : world.ui.hudElements) w.i32(table.indexOf(hud));
    w.count(world.frameState.pendingNotifies.size());
    for (const PendingNotify& pending : world.frameState.pendingNotifies) {
        w.i64(pending.due);
        w.i32(table.indexOf(pending.target));
        w.str(pending.name);
    }
    writeNames(w, world.ui.precachedMenus);
    writeNames(w, world.weapons.shockNames);
    // Objectives form a fixed table with no count, one record for each entry of the world's list.
    for (const Objective& o : world.campaign.objectives) objectiveFields(w, o);
    w.count(world.combat.earthquakes.size());
    for (const Earthquake& q : world.combat.earthquakes) earthquakeFields(w, q);
    writeBadPlaces(world, w);
    w.count(world.motion.movers.size());
    for (const auto& [number, mover] : world.motion.movers) {
        w.i32(number);
        writeChannel(w, mover.originChannel);
        writeChannel(w, mover.anglesChannel);
    }
    w.count(world.motion.links.size());
    for (const auto& [number, link] : world.motion.links) {
        w.i32(number);
        linkFields(w, link);
    }
    w.count(world.weapons.inventories.size());
    for (const auto& [number, inventory] : world.weapons.inventories) {
        w.i32(number);
        writeInventory(w, inventory);
    }
    // The entities whose paths are disconnected, ascending.
    w.count(world.ai.entityBlockedLinks.size());
    // Only the entity numbers are written, not their blocked links.
    for (const auto& [number, links] : world.ai.entityBlockedLinks) w.i32(number);
    writePathNodes(world, w);
    w.i32(world.player ? world.player->number : -1);
}

void readWorldCollections(World& world, StateReader& r, const ObjectTable& table, StateNumbers& numbers) {
    world.effects.fxNames = readNames(r);
    world.effects.loopedFx.clear();
    const size_t loops = r.count(kLoopFxBytes);
    for (size_t i = 0; i < loops; ++i) {
        LoopedFx fx;
        loopedFxFields(r, fx);
        // fxNames was read just above, so each id must index it. For example, with 3 names an id
        // of 3 or -1 throws.
        if (fx.fxId < 0 || static_cast<size_t>(fx.fxId) >= world.effects.fxNames.size())
            throw std::runtime_error("savegame: effect id " + std::to_string(fx.fxId));
        world.effects.loopedFx.push_back(fx);
    }
    world.ui.hudElements.clear();
    const size_t huds = r.count(4);
    // Each index is resolved through the object table that has already been read.
    for (size_t i = 0; i < huds; ++i) world.ui.hudElements.push_back(table.object(r.i32()));
    world.frameState.pendingNotifies.clear();
    const size_t notifies = r.count(kNotifyBytes);
    for (size_t i = 0; i < notifies; ++i) {
        PendingNotify pending;
        pending.due = r.i64();
        pending.target = table.object(r.i32());
        pending.name = r.str();
        world.frameState.pendingNotifies.push_back(std::move(pending));
    }
    world.ui.precachedMenus = readNames(r);
    readShockNames(world, r);
    for (Objective& o : world.campaign.objectives) objectiveFields(r, o);
    world.combat.earthquakes.clear();
    const size_t tremors = r.count(kEarthquakeBytes);
    for (size_t i = 0; i < tremors; ++i) {
        Earthquake q;
        earthquakeFields(r, q);
        world.combat.earthquakes.push_back(q);
    }
    readBadPlaces(world, r);
    world.motion.movers.clear();
    const size_t movers = r.count(kMoverBytes);
    for (size_t i = 0; i < movers; ++i) {
        const int32_t number = r.i32();
        MoverState mover;
        mover.originChannel = readChannel(r);
        mover.anglesChannel = readChannel(r);
        // A repeated entity number overwrites the earlier mover; the same holds for links and
        // inventories below.
        world.motion.movers[number] = mover;
    }
    world.motion.links.clear();
    const size_t links = r.count(kLinkBytes);
    for (size_t i = 0; i < links; ++i) {
        const int32_t number = r.i32();
        Link link;
        linkFields(r, link);
        world.motion.links[number] = link;
    }
    world.weapons.inventories.clear();
    const size_t inventories = r.count(kInventoryBytes);
    for (size_t i = 0; i < inventories; ++i) {
        const int32_t number = r.i32();
        world.weapons.inventories[number] = readInventory(r);
    }
    numbers.disconnectedPaths.clear();
    const size_t paths = r.count(4);
    for (size_t i = 0; i < paths; ++i) numbers.disconnectedPaths.push_back(r.i32());
    readPathNodes(world, r, numbers);
    // The player is kept as a raw number, -1 for none, until the entity list is read.
    numbers.player = r.i32();
}

}  // namespace tlm::game
