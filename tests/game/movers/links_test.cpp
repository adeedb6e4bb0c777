/*
 * Tests entity links between the MoverLevelTest fixture's crate, pivot and door, both from linkto,
 * unlink and delete scripts and from Link records written straight into world->motion.links. That
 * map is keyed by child entity number and holds the parent number, origin and angle offsets, and a
 * fullFrame flag. Each frame() places linked children from their parents. The tests cover cycle
 * refusal, keeping a child in place, tags and offsets, yaw-only links, unlinking, deleting a
 * parent and a 2000-link chain.
 */
#include "mover_level.hpp"

#include "game/movers/axis.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace links_test {

void expectNear(const Vec3& got, const Vec3& want, const std::string& what) {
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-3f) << what << " [" << k << "]";
}

// Angles compared by the orientation they give.
void expectSameTurn(const Vec3& got, const Vec3& want, const std::string& what) {
    const Axis a = anglesAxis(got), b = anglesAxis(want);
    for (size_t r = 0; r < 3; ++r) expectNear(a[r], b[r], what + " row " + std::to_string(r));
}

class LinksTest : public tlm::test::MoverLevelTest {
protected:
    // Publishes a value as level.<name> so scripts can reach it.
    void setLevel(const char* name, const Value& v) { world->vm.level->set(name, v); }
};

TEST_F(LinksTest, LinksThatWouldCloseACycleOrLackAnEntityFail) {
    setLevel("crate", value("crate"));
    setLevel("pivot", value("pivot"));
    // This builds the chain door to pivot to crate, so any link from crate to either of them, or
    // to itself, closes a cycle.
    run("level.pivot linkto(level.crate); self linkto(level.pivot);", value("door"));
    EXPECT_EQ(lastError(), "(no error)");
    const auto before = world->motion.links.size();
    expectErrors({
        {"self linkto(self);", value("crate"), "failed to link entity due to link cycle"},
        {"self linkto(level.pivot);", value("crate"), "failed to link entity due to link cycle"},
        {"level.crate linkto(self);", value("door"), "failed to link entity due to link cycle"},
        {"self linkto(level.missing);", value("crate"), "linkto needs two entities"},
        {"level.crate linkto(self);", Value(), "linkto needs two entities"},
    });
    // Failed calls leave the link map as it was, and crate keeps no link of its own.
    EXPECT_EQ(world->motion.links.size(), before);
    EXPECT_FALSE(world->motion.links.contains(named("crate").number));
}

TEST_F(LinksTest, ALinkWithoutOffsetsKeepsTheChildWhereItIs) {
    named("crate").object->set("angles", Vec3{20, 30, 40});
    named("pivot").object->set("angles", Vec3{10, 50, -20});
    setLevel("crate", value("crate"));
    run("self linkto(level.crate);", value("pivot"));
    frame();
    expectNear(origin("pivot"), {0, 0, 100}, "in place");
    expectSameTurn(angles("pivot"), {10, 50, -20}, "in place");

    // Then it follows: the parent moved 10 along x.
    named("crate").object->set("origin", Vec3{110, 0, 0});
    // The parent moves 10 along x and the child, linked without offsets, moves the same 10.
    frame();
    expectNear(origin("pivot"), {10, 0, 100}, "moved");
}

TEST_F(LinksTest, TagsAndOffsetsPlaceTheChild) {
    named("crate").object->set("angles", Vec3{0, 90, 0});
    setLevel("crate", value("crate"));
    struct Case {
        const char* statement;
        Vec3 origin;
        Vec3 angles;
    };
    // Traced with the crate at {100, 0, 0}. A missing tag falls back to the crate origin: (3, 0,
    // 5) becomes 3 along +y and 5 up, and the yaw offset gives 100. An offset that is not a vector
    // counts as none. With a tag of 7, the offset (0, 1, 0) points 1 to the crate's left, which is
    // -x, giving 99, and the trailing 5 leaves the angles unchanged.
    const Case cases[] = {
        // tag_seat is 10 forward and 20 up of the crate, which faces +y.
        {"self linkto(level.crate, \"TAG_SEAT\", (0, 0, 5));", {100, 10, 25}, {0, 90, 0}},
        {"self linkto(level.crate, \"tag_missing\", (3, 0, 5), (0, 10, 0));", {100, 3, 5}, {0, 100, 0}},
        {"self linkto(level.crate, \"\", \"not a vector\");", {100, 0, 0}, {0, 90, 0}},
        {"self linkto(level.crate, 7, (0, 1, 0), 5);", {99, 0, 0}, {0, 90, 0}},
    };
    for (const Case& c : cases) {
        run(c.statement, value("pivot"));
        frame();
        expectNear(origin("pivot"), c.origin, c.statement);
        expectSameTurn(angles("pivot"), c.angles, c.statement);
    }
}

TEST_F(LinksTest, AYawOnlyLinkIgnoresThePitchOfItsParent) {
    named("crate").object->set("angles", Vec3{30, 90, 0});
    Link link;
    link.parent = named("crate").number;
    link.originOffset = {10, 0, 5};
    link.anglesOffset = {0, 300, 0};
    // With fullFrame false the offset turns by the parent's yaw only. The forward 10 goes along +y
    // and the 30 pitch adds nothing to z. The angles are the parent's plus the offset, left
    // unwrapped at 390.
    link.fullFrame = false;
    world->motion.links[named("pivot").number] = link;
    frame();
    expectNear(origin("pivot"), {100, 10, 5}, "origin");
    expectNear(angles("pivot"), {30, 390, 0}, "angles");
}

TEST_F(LinksTest, UnlinkStopsOnlyALinkedMoverAndWithoutNotify) {
    std::vector<std::string> done;
    world->vm.notifyHook = [&](const tlm::script::ObjectPtr& o, const std::string& event, const std::vector<Value>&) {
        if (event == "movedone") done.push_back(o->get("targetname").toString());
    };
    setLevel("crate", value("crate"));
    // Unlinking the crate, which has no link, does not stop its move. Unlinking the pivot stops
    // the pivot's move, and no movedone is raised for it.
    run("self moveto((0, 0, 200), 1); self linkto(level.crate);", value("pivot"));
    run("self moveto((200, 0, 0), 1); self unlink();", value("crate"));
    frames(2);
    run("self unlink();", value("pivot"));
    const Vec3 stopped = origin("pivot");
    frames(30);
    EXPECT_EQ(origin("pivot"), stopped);
    EXPECT_FALSE(world->motion.movers.at(named("pivot").number).originChannel.active);
    EXPECT_EQ(origin("crate"), (Vec3{200, 0, 0}));
    EXPECT_EQ(done, std::vector<std::string>{"crate"});
}

TEST_F(LinksTest, DeletingAParentReleasesEveryLinkToIt) {
    setLevel("crate", value("crate"));
    run("self linkto(level.crate); self rotateyaw(90, 1);", value("pivot"));
    run("self linkto(level.crate);", value("door"));
    run("self playerlinktodelta(level.crate);", playerValue());
    run("self moveto((0, 0, 50), 1);", value("crate"));
    // These two records point at entities that do not exist; the delete must remove them as well.
    world->motion.links[9999].parent = named("crate").number;  // a child that no longer exists
    world->motion.links[named("crate").number].parent = 5000;  // a parent that does not exist
    frame();
    const int32_t crate = named("crate").number;
    run("self delete();", value("crate"));
    // Deleting the parent removes all four links and the player link, and stops the linked pivot's
    // rotation. The crate's mover entry stays until the next frame.
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_TRUE(world->motion.links.empty());
    EXPECT_FALSE(world->motion.playerLink.has_value());
    EXPECT_FALSE(world->motion.movers.at(named("pivot").number).anglesChannel.active);
    EXPECT_TRUE(world->motion.movers.contains(crate));
    frame();
    EXPECT_FALSE(world->motion.movers.contains(crate));
}

TEST_F(LinksTest, AChainOfThousandsOfLinksRunsParentsFirstAndRefusesItsCycle) {
    // Each child comes before its parent in the entity list and sits 1 along x of it.
    constexpr int kLinks = 2000;
    std::vector<Entity*> chain;
    // kLinks + 1 entities give kLinks links, each entity a child of the next one spawned.
    for (int i = 0; i <= kLinks; ++i) chain.push_back(world->spawnEntity("script_origin"));
    for (int i = 0; i < kLinks; ++i) {
        Link link;
        link.parent = chain[size_t(i) + 1]->number;
        link.originOffset = {1, 0, 0};
        world->motion.links[chain[size_t(i)]->number] = link;
    }
    chain.back()->object->set("origin", Vec3{0, 0, 7});
    frame();
    // A single frame places the first entity 2000 along x from the last, which is only possible if
    // parents are placed before their children.
    EXPECT_EQ(chain.front()->object->get("origin").asVector(), (Vec3{float(kLinks), 0, 7}));

    setLevel("first", Value(chain.front()->object));
    // Linking the chain's end to its start closes a 2000-link cycle, and it is refused.
    EXPECT_EQ(errorOf("self linkto(level.first);", Value(chain.back()->object)),
              "failed to link entity due to link cycle");
}

}  // namespace links_test
