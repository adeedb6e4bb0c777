// The turret built-ins: their effects, their errors, and the use hints.

#include "game/turrets/turret_builtins.hpp"
#include "support/ai_soldiers.hpp"
#include "turret_level.hpp"

namespace tlm::test {
namespace {

using game::TurretState;

// Tests the script built-ins for turrets against a level that holds a turret "gun" and a
// trigger_use "use". The tests cover the setters, the modes and flags, the error paths, the
// queries, actors using a turret, cursor hints, hint strings and spawnturret. Each test runs
// script text through run, errorOf or eval with `self` bound to a value. It then reads the turret
// record directly through turret("gun") or reads fields on the entity object. SetUp reloads the
// level for every test, so no turret state carries over between tests.
class TurretBuiltinsTest : public TurretLevelTest {
protected:
    // TurretLevelTest::SetUp does nothing, so each test gets its level from this override.
    void SetUp() override {
        loadLevel({turretEntity("gun"), {{"classname", "trigger_use"}, {"targetname", "use"}}});
        // The script value of the turret entity is kept so that each statement can pass it as
        // `self`.
        gun = of(&named("gun"));
    }
    script::Value gun;
};

TEST_F(TurretBuiltinsTest, TurretSettersChangeTheirField) {
    struct Case {
        const char* statement;
        // A pointer to member lets one loop check a different float field for each statement.
        float TurretState::*member;
        float expected;
    };
    // The cases run in order on one record. rightArc is first 0, because the negative input is
    // clamped, and then -10, because right and top arcs are stored negated. Without an axis,
    // setconvergencetime sets the yaw time; with "pitch" it sets the pitch time.
    const std::vector<Case> cases = {
        {"self setrightarc(-10);", &TurretState::rightArc, 0.0f},
        {"self setrightarc(10);", &TurretState::rightArc, -10.0f},
        {"self setleftarc(30);", &TurretState::leftArc, 30.0f},
        {"self settoparc(5);", &TurretState::topArc, -5.0f},
        {"self setbottomarc(-1);", &TurretState::bottomArc, 0.0f},
        {"self setaispread(3);", &TurretState::aiSpread, 3.0f},
        {"self setconvergencetime(2);", &TurretState::yawConvergenceTime, 2.0f},
        {"self setconvergencetime(4, \"pitch\");", &TurretState::pitchConvergenceTime, 4.0f},
        {"self setsuppressiontime(6);", &TurretState::suppressionTime, 6.0f},
        {"self setdefaultdroppitch(12);", &TurretState::defaultDropPitch, 12.0f},
    };
    for (const Case& c : cases) {
        // errorOf answers "(no error)" when the statement runs cleanly; the statement is streamed
        // so a failure names its case.
        EXPECT_EQ(errorOf(c.statement, gun), "(no error)") << c.statement;
        EXPECT_EQ(turret("gun").*(c.member), c.expected) << c.statement;
    }
    EXPECT_EQ(turret("gun").defaultLeftArc, 45.0f);  // the setters leave the setup values
}

TEST_F(TurretBuiltinsTest, ModesTeamsAndFlags) {
    TurretState& t = turret("gun");
    struct Case {
        const char* statement;
        uint32_t mask;
        uint32_t expected;
    };
    // The mode sits in the low two bits: manual 0, manual_ai 1, auto_nonai 2, auto_ai 3. Bit 0x4
    // is firing, 0x2000 is ignore-goals and 0x1000 is usable. The cases run in order, so each
    // setmode overwrites the last one, and the usable bit is cleared before it is set.
    const std::vector<Case> cases = {
        {"self setmode(\"manual\");", 0x3, 0},       {"self setmode(\"manual_ai\");", 0x3, 1},
        {"self setmode(\"auto_nonai\");", 0x3, 2},   {"self setmode(\"auto_ai\");", 0x3, 3},
        {"self startfiring();", 0x4, 0x4},           {"self stopfiring();", 0x4, 0},
        {"self setturretignoregoals(1);", 0x2000, 0x2000}, {"self setturretignoregoals(0);", 0x2000, 0},
        {"self maketurretunusable();", 0x1000, 0},   {"self maketurretusable();", 0x1000, 0x1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf(c.statement, gun), "(no error)") << c.statement;
        EXPECT_EQ(t.flags & c.mask, c.expected) << c.statement;
    }
    run("self setturretteam(\"axis\");", gun);
    EXPECT_EQ(t.team, game::kTurretTeamAxis);
    run("self setturretteam(\"allies\");", gun);
    EXPECT_EQ(t.team, game::kTurretTeamAllies);
}

TEST_F(TurretBuiltinsTest, ErrorsChangeNothing) {
    TurretState& t = turret("gun");
    // A full copy is taken so the fields can be compared after all the failing calls.
    const TurretState before = t;
    game::Entity* plain = spawn("script_model");
    // Each entry holds a statement, its self and the expected error. Mode names are
    // case-sensitive, so "Manual" is rejected. isturretactive gives one message for both a plain
    // entity and a number, while shootturret names the entity type. useturret and setturretanim
    // fail because the turret itself is not an actor.
    expectErrors({
        {"self setmode(\"Manual\");", gun, "unknown turret mode Manual"},
        {"self setconvergencetime(2, \"roll\");", gun, "setconvergencetime: axis must be \"yaw\" or \"pitch\""},
        {"self setturretteam(\"neutral\");", gun, "bad team neutral"},
        {"self settargetentity(3);", gun, "not an entity"},
        {"level.r = isturretactive(self);", of(plain), "entity is not a turret"},
        {"level.r = isturretactive(3);", {}, "entity is not a turret"},
        {"self shootturret();", of(plain), "entity type [script_model] is not a turret"},
        {"self useturret(level.gun);", gun, "not an actor"},
        {"self setturretanim(3);", gun, "not an actor"},
    });
    EXPECT_EQ(t.flags, before.flags);
    EXPECT_EQ(t.yawConvergenceTime, before.yawConvergenceTime);
    EXPECT_EQ(t.pitchConvergenceTime, before.pitchConvergenceTime);
    EXPECT_EQ(t.team, before.team);
    // The target is still null because settargetentity(3) failed.
    EXPECT_EQ(t.scriptTarget, nullptr);
}

TEST_F(TurretBuiltinsTest, QueriesAnswerUndefinedWithoutTheirState) {
    TurretState& t = turret("gun");
    game::Entity& target = *spawn("script_origin");
    // An aim target alone is not enough; getturrettarget answers undefined until kTurretHasAim is
    // set.
    t.aimTarget = target.object;
    EXPECT_TRUE(eval("self getturrettarget()", gun).isUndefined());  // no valid aim
    t.flags |= game::kTurretHasAim;
    EXPECT_EQ(eval("self getturrettarget()", gun), of(&target));
    // The owner query stays undefined and the turret reads as inactive until both inUse and owner
    // are set.
    EXPECT_TRUE(eval("self getturretowner()", gun).isUndefined());
    EXPECT_EQ(eval("isturretactive(self)", gun), script::Value(0));
    t.inUse = true;
    t.owner = world->player->object;
    EXPECT_EQ(eval("self getturretowner()", gun), playerValue());
    EXPECT_EQ(eval("isturretactive(self)", gun), script::Value(1));
    EXPECT_EQ(eval("self isfiringturret()", gun), script::Value(0));
    // The converging fire state already counts as firing.
    t.fireState = game::kTurretConverging;
    EXPECT_EQ(eval("self isfiringturret()", gun), script::Value(1));
    // The player is stored on level so the statement can pass it as an entity argument.
    world->vm.level->set("p", playerValue());
    run("self settargetentity(level.p);", gun);
    EXPECT_EQ(t.scriptTarget, world->player->object);
    run("self cleartargetentity();", gun);
    EXPECT_EQ(t.scriptTarget, nullptr);
}

TEST_F(TurretBuiltinsTest, ActorsUseAndLeaveTurrets) {
    game::Entity& a = placeSoldier(*world, "axis", {100, 0, 0});
    game::Entity& b = placeSoldier(*world, "axis", {100, 50, 0});
    // The gun is put on level so that the actors' statements can name it.
    world->vm.level->set("gun", gun);
    EXPECT_EQ(eval("self canuseturret(level.gun)", of(&a)), script::Value(1));
    // useturret returns 1 and points a.usedTurret at the gun. getturret stays undefined because
    // the turret's owner is not a yet.
    EXPECT_EQ(eval("self useturret(level.gun)", of(&a)), script::Value(1));
    EXPECT_EQ(a.usedTurret, named("gun").object);
    EXPECT_TRUE(eval("self getturret()", of(&a)).isUndefined());  // pointed at, not owned
    TurretState& t = turret("gun");
    // The owner is set by hand to mark a as the gunner.
    t.inUse = true;
    t.owner = a.object;
    EXPECT_EQ(eval("self canuseturret(level.gun)", of(&a)), script::Value(1));
    EXPECT_EQ(eval("self getturret()", of(&a)), gun);
    // Once a owns the turret, b can neither use it nor take it; useturret returns 0 and leaves
    // b.usedTurret null.
    EXPECT_EQ(eval("self canuseturret(level.gun)", of(&b)), script::Value(0));
    EXPECT_EQ(eval("self useturret(level.gun)", of(&b)), script::Value(0));
    EXPECT_EQ(b.usedTurret, nullptr);
    // The recorder is installed just before stopuseturret, so it sees only the notifies from that
    // call.
    const auto notes = recordNotifies(named("gun"));
    run("self stopuseturret();", of(&a));
    EXPECT_FALSE(t.inUse);
    EXPECT_EQ(t.owner, nullptr);
    EXPECT_EQ(a.usedTurret, nullptr);
    // The deactivate notify comes before the owner change.
    EXPECT_EQ(*notes, (std::vector<std::string>{"turret_deactivate", "turretownerchange"}));
}

TEST_F(TurretBuiltinsTest, CursorHints) {
    game::Entity& use = named("use");
    game::Entity& model = *spawn("script_model");
    struct Case {
        game::Entity* self;
        const char* text;
        const char* error;
        int32_t value;
    };
    // Hint names match in any case, so "Hint_Friendly" gives 4. HINT_INHERIT is accepted on the
    // trigger_use, giving -1, but rejected on a script_model. The error text begins with the
    // rejected name, and an empty name leaves that part blank.
    const std::vector<Case> cases = {
        {&model, "hint_activate", "(no error)", 2},
        {&model, "HINT_NONE", "(no error)", 1},
        {&model, "Hint_Friendly", "(no error)", 4},
        {&use, "HINT_INHERIT", "(no error)", -1},
        {&model, "HINT_INHERIT", "HINT_INHERIT is not a valid hint type. See above for list of valid hint types", -9},
        {&model, "", " is not a valid hint type. See above for list of valid hint types", -9},
    };
    for (const Case& c : cases) {
        // Seeding -9 shows whether a call wrote the field; failing calls leave it at -9.
        c.self->object->set("$cursorhint", -9);
        EXPECT_EQ(errorOf(std::string("self setcursorhint(\"") + c.text + "\");", of(c.self)), c.error) << c.text;
        EXPECT_EQ(c.self->object->get("$cursorhint"), script::Value(c.value)) << c.text;
    }
}

TEST_F(TurretBuiltinsTest, HintStringsShareSlotsUpToThirtyTwo) {
    game::Entity& use = named("use");
    const script::Value self = of(&use);
    // The first distinct text takes slot 0.
    EXPECT_EQ(errorOf("self sethintstring(&\"HINT_A\");", self), "(no error)");
    EXPECT_EQ(use.object->get("$hintstring"), script::Value(0));
    // HINT_1 to HINT_31 fill slots 1 to 31, so 32 slots are used in all.
    for (int i = 1; i < 32; ++i) run("self sethintstring(&\"HINT_" + std::to_string(i) + "\");", self);
    EXPECT_EQ(use.object->get("$hintstring"), script::Value(31));
    // A text already in the table reuses its slot, even when the table is full.
    EXPECT_EQ(errorOf("self sethintstring(&\"HINT_A\");", self), "(no error)");
    EXPECT_EQ(use.object->get("$hintstring"), script::Value(0));
    // A 33rd distinct text is refused and leaves the field at its last slot, 0.
    EXPECT_EQ(errorOf("self sethintstring(&\"HINT_NEW\");", self),
              "Too many different hintstring values. Max allowed is 32 different strings");
    EXPECT_EQ(use.object->get("$hintstring"), script::Value(0));
    // An empty string clears the field rather than taking a slot.
    EXPECT_EQ(errorOf("self sethintstring(\"\");", self), "(no error)");
    EXPECT_TRUE(use.object->get("$hintstring").isUndefined());

    // The table comes back from the level object, as after a load.
    const auto kept = world->weapons.hintStrings.texts;
    // The table is wiped and then rebuilt from the level object; the rebuilt texts must match the
    // ones kept before the wipe.
    world->weapons.hintStrings = {};
    game::hintStringsFromLevel(*world);
    EXPECT_EQ(world->weapons.hintStrings.texts, kept);
}

TEST_F(TurretBuiltinsTest, HintStringErrors) {
    game::Entity& model = *spawn("script_model");
    game::Entity& use = named("use");
    // The entity-type message ends with a newline, unlike the other two messages.
    expectErrors({
        {"self sethintstring(&\"HINT_A\");", of(&model),
         "The setHintString command only works on trigger_use entities and actors.\n"},
        {"self sethintstring(&\"HINT_A\");", script::Value(1), "not an entity"},
        {"self sethintstring();", of(&use), "parameter 1 does not exist"},
    });
    // None of the failing calls put a text into slot 0.
    EXPECT_EQ(world->weapons.hintStrings.texts[0], "");
}

TEST_F(TurretBuiltinsTest, SpawnTurretKeepsTheEntityOnAnError) {
    const size_t before = world->entities.size();
    // A successful spawnturret appends an entity that has a turret record at the given origin.
    EXPECT_EQ(errorOf("level.r = spawnturret(\"misc_turret\", (1, 2, 3), \"mg42\");"), "(no error)");
    const game::Entity& made = *world->entities.back();
    ASSERT_TRUE(made.turret);
    EXPECT_EQ(made.object->get("origin"), script::Value(game::Vec3{1, 2, 3}));
    // An unknown weapon raises an error, but the entity it spawned stays: the count is up by two,
    // and the last entity has no turret record.
    EXPECT_EQ(errorOf("spawnturret(\"misc_turret\", 5, \"nosuch\");"), "Couldn't find weapon [nosuch]");
    EXPECT_EQ(world->entities.size(), before + 2);
    EXPECT_FALSE(world->entities.back()->turret);
}

}  // namespace
}  // namespace tlm::test
