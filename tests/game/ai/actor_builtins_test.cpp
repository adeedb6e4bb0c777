/*
 * Tests script builtins on a soldier actor: teleport, orient mode, negotiation nodes, custom
 * animation, melee, prediction, and a group of combat state calls. The fixture builds a one-room
 * soldier level, spawns one soldier at the origin and keeps its script object as self. Each test
 * runs script text through the base fixture's eval, run, errorOf or expectErrors, then checks
 * actor and world fields and the printed lines. Several tests run their cases in order over the
 * same actor, so later cases depend on what earlier ones left behind.
 */
#include "game/ai/actor_builtins.hpp"

#include "game/ai/ai_fields.hpp"
#include "soldier_level.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using Lines = std::vector<std::string>;

namespace actor_builtins_test {

class ActorBuiltinsTest : public tlm::test::SoldierLevelTest {
protected:
    void SetUp() override {
        level({{0, 0, 0}});
        actor = soldier(0, {0, 0, 0});
        ASSERT_NE(actor, nullptr);
        self = Value(actor->object);
        // Lines printed while spawning are taken here, so each test sees only its own output.
        takeLines();
    }
    Value teleport(const std::string& args) {
        // Wraps the argument text in a teleport call on self and returns the call's result.
        const Value result = eval("self teleport(" + args + ")", self);
        return result;
    }

    Entity* actor = nullptr;
    Value self;
};

TEST_F(ActorBuiltinsTest, TeleportRefusesWhatThePlayerWouldSee) {
    // The player stands at (0, -400) in the open room; (0, 700) lies beyond the north wall.
    struct Case {
        const char* name;
        Vec3 from;
        const char* to;
        bool stopping;
        bool levelStarting;
        Value result;
        Lines lines;
    };
    // The in-sight goal at 300 is refused, yet the 5-unit step to the same side succeeds unless
    // the actor is stopping. While the level starts, even an in-sight goal while stopping passes.
    const Case cases[] = {
        {"goal in sight", {0, 0, 0}, "(300, 0, 0)", false, false, 0,
         {"Teleport failed because player could see goal pos.\n"}},
        {"goal hidden, soldier in sight", {0, 0, 0}, "(0, 700, 0)", false, false, 0,
         {"Teleport failed because player could see actor.\n"}},
        {"both hidden", {0, 700, 0}, "(200, 700, 0)", false, false, 1, {}},
        {"a short step", {0, 0, 0}, "(5, 0, 0)", false, false, 1, {}},
        {"a short step while stopping", {0, 0, 0}, "(5, 0, 0)", true, false, 0,
         {"Teleport failed because actor in mid-stopping.\n"}},
        {"anything while the level starts", {0, 0, 0}, "(300, 0, 0)", true, true, 1, {}},
    };
    for (const Case& c : cases) {
        actor->object->set("origin", c.from);
        // Stopping is modelled by a one-point path together with a stop time of 5000.
        actor->path.count = c.stopping ? 1 : 0;
        actor->ai.stopTime = c.stopping ? 5000 : 0;
        world->frameState.levelStarting = c.levelStarting;
        EXPECT_TRUE(teleport(c.to) == c.result) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
        // On success the origin equals the evaluated goal; on refusal it stays at the starting
        // point.
        const Vec3 expected = c.result == Value(1) ? eval(c.to).asVector() : c.from;
        EXPECT_EQ(actor->object->get("origin").asVector(), expected) << c.name;
        if (c.result == Value(1)) {
            // A successful teleport clears the path.
            EXPECT_EQ(actor->path.count, 0) << c.name;
        }
    }
}

TEST_F(ActorBuiltinsTest, TeleportKeepsOnlyTheQuantisedYaw) {
    actor->object->set("angles", Vec3{5, 5, 5});
    // Given angles, only the yaw is kept, and it is quantised; pitch and roll are zeroed.
    EXPECT_TRUE(teleport("(3, 0, 0), (20, 45.3, 11)") == Value(1));
    EXPECT_EQ(actor->object->get("angles").asVector(), (Vec3{0, q(45.3f), 0}));
    // Shows that quantising really changes 45.3, so the check above is not passing by chance.
    EXPECT_NE(q(45.3f), 45.3f);
    // A non-vector second argument is accepted and leaves the angles as they were.
    EXPECT_TRUE(teleport("(6, 0, 0), 7") == Value(1));
    EXPECT_EQ(actor->object->get("angles").asVector(), (Vec3{0, q(45.3f), 0}));
    EXPECT_EQ(errorOf("self teleport(5);", self), "type int is not a vector");
    EXPECT_EQ(errorOf("level teleport((0, 0, 0));"), "not an actor");
}

TEST_F(ActorBuiltinsTest, OrientModeSetsTheScriptFacing) {
    actor->object->set("origin", Vec3{100, 0, 0});
    actor->object->set("desiredangle", 30.0f);
    struct Case {
        const char* call;
        int32_t saved;
        float scriptYaw;  // the script set's ideal yaw afterwards
    };
    // Cases run in order on the same actor, so a mode that does not set a facing keeps the yaw
    // from the case before. "face direction" ignores z, since (0, -1, 5) gives 270. "face point"
    // at the actor's own x and y keeps the previous 270, while (100, 100, 0) from (100, 0, 0)
    // points along +y, giving 90. The upper-case "FACE MOTION" is accepted.
    const Case cases[] = {
        {"\"face angle\", 90", 1, 90.0f},
        {"\"FACE MOTION\"", 2, 90.0f},
        {"\"face current\"", 1, 30.0f},
        {"\"face direction\", (0, -1, 5)", 1, 270.0f},
        {"\"face point\", (100, 0, 50)", 1, 270.0f},  // its own spot: the facing stays
        {"\"face point\", (100, 100, 0)", 1, 90.0f},
        {"\"face enemy\"", 3, 90.0f},
        {"\"face enemy or motion\"", 4, 90.0f},
        {"\"face goal\"", 6, 90.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf(std::string("self orientmode(") + c.call + ");", self), "(no error)") << c.call;
        EXPECT_EQ(actor->ai.savedOrientMode, c.saved) << c.call;
        EXPECT_NEAR(actor->ai.scriptIdealYaw, c.scriptYaw, 0.01f) << c.call;
    }
    // "face default" clears the saved mode to 0; with orientMode at 1 beforehand, it sets
    // orientMode to 6.
    actor->ai.orientMode = 1;
    EXPECT_EQ(errorOf("self orientmode(\"face default\");", self), "(no error)");
    EXPECT_EQ(actor->ai.savedOrientMode, 0);
    EXPECT_EQ(actor->ai.orientMode, 6);
    expectErrors({
        {"self orientmode(\"face direction\", (0, 0, 1));", self, "cannot face (0, 0, *)"},
        {"self orientmode(\"face direction\", 3);", self, "cannot face (0, 0, *)"},
        {"self orientmode(\"face angle\", \"x\");", self, "type string is not a float"},
        {"self orientmode(\"face left\");", self,
         "orientMode must be 'face angle', 'face current', 'face direction', 'face enemy', 'face enemy or motion', "
         "'face goal', 'face motion', 'face point', or 'face default'"},
        {"level orientmode(\"face goal\");", Value(), "orientmode on a non-actor"},
    });
}

TEST_F(ActorBuiltinsTest, NegotiationNodesComeFromThePath) {
    for (const char* name : {"node_negotiation_begin", "node_negotiation_end"}) {
        // The begin node goes in at index 0 and the end node at index 1, the indices the path
        // points name below.
        PathNode node;
        node.object = world->vm.newObject(name);
        world->pathNodes.push_back(node);
    }
    // With no path, there is no start node.
    EXPECT_TRUE(eval("self getnegotiationstartnode()", self).isUndefined());
    actor->path.count = 3;
    // With three points and stop index 2, the start node is read from point 2 and the end node
    // from point 1; a node of -1 gives undefined.
    actor->path.stopIndex = 2;
    actor->path.points[2].node = 0;
    actor->path.points[1].node = 1;
    EXPECT_TRUE(eval("self getnegotiationstartnode()", self) == Value(world->pathNodes[0].object));
    EXPECT_TRUE(eval("self getnegotiationendnode()", self) == Value(world->pathNodes[1].object));
    actor->path.points[1].node = -1;
    EXPECT_TRUE(eval("self getnegotiationendnode()", self).isUndefined());
    EXPECT_EQ(errorOf("level getnegotiationendnode();"), "getnegotiation node on a non-actor");
}

TEST_F(ActorBuiltinsTest, AnimCustomPushesTheCustomState) {
    EXPECT_EQ(errorOf("self animcustom(5);", self), "animcustom needs a function");
    EXPECT_EQ(errorOf("level animcustom(::main);"), "animcustom on a non-actor");
    EXPECT_EQ(errorOf("self animcustom(::main);", self), "(no error)");
    // The custom state is pushed into slot 1 of the requested states, and the function is kept.
    EXPECT_EQ(actor->ai.requestedStates[1], kAiCustom);
    EXPECT_TRUE(actor->ai.customFunction.is<tlm::script::FunctionRef>());
}

TEST_F(ActorBuiltinsTest, MeleeOncePerLevelTime) {
    actor->ai.lastMeleeTime = -1;
    // A first melee stamps the current level time.
    eval("self melee()", self);
    EXPECT_EQ(actor->ai.lastMeleeTime, world->levelTime);
    actor->object->set("health", 0);
    world->levelTime += 50;
    eval("self melee()", self);
    // With health at 0, a melee 50 later leaves the stamp at the earlier time.
    EXPECT_EQ(actor->ai.lastMeleeTime, world->levelTime - 50);
    // Melee on level raises no error.
    EXPECT_EQ(errorOf("level melee();"), "(no error)");
}

TEST_F(ActorBuiltinsTest, PredictionPutsTheActorBack) {
    actor->object->set("origin", Vec3{1, 2, 3});
    actor->object->set("angles", Vec3{0, 45, 0});
    actor->velocity = {4, 5, 6};
    actor->ai.orientMode = 2;
    ASSERT_NE(actor->animState, nullptr);
    // The animation nodes are copied before prediction to compare after the restore.
    const std::vector<AnimNodeState> nodes = actor->animState->nodes;
    EXPECT_EQ(errorOf("self beginprediction();", self), "(no error)");
    EXPECT_EQ(world->ai.predicting, 1);
    // Origin, angles, velocity, orient mode, desired angle and an animation node time are all
    // changed between begin and end, to show each one is put back.
    actor->object->set("origin", Vec3{9, 9, 9});
    actor->object->set("angles", Vec3{1, 1, 1});
    actor->velocity = {};
    actor->ai.orientMode = 5;
    actor->object->set("desiredangle", 80.0f);
    actor->animState->nodes[0].time = 0.5f;
    EXPECT_EQ(errorOf("self predictoriginandangles(); level.r = self predictanim(0);", self), "(no error)");
    EXPECT_TRUE(actor->ai.scriptedMotion);
    EXPECT_TRUE(world->vm.level->get("r").is<int32_t>());
    EXPECT_EQ(errorOf("self endprediction();", self), "(no error)");
    EXPECT_EQ(world->ai.predicting, 0);
    EXPECT_EQ(actor->object->get("origin").asVector(), (Vec3{1, 2, 3}));
    EXPECT_EQ(actor->object->get("angles").asVector(), (Vec3{0, 45, 0}));
    EXPECT_EQ(actor->velocity, (Vec3{4, 5, 6}));
    EXPECT_EQ(actor->ai.orientMode, 2);
    EXPECT_FALSE(actor->ai.scriptedMotion);
    // After the end, "desiredangle" reads 0.0, not the 80 set during prediction.
    EXPECT_TRUE(actor->object->get("desiredangle") == Value(0.0f));
    EXPECT_EQ(actor->animState->nodes, nodes);
    // Ending on the actor that began removes its saved entry.
    EXPECT_TRUE(world->ai.predictionSaves.empty());

    // An absent "desiredangle" is absent again afterwards.
    actor->object->set("desiredangle", Value());
    run("self beginprediction(); self.desiredangle = 3; self endprediction();", self);
    EXPECT_FALSE(actor->object->fields.contains("desiredangle"));
}

TEST_F(ActorBuiltinsTest, PredictionErrors) {
    Entity* other = soldier(0, {100, 0, 0});
    expectErrors({
        {"self beginprediction(); self beginprediction();", self, "beginPrediction already called"},
        {"self endprediction(); self endprediction();", self, "endPrediction already called"},
        {"level beginprediction();", Value(), "beginprediction: not an actor"},
        {"level predictanim(1);", Value(), "predictanim: not an actor"},
    });
    // The flag is back at 0 after the error cases.
    EXPECT_EQ(world->ai.predicting, 0);

    // Ending on another actor restores nothing and clears the flag.
    actor->object->set("origin", Vec3{1, 1, 1});
    run("self beginprediction();", self);
    actor->object->set("origin", Vec3{2, 2, 2});
    run("self endprediction();", Value(other->object));
    EXPECT_EQ(world->ai.predicting, 0);
    EXPECT_EQ(actor->object->get("origin").asVector(), (Vec3{2, 2, 2}));
    // The first actor's saved entry stays in place, and its moved origin is not restored.
    EXPECT_TRUE(world->ai.predictionSaves.contains(actor->number));

    // Prediction is refused in no-physics mode and while linked to a parent entity.
    EXPECT_EQ(errorOf("self animmode(\"nophysics\"); self predictoriginandangles();", self),
              "cannot predict when using no physics");
    world->motion.links[actor->number].parent = other->number;
    EXPECT_EQ(errorOf("self predictoriginandangles();", self), "cannot predict when linked to an entity");
}

TEST_F(ActorBuiltinsTest, CombatRowsSetTheActorState) {
    EXPECT_EQ(errorOf("self pushplayer(1);", self), "(no error)");
    // pushplayer(1) leaves stopAtPlayer false, while the string "1" sets it true.
    EXPECT_FALSE(actor->ai.stopAtPlayer);
    EXPECT_EQ(errorOf("self pushplayer(\"1\");", self), "(no error)");
    EXPECT_TRUE(actor->ai.stopAtPlayer);
    EXPECT_EQ(errorOf("self setpotentialthreat(90);", self), "(no error)");
    EXPECT_TRUE(actor->ai.hasPotentialThreat);
    // A threat at yaw 90 gives direction (0, 1).
    EXPECT_NEAR(actor->ai.potentialThreatDir[0], 0.0f, 1e-6f);
    EXPECT_NEAR(actor->ai.potentialThreatDir[1], 1.0f, 1e-6f);
    EXPECT_EQ(errorOf("self clearpotentialthreat();", self), "(no error)");
    EXPECT_FALSE(actor->ai.hasPotentialThreat);
    // Clearing the threat drops the flag but keeps the stored direction.
    EXPECT_NEAR(actor->ai.potentialThreatDir[1], 1.0f, 1e-6f);
    EXPECT_EQ(errorOf("self traversemode(\"noclip\");", self), "(no error)");
    EXPECT_EQ(actor->ai.traverseMode, 3);
    EXPECT_EQ(errorOf("self animmode(\"zonly_physics\");", self), "(no error)");
    EXPECT_EQ(actor->ai.scriptAnimMode, 7);
    EXPECT_EQ(errorOf("self animmode(\"nophysics\");", self), "(no error)");
    EXPECT_TRUE(actor->ai.noPhysicsAnimMode);
    EXPECT_EQ(errorOf("self trackscriptstate(\"cover\", 3);", self), "(no error)");
    // A new tracked state moves the old one into the previous slot and records the reason.
    EXPECT_EQ(errorOf("self trackscriptstate(\"move\", \"saw enemy\");", self), "(no error)");
    EXPECT_EQ(actor->prevScriptState, "cover");
    EXPECT_EQ(actor->scriptState, "move");
    EXPECT_EQ(actor->scriptStateReason, "saw enemy");
    expectErrors({
        {"self setpotentialthreat();", self, "setpotentialthreat: usage"},
        {"self clearpotentialthreat(1);", self, "clearpotentialthreat: usage"},
        {"self traversemode(\"Gravity\");", self, "traversemode: illegal mode Gravity"},
        {"self animmode(\"NOPHYSICS\");", self, "illegal call to animmode()"},
        {"self trackscriptstate(\"a\");", self, "trackScriptState newStateName, reasonForTransition"},
        {"level setpotentialthreat();", Value(), "not an actor"},
        {"level animmode(\"none\");", Value(), "not an actor"},
    });
    // A refused mode still clears the no-physics flag.
    EXPECT_FALSE(actor->ai.noPhysicsAnimMode);
    EXPECT_EQ(actor->ai.scriptAnimMode, 8);
}

}  // namespace actor_builtins_test
