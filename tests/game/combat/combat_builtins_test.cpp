/*
 * Exercises the combat, sight, stance, tag and world-effect script built-ins against a small world
 * that the fixture builds fresh for each test. SetUp writes the map, a tagged model and weapon
 * files into the test folder, loads them, spawns the entities and puts them in level fields so
 * scripts can name them. Most checks go through outcome, which evaluates an expression with a
 * chosen self and turns either its value or the raised error into one string. call reaches a
 * built-in directly when an argument, such as an animation reference, has no script literal. A
 * typical test sets world or entity state, runs a script, then reads back world, entity-object or
 * outbox fields.
 */
#include "../world/general_script.hpp"

#include "game/anim/animstate.hpp"
#include "game/combat/combat_builtins.hpp"
#include "game/world/object_keys.hpp"
#include "support/model_files.hpp"
#include "support/weapon_writer.hpp"
#include "support/xanim_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace combat_builtins_test {

// Material flags for the wall; the wall hit in the bullet trace test expects this material to
// report the surface type "concrete".
constexpr uint32_t kConcrete = 5u << 20;

// A concrete wall across x 100..116 (y -64..64, z 0..128); the player at the origin; a model
// with "tag_weapon_right" 10 ahead and 50 up; weapon files; an actor, a damage trigger and a
// sound blend entity.
class CombatBuiltinsTest : public tlm::test::GeneralScriptTest {
protected:
    // The wall face at x 100 lies 100 ahead of the player. The soldier sits off to the side at
    // (-50, -200, 0) and the actor at (-300, 300, 0) facing yaw 90, so neither stands on the line
    // from the player to the wall.
    void SetUp() override {
        tlm::test::MapBuilder map;
        map.box({100, -64, 0}, {116, 64, 128}, map.material("test/concrete", 1, kConcrete));
        // The tag is written in mixed case while scripts ask for "TAG_WEAPON_RIGHT" and
        // "tag_weapon_right", so the tag checks rely on a lookup that ignores case. With the
        // soldier at yaw 0 the offset (10, 0, 50) lands at (-40, -200, 50).
        tlm::test::addTestModel(folder, "soldier", {{"tag_origin"}, {"Tag_Weapon_Right", 0, {10, 0, 50}}});
        weaponFiles("weapons/sp/");
        load(map, {{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
        // The magic bullet test counts the player's health down from 100: a 40-damage hit leaves
        // 60.
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
        soldier = spawn("script_model", {{"model", Value("xmodel/soldier")},
                                         {"origin", Value(Vec3{-50, -200, 0})},
                                         {"angles", Value(Vec3{0, 0, 0})}});
        // Facing yaw 90 turns the tag offset (10, 0, 50) into (0, 10, 50), which puts the right
        // hand used by the drop weapon test at (-300, 310, 50).
        actor = spawn("actor", {{"model", Value("xmodel/soldier")},
                                {"origin", Value(Vec3{-300, 300, 0})},
                                {"angles", Value(Vec3{0, 90, 0})},
                                {"health", Value(100)},
                                {"maxhealth", Value(100)}});
        actor->isActor = true;
        trigger = spawn("trigger_damage");
        blend = spawn("sound_blend");
        // These level fields let script text say level.player, level.soldier and level.actor.
        world->vm.level->set("player", playerValue());
        world->vm.level->set("soldier", of(soldier));
        world->vm.level->set("actor", of(actor));
        world->syncEntityClips();
    }

    // The rifle has no "weaponType", which the magic bullet test counts as a bullet weapon. Its
    // equal dropAmmoMin and dropAmmoMax make a dropped rifle's "$ammoStock" exactly 12, and
    // clipSize 0 gives "$ammoClip" 0. The pistol has no worldModel, so a dropped pistol has no
    // "model". "odd" spells its type "Bullet", and magicbullet refuses it.
    void weaponFiles(const std::string& dir) {
        using tlm::test::weaponFile;
        folder.add(dir + "rifle", weaponFile({{"worldModel", "xmodel/rifle_w"}, {"damage", "40"}, {"clipSize", "0"},
                                              {"maxDamageRange", "10000"}, {"minDamageRange", "20000"},
                                              {"dropAmmoMin", "12"}, {"dropAmmoMax", "12"}}));
        folder.add(dir + "pistol", weaponFile({{"weaponType", "bullet"}, {"damage", "20"},
                                               {"maxDamageRange", "10000"}, {"minDamageRange", "20000"}}));
        folder.add(dir + "bazooka", weaponFile({{"weaponType", "projectile"}}));
        folder.add(dir + "odd", weaponFile({{"weaponType", "Bullet"}}));
    }

    // The value of the expression as text ("= <value>"), or the message of the error it raised.
    std::string outcome(const std::string& expr, Value self = {}) {
        // Evaluates first and reads the error afterwards, so the error line belongs to this
        // expression; "(no error)" marks a clean run, and the value's text then follows "= ".
        const Value v = eval(expr, std::move(self));
        const std::string line = lastError();
        if (line == "(no error)") return "= " + v.toString();
        const std::string mark = "(main): ";
        const size_t at = line.find(mark);
        // Keeps only the text after "(main): ", so a line ending "(main): unknown weapon ghost"
        // becomes "unknown weapon ghost"; a line without that mark is returned whole.
        return at == std::string::npos ? line : line.substr(at + mark.size());
    }

    // Calls the built-in directly with values that scripts cannot write as literals.
    Value call(const char* name, Value self, std::vector<Value> args) {
        // Each call gets its own thread, and the context points into args, which lives until the
        // built-in returns.
        tlm::script::Thread thread;
        tlm::script::CallContext c{world->vm, thread, std::move(self), args.data(), args.size()};
        return world->vm.builtin(name)(c);
    }

    // Builds the message that the player-only built-ins raise for a non-player self, such as
    // "entity 5 is not a player" for entity number 5; with no self at all the number shown is -1.
    std::string notPlayer(const Entity* e) const { return "entity " + std::to_string(e->number) + " is not a player"; }

    // Set once in SetUp from spawn; the tests reach each entity's object through these.
    Entity* soldier = nullptr;
    Entity* actor = nullptr;
    Entity* trigger = nullptr;
    Entity* blend = nullptr;
};

// Chooses the value a table row passes as self; Level passes the level object itself rather than
// an entity.
enum class Self { None, Player, Model, Actor, Level, Trigger, Blend };

// Table-driven: each row names an expression, a self it works with, a self it should refuse or
// tolerate, and optionally a variant with a bad argument; the loop checks all three outcomes.
TEST_F(CombatBuiltinsTest, EachBuiltinAnswersAGoodCallABadSelfAndABadArgument) {
    // Maps a row's Self to the value passed as self; the return after the switch covers only
    // values outside the listed enumerators.
    const auto selfValue = [&](Self s) -> Value {
        switch (s) {
            case Self::None: return Value();
            case Self::Player: return playerValue();
            case Self::Model: return of(soldier);
            case Self::Actor: return of(actor);
            case Self::Level: return Value(world->vm.level);
            case Self::Trigger: return of(trigger);
            case Self::Blend: return of(blend);
        }
        return Value();
    };
    const std::string modelNotPlayer = notPlayer(soldier);
    const std::string missingTag = "tag 'Tag_Nope' does not exist in model 'xmodel/soldier' (or any attached submodels)";
    // Outcomes use outcome's format: "= value" on success, otherwise the bare error text. Several
    // bad-self outcomes are plain values, because those built-ins ignore or tolerate self.
    struct Row {
        const char* expr;
        Self good;
        std::string goodOutcome;
        Self bad;
        std::string badSelfOutcome;
        const char* badArgument;  // run with the good self; null when the built-in reads none
        std::string badArgumentOutcome;
    };
    // Some expected values worked through: the model's tag (-40, -200, 50) is its origin (-50,
    // -200, 0) plus (10, 0, 50). The player's eye is 60 above its origin. localtoworldcoords((10,
    // 0, 0)) at yaw 0 gives (-40, -200, 0), and a non-vector argument adds nothing. setcontents
    // answers the contents held before the call. bulletspread with no spread returns the start
    // plus 8192 along the direction. physicstrace returns the end of a clear line.
    const std::vector<Row> rows = {
        {"self gettagorigin(\"TAG_WEAPON_RIGHT\")", Self::Model, "= (-40, -200, 50)", Self::None,
         "gettagorigin on a non-entity", "self gettagorigin(\"Tag_Nope\")", missingTag},
        {"self gettagangles(\"tag_weapon_right\")", Self::Model, "= (-0, 0, 0)", Self::None,
         "gettagangles on a non-entity", "self gettagangles(\"Tag_Nope\")", missingTag},
        {"self geteye()", Self::Player, "= (0, 0, 60)", Self::Model,
         "getEye must be called on an AI or player, not on a 'script_model'", nullptr, ""},
        {"self cansee(level.soldier)", Self::Player, "= 1", Self::None, "= 0", "self cansee(5)", "= 0"},
        {"self dodamage(1)", Self::Actor, "= undefined", Self::None, "= undefined", "self dodamage(\"x\")",
         "type string is not an int"},
        {"self setaimanims()", Self::Model, "= undefined", Self::None, "type undefined is not an object", nullptr, ""},
        {"self aimatpos((1, 2, 3))", Self::Model, "= 0.2", Self::None, "= 0.2", "self aimatpos(5)", "= 0.2"},
        {"self isstanceallowed(\"stand\")", Self::Level, "= 1", Self::None, "type undefined is not an object", nullptr,
         ""},
        {"self allowedstances(\"stand\")", Self::Level, "= undefined", Self::None, "type undefined is not an object",
         nullptr, ""},
        {"self localtoworldcoords((10, 0, 0))", Self::Model, "= (-40, -200, 0)", Self::Level,
         "type undefined is not a vector", "self localtoworldcoords(5)", "= (-50, -200, 0)"},
        {"getmovedelta(5)", Self::None, "= (0, 0, 0)", Self::Player, "= (0, 0, 0)", nullptr, ""},
        {"self allowstand(1)", Self::Player, "= undefined", Self::Model, modelNotPlayer, nullptr, ""},
        {"self allowcrouch(1)", Self::Player, "= undefined", Self::None, "entity -1 is not a player", nullptr, ""},
        {"self allowprone(1)", Self::Player, "= undefined", Self::Model, modelNotPlayer, nullptr, ""},
        {"self allowleanleft(1)", Self::Player, "= undefined", Self::Model, modelNotPlayer, nullptr, ""},
        {"self allowleanright(1)", Self::Player, "= undefined", Self::Actor, notPlayer(actor), nullptr, ""},
        {"self getstance()", Self::Player, "= stand", Self::Model, modelNotPlayer, nullptr, ""},
        {"magicbullet(\"rifle\", (0, 300, 10), (50, 300, 10))", Self::None, "= undefined", Self::Model, "= undefined",
         "magicbullet(\"ghost\", (0, 0, 0), (1, 0, 0))", "unknown weapon ghost"},
        {"self setcontents(0)", Self::Model, "= 8320", Self::None, "setcontents: not an entity",
         "self setcontents(\"x\")", "type string is not an int"},
        {"setsunlight(1, 0.5, 0.25)", Self::None, "= undefined", Self::Model, "= undefined", "setsunlight(1, \"x\", 2)",
         "type string is not a float"},
        {"resetsunlight()", Self::None, "= undefined", Self::Model, "= undefined", nullptr, ""},
        {"self setsoundblend(\"a\", \"b\", 0.5)", Self::Blend, "= undefined", Self::Model, "Entity is not a sound_blend",
         "self setsoundblend(\"a\", \"b\", 1.5)", "Lerp must be between 0.0f and 1.0f"},
        {"self isfiring()", Self::Player, "= 0", Self::Model, modelNotPlayer, nullptr, ""},
        {"self ismeleeing()", Self::Player, "= 0", Self::Model, modelNotPlayer, nullptr, ""},
        {"self isthrowinggrenade()", Self::Player, "= 0", Self::Model, modelNotPlayer, nullptr, ""},
        {"bulletspread((0, 0, 0), (1, 0, 0), 0)", Self::None, "= (8192, 0, 0)", Self::Model, "= (8192, 0, 0)",
         "bulletspread((0, 0, 0), 5, 1)", "type int is not a vector"},
        {"self dontinterpolate()", Self::Player, "= undefined", Self::None, "= undefined", nullptr, ""},
        {"earthquake(0.5, 1, (0, 0, 0), 500)", Self::None, "= undefined", Self::Model, "= undefined",
         "earthquake(0, 1, (0, 0, 0), 500)", "Scale must be greater than 0"},
        {"self viewkick(30, (0, 0, 0))", Self::Player, "= undefined", Self::Model, "not a player",
         "self viewkick(-1, (0, 0, 0))", "viewkick: damage -1 < 0"},
        {"self setlookattext(\"a\", \"b\")", Self::Model, "= undefined", Self::None, "setlookattext on a non-entity",
         nullptr, ""},
        {"bullettrace((0, 300, 10), (50, 300, 10), 1, undefined)", Self::None, "= <array>", Self::Model, "= <array>",
         "bullettrace(1, (0, 0, 0), 0, undefined)", "type int is not a vector"},
        {"getfxvisibility((0, 0, 0), (1, 0, 0))", Self::None, "= 1", Self::Model, "= 1",
         "getfxvisibility((0, 0, 0), \"x\")", "type string is not a vector"},
        {"bullettracepassed((0, 0, 10), (200, 0, 10), 0, level.player)", Self::None, "= 0", Self::Model, "= 0",
         "bullettracepassed((0, 0, 0), 1.5, 0, undefined)", "type float is not a vector"},
        {"sighttracepassed((0, 300, 10), (50, 300, 10), 1, undefined)", Self::None, "= 1", Self::Model, "= 1",
         "sighttracepassed(undefined, (0, 0, 0), 0, undefined)", "type undefined is not a vector"},
        {"physicstrace((0, 300, 10), (50, 300, 10))", Self::None, "= (50, 300, 10)", Self::Model, "= (50, 300, 10)",
         "physicstrace((0, 0, 0))", "type undefined is not a vector"},
        {"self dropweapon(\"none\", \"left\")", Self::Actor, "= undefined", Self::None, "not an entity",
         "self dropweapon(\"ghost\", \"left\")", "= undefined"},
        {"self setstablemissile(1)", Self::Player, "= undefined", Self::Model, "Type should be a sentient or a vehicle",
         nullptr, ""},
        {"self enablegrenadetouchdamage()", Self::Trigger, "= undefined", Self::Model,
         "Currently on supported on damage triggers", nullptr, ""},
        {"self setnormalhealth(1)", Self::Actor, "= undefined", Self::None, "= undefined",
         "self setnormalhealth(\"x\")", "type string is not a float"},
        {"self getnormalhealth()", Self::Actor, "= 1", Self::None, "= 0", nullptr, ""},
        {"bullettracer(1)", Self::None, "= undefined", Self::Model, "= undefined", nullptr, ""},
        {"enablehealthshield(1)", Self::None, "= undefined", Self::Model, "= undefined", nullptr, ""},
    };
    // The streamed expression or argument text identifies the row when a check fails.
    for (const Row& r : rows) {
        EXPECT_EQ(outcome(r.expr, selfValue(r.good)), r.goodOutcome) << r.expr;
        EXPECT_EQ(outcome(r.expr, selfValue(r.bad)), r.badSelfOutcome) << r.expr;
        // The bad argument always runs with the good self, so it differs from the passing call
        // only in its argument.
        if (r.badArgument) EXPECT_EQ(outcome(r.badArgument, selfValue(r.good)), r.badArgumentOutcome) << r.badArgument;
    }
    // The setting built-ins with a wrong count of arguments.
    EXPECT_EQ(outcome("setsunlight(1, 2)"), "setsunlight: usage");
    // Two and four arguments both fail, so setsunlight takes exactly three.
    EXPECT_EQ(outcome("setsunlight(1, 2, 3, 4)"), "setsunlight: usage");
    // With no self, the sound blend built-in fails with this message instead of the "Entity is not
    // a sound_blend" given for a model self.
    EXPECT_EQ(outcome("self setsoundblend(\"a\", \"b\", 0.5)"), "setsoundblend: not an entity");
    EXPECT_EQ(outcome("magicbullet(\"bazooka\", (0, 0, 0), (1, 0, 0))"),
              "MagicBullet only handle weapons of type bullet currently.");
    // "odd" declares "Bullet" in a different case and is still refused, so the type check is
    // case-sensitive even though weapon names are not.
    EXPECT_EQ(outcome("magicbullet(\"odd\", (0, 0, 0), (1, 0, 0))"),
              "MagicBullet only handle weapons of type bullet currently.");
}

// The result is a script array whose key order is checked; the "entity" key appears only when an
// entity stopped the trace.
TEST_F(CombatBuiltinsTest, BulletTraceGivesItsKeysInOrderAndNamesTheEntityOnlyWhenItHitsOne) {
    // Lists the keys in their stored order, so comparing vectors checks the order as well.
    const auto keysOf = [](const Value& v) {
        std::vector<std::string> out;
        for (const auto& [key, value] : v.get<tlm::script::ArrayPtr>()->entries) out.push_back(key.text);
        return out;
    };
    // Looks a key up by string and gives undefined when it is absent, so a missing key fails the
    // value checks instead of crashing.
    const auto at = [](const Value& v, const char* key) {
        const Value* found = v.get<tlm::script::ArrayPtr>()->get(tlm::script::ArrayKey::ofString(key));
        return found ? *found : Value();
    };

    // Nothing on the way: the end, the direction of the trace, no surface and no entity.
    const Value miss = eval("bullettrace((0, 300, 10), (0, 400, 10), 1, undefined)");
    EXPECT_EQ(keysOf(miss), (std::vector<std::string>{"fraction", "position", "normal", "surfacetype"}));
    EXPECT_EQ(at(miss, "fraction").asFloat(), 1.0f);
    EXPECT_EQ(at(miss, "position").asVector(), (Vec3{0, 400, 10}));
    // With nothing hit, the normal is the unit direction of the trace: the step (0, 100, 0)
    // becomes (0, 1, 0).
    EXPECT_EQ(at(miss, "normal").asVector(), (Vec3{0, 1, 0}));
    EXPECT_EQ(at(miss, "surfacetype").toString(), "none");

    // The wall, with the player skipped.
    const Value wall = eval("bullettrace((0, 0, 10), (200, 0, 10), 1, level.player)");
    EXPECT_EQ(keysOf(wall), (std::vector<std::string>{"fraction", "position", "normal", "surfacetype"}));
    // The wall face at x 100 lies halfway along the 200-unit trace, so the fraction is 0.5.
    EXPECT_NEAR(at(wall, "fraction").asFloat(), 0.5f, 0.001f);
    EXPECT_NEAR(at(wall, "position").asVector()[0], 100.0f, 0.2f);
    // The normal points back toward the start, out of the wall face.
    EXPECT_EQ(at(wall, "normal").asVector(), (Vec3{-1, 0, 0}));
    EXPECT_EQ(at(wall, "surfacetype").toString(), "concrete");

    // The player's body counts only with the characters flag.
    const Value body = eval("bullettrace((-100, 0, 30), (50, 0, 30), 1, undefined)");
    // "entity" comes after the four fixed keys.
    EXPECT_EQ(keysOf(body), (std::vector<std::string>{"fraction", "position", "normal", "surfacetype", "entity"}));
    EXPECT_TRUE(at(body, "entity") == playerValue());
    // The body is hit near x -15, so it reaches 15 units from the player's origin toward the
    // start.
    EXPECT_NEAR(at(body, "position").asVector()[0], -15.0f, 0.2f);
    const Value noBody = eval("bullettrace((-100, 0, 30), (50, 0, 30), 0, undefined)");
    // Flag 0 leaves bodies out: the same line runs its full length and no "entity" key is added.
    EXPECT_EQ(at(noBody, "fraction").asFloat(), 1.0f);
    EXPECT_EQ(keysOf(noBody).size(), 4u);
}

TEST_F(CombatBuiltinsTest, SightTracesStopAtWallsBodiesAndThickSmoke) {
    // Same line as the body trace: flag 0 ignores the player, flag 1 is stopped by the body, and
    // skipping the player opens the line again.
    EXPECT_EQ(outcome("sighttracepassed((-100, 0, 30), (50, 0, 30), 0, undefined)"), "= 1");
    EXPECT_EQ(outcome("sighttracepassed((-100, 0, 30), (50, 0, 30), 1, undefined)"), "= 0");
    EXPECT_EQ(outcome("sighttracepassed((-100, 0, 30), (50, 0, 30), 1, level.player)"), "= 1");
    // The wall blocks sight even with the player skipped.
    EXPECT_EQ(outcome("sighttracepassed((0, 0, 30), (200, 0, 30), 0, level.player)"), "= 0");
    // The shot ends at x 90, short of the wall face at 100, so it passes.
    EXPECT_EQ(outcome("bullettracepassed((0, 0, 30), (90, 0, 30), 1, level.player)"), "= 1");

    // A smoke sphere on the line lets through its visibility; below 0.2 the sight is lost.
    const std::string across = "sighttracepassed((0, 300, 60), (0, 500, 60), 0, undefined)";
    // One sphere centred on the line at (0, 400, 60) with radius 100 lets through 0.2. The limit
    // is inclusive: 0.2 still passes and 0.19 does not.
    world->combat.fxSightBlockers = {{{0, 400, 60}, 100.0f, 0.2f}};
    EXPECT_EQ(outcome(across), "= 1");
    // For the same line, getfxvisibility reports the smoke's 0.2.
    EXPECT_EQ(outcome("getfxvisibility((0, 300, 60), (0, 500, 60))"), "= 0.2");
    world->combat.fxSightBlockers = {{{0, 400, 60}, 100.0f, 0.19f}};
    EXPECT_EQ(outcome(across), "= 0");
    // The shot test does not look at smoke.
    EXPECT_EQ(outcome("bullettracepassed((0, 300, 60), (0, 500, 60), 0, undefined)"), "= 1");

    // Only the leading digit is compared: the stop has an x that begins with 9, before the wall
    // face at 100, and the exact gap is not checked.
    EXPECT_EQ(outcome("physicstrace((0, 0, 60), (200, 0, 60))").substr(0, 4), "= (9");
    // Eye to eye: the soldier behind the wall is out of sight.
    soldier->object->set("origin", Vec3{200, 0, 0});
    // The soldier now stands at x 200, with the wall spanning x 100..116 between it and the
    // player.
    EXPECT_EQ(outcome("self cansee(level.soldier)", playerValue()), "= 0");
}

// Fixed format: coordinates rounded to whole numbers (1.4 becomes 1, -2.6 becomes -3), flags as 1
// or 0, the fraction with three decimals, the result as 1 or 0 after "->", and a closing newline.
TEST_F(CombatBuiltinsTest, TheSightTraceLogLineHasAFixedFormat) {
    SightTraceReport r;
    r.levelTime = 1250;
    r.self = 7;
    r.start = {1.4f, -2.6f, 3};
    r.end = {100, 0, 60};
    r.characters = true;
    r.skipped = -1;
    r.blocked = true;
    r.fraction = 0.25f;
    r.hitEntity = 12;
    r.result = false;
    // The level time leads in brackets, and skipped and hitEntity are written as "ignore" and
    // "hit".
    EXPECT_EQ(sightTraceLogLine(r),
              "[sighttrace 1250] self 7 (1 -3 3) -> (100 0 60) chars 1 ignore -1 blocked 1 fraction 0.250 hit 12 -> 0\n");
}

TEST_F(CombatBuiltinsTest, StanceBitsFollowTheAllowBuiltins) {
    const Value player = playerValue();
    // The flags start with an unrelated bit 0x1, which every call must keep.
    uint32_t& flags = world->localInput.playerMoveFlags;
    flags = 0x1;
    run("self allowprone(0);", player);
    EXPECT_EQ(flags, 0x1u | kMoveFlagNoProne);
    run("self allowprone(1);", player);
    EXPECT_EQ(flags, 0x1u);
    // No argument counts as 0, so prone is refused.
    run("self allowprone();", player);
    EXPECT_EQ(flags, 0x1u | kMoveFlagNoProne);
    // The string "1" also refuses prone, even straight after allowprone(1) allowed it.
    run("self allowprone(1); self allowprone(\"1\");", player);
    EXPECT_EQ(flags, 0x1u | kMoveFlagNoProne);
    run("self allowprone(0.5);", player);  // 0 as an integer
    EXPECT_EQ(flags, 0x1u | kMoveFlagNoProne);
    run("self allowstand(0); self allowcrouch(0); self allowleanleft(0); self allowleanright(0); self allowprone(2.5);",
        player);
    // Each of the four other allow built-ins given 0 adds one bit (0x400000, 0x800000, 0x2000000,
    // 0x4000000). allowprone(2.5) truncates to 2, which is nonzero, so prone is allowed and
    // kMoveFlagNoProne is gone.
    EXPECT_EQ(flags, 0x1u | 0x400000u | 0x800000u | 0x2000000u | 0x4000000u);

    // Stance values 0, 1 and 2 have names, and 5 falls back to "stand".
    const std::vector<std::pair<int32_t, const char*>> stances = {{0, "stand"}, {1, "crouch"}, {2, "prone"}, {5, "stand"}};
    for (const auto& [number, name] : stances) {
        world->localInput.inputStance = static_cast<Stance>(number);
        EXPECT_EQ(outcome("self getstance()", player), std::string("= ") + name) << number;
    }
}

// allowedstances writes its arguments into the level field "$allowedstances" as text, each
// followed by a space, and isstanceallowed looks the name up in that text.
TEST_F(CombatBuiltinsTest, AllowedStancesAreTextThatStancesAreLookedUpIn) {
    const Value level(world->vm.level);
    EXPECT_EQ(outcome("self isstanceallowed(\"prone\")", level), "= 1");  // nothing allowed yet: all are
    run("self allowedstances(\"crouch\");", level);
    EXPECT_EQ(outcome("self isstanceallowed(\"stand\")", level), "= 0");
    EXPECT_EQ(outcome("self isstanceallowed(\"crouch\")", level), "= 1");
    run("self allowedstances(\"stand\", undefined, 3);", level);
    // undefined is written as the word "undefined" and the number 3 as "3".
    EXPECT_EQ(world->vm.level->get("$allowedstances").toString(), "stand undefined 3 ");
    run("self allowedstances();", level);
    // With no arguments the text is empty but present, so stand is now refused.
    EXPECT_EQ(world->vm.level->get("$allowedstances").toString(), "");
    EXPECT_EQ(outcome("self isstanceallowed(\"stand\")", level), "= 0");
    // An empty name is found in any text, even in an empty one, so it counts as allowed.
    EXPECT_EQ(outcome("self isstanceallowed(\"\")", level), "= 1");
}

TEST_F(CombatBuiltinsTest, PlayerStateAnswersByWeaponState) {
    const Value player = playerValue();
    // Sets the player's weapon state and joins the three answers in the order firing, meleeing,
    // throwing a grenade.
    const auto answers = [&](int32_t state) {
        world->localInput.weaponState = state;
        return outcome("self isfiring()", player) + outcome("self ismeleeing()", player) +
               outcome("self isthrowinggrenade()", player);
    };
    // Only sampled states are checked: 3 and 4 count as firing, 10 and 11 as firing and meleeing,
    // 12 and 16 as throwing a grenade, and 0, 5 and 17 as none of these.
    EXPECT_EQ(answers(0), "= 0= 0= 0");
    EXPECT_EQ(answers(3), "= 1= 0= 0");
    EXPECT_EQ(answers(4), "= 1= 0= 0");
    EXPECT_EQ(answers(5), "= 0= 0= 0");
    EXPECT_EQ(answers(10), "= 1= 1= 0");
    EXPECT_EQ(answers(11), "= 1= 1= 0");
    EXPECT_EQ(answers(12), "= 0= 0= 1");
    EXPECT_EQ(answers(16), "= 0= 0= 1");
    EXPECT_EQ(answers(17), "= 0= 0= 0");

    // With a non-player self, the player's no-interpolate flag in the outbox stays clear.
    run("self dontinterpolate();", of(soldier));
    EXPECT_FALSE(world->outbox.playerNoInterpolate);
    run("self dontinterpolate();", player);
    EXPECT_TRUE(world->outbox.playerNoInterpolate);
}

TEST_F(CombatBuiltinsTest, SwitchesOnEntitiesAndTheWorld) {
    // The contents before the call: derived by class until set, then the set value.
    EXPECT_EQ(outcome("self setcontents(5)", of(soldier)), "= 8320");
    // entityContents reports the value just set.
    EXPECT_EQ(world->entityContents(*soldier), 5u);
    // The answer is now 5, the value set earlier, not the class-derived one.
    EXPECT_EQ(outcome("self setcontents(0)", of(soldier)), "= 5");
    EXPECT_EQ(outcome("self setcontents(1)", playerValue()), "= 33554432");
    // 2.9 truncates to 2.
    EXPECT_EQ(outcome("self setcontents(2.9)", of(actor)), "= 16384");
    EXPECT_EQ(world->entityContents(*actor), 2u);

    // The sun light is stored as given, 2 included, and the override is switched on.
    run("setsunlight(1, 0.5, 2);");
    EXPECT_TRUE(world->fog.sunLightOverride);
    EXPECT_EQ(world->fog.sunLight, (Vec3{1, 0.5f, 2}));
    // The extra argument is ignored; resetting switches the override off but leaves the stored
    // light as it was.
    run("resetsunlight(7);");
    EXPECT_FALSE(world->fog.sunLightOverride);
    EXPECT_EQ(world->fog.sunLight, (Vec3{1, 0.5f, 2}));

    // Both ends of the range, 0 and 1, are accepted.
    for (const char* lerp : {"0", "1"}) {
        EXPECT_EQ(outcome(std::string("self setsoundblend(\"wind\", 3, ") + lerp + ")", of(blend)), "= undefined");
    }
    // The last call's values are kept, and the second sound, the number 3, reads back as "3".
    EXPECT_EQ(blend->object->get("$soundblend1").toString(), "wind");
    EXPECT_EQ(blend->object->get("$soundblend2").toString(), "3");
    EXPECT_TRUE(blend->object->get("$soundblend").is<float>());
    // An out-of-range lerp fails before anything is written, so the names from the earlier call
    // remain.
    EXPECT_EQ(outcome("self setsoundblend(\"x\", \"y\", -0.01)", of(blend)), "Lerp must be between 0.0f and 1.0f");
    EXPECT_EQ(blend->object->get("$soundblend1").toString(), "wind");

    // A localized string stores its reference name; with no second argument "$lookatsub" stays
    // undefined.
    run("self setlookattext(&\"LOOK_NAME\");", of(soldier));
    EXPECT_EQ(soldier->object->get("$lookatname").toString(), "LOOK_NAME");
    EXPECT_TRUE(soldier->object->get("$lookatsub").isUndefined());
    run("self setlookattext(\"Bob\", 4);", of(soldier));
    EXPECT_EQ(soldier->object->get("$lookatname").toString(), "Bob");
    EXPECT_EQ(soldier->object->get("$lookatsub").toString(), "4");

    // The non-numeric "yes" is stored as 1, and 0 as 0.
    run("self setstablemissile(\"yes\");", of(actor));
    EXPECT_EQ(actor->object->get("$stablemissile").toString(), "1");
    run("self setstablemissile(0);", of(actor));
    EXPECT_EQ(actor->object->get("$stablemissile").toString(), "0");
    // The flag lands on the damage trigger's own object.
    run("self enablegrenadetouchdamage();", of(trigger));
    EXPECT_EQ(trigger->object->get("$grenadetouchdamage").toString(), "1");
}

TEST_F(CombatBuiltinsTest, FramesOfTagsAndCoordinates) {
    // At yaw 90 the tag offset (10, 0, 50) becomes (0, 10, 50), which gives (-50, -190, 50).
    soldier->object->set("angles", Vec3{0, 90, 0});
    const Vec3 tag = eval("self gettagorigin(\"tag_weapon_right\")", of(soldier)).asVector();
    EXPECT_NEAR(tag[0], -50.0f, 1e-4f);
    EXPECT_NEAR(tag[1], -190.0f, 1e-4f);
    EXPECT_NEAR(tag[2], 50.0f, 1e-4f);
    // The tag's yaw follows the entity's yaw, and the tag name again matches regardless of case.
    EXPECT_NEAR(eval("self gettagangles(\"TAG_WEAPON_RIGHT\")", of(soldier)).asVector()[1], 90.0f, 1e-3f);

    // Only the yaw turns the offset.
    soldier->object->set("angles", Vec3{45, 90, 30});
    // At yaw 90 the local (10, 5, 2) turns into (-5, 10, 2), added to the origin (-50, -200, 0);
    // pitch 45 and roll 30 change nothing.
    const Vec3 p = eval("self localtoworldcoords((10, 5, 2))", of(soldier)).asVector();
    EXPECT_NEAR(p[0], -55.0f, 1e-4f);
    EXPECT_NEAR(p[1], -190.0f, 1e-4f);
    EXPECT_EQ(p[2], 2.0f);
    soldier->object->set("angles", Value("x"));
    // Angles that are not a vector count as zero, so the offset is added unturned: (-40, -195, 2).
    EXPECT_EQ(outcome("self localtoworldcoords((10, 5, 2))", of(soldier)), "= (-40, -195, 2)");
}

TEST_F(CombatBuiltinsTest, MoveDeltaIsTheRootTranslationBetweenTwoFractions) {
    // Five frames of root translation run over x 0..40 and z 0..8; the expected deltas match a
    // fraction f picking frame f × 4.
    tlm::test::XAnimFile file;
    file.frameCount = 5;
    file.flags = 2;
    file.deltaTrans.keys = {{0, 0, 0}, {10, 0, 0}, {20, 0, 4}, {30, 0, 4}, {40, 0, 8}};
    folder.add("xanim/walk", tlm::test::writeXAnim(file));
    file.flags = 0;
    file.deltaTrans.keys.clear();
    folder.add("xanim/still", tlm::test::writeXAnim(file));
    const Value walk(tlm::script::AnimRef{"walk"});
    // With no fractions, the delta runs from the first frame to the last: (40, 0, 8).
    EXPECT_EQ(call("getmovedelta", {}, {walk}).asVector(), (Vec3{40, 0, 8}));
    // 0.25 picks frame 1 at (10, 0, 0) and 0.5 picks frame 2 at (20, 0, 4), so the delta is (10,
    // 0, 4).
    EXPECT_EQ(call("getmovedelta", {}, {walk, Value(0.25f), Value(0.5f)}).asVector(), (Vec3{10, 0, 4}));
    // A start that is not a number counts as 0, so the delta runs from frame 0 to frame 2.
    EXPECT_EQ(call("getmovedelta", {}, {walk, Value("x"), Value(0.5f)}).asVector(), (Vec3{20, 0, 4}));
    // An animation with no translation keys gives zero, and so does an unknown one.
    EXPECT_EQ(call("getmovedelta", {}, {Value(tlm::script::AnimRef{"still"})}).asVector(), (Vec3{}));
    EXPECT_EQ(call("getmovedelta", {}, {Value(tlm::script::AnimRef{"missing"})}).asVector(), (Vec3{}));
}

TEST_F(CombatBuiltinsTest, AimAtPosWeighsTheAimAnimationsByPitch) {
    folder.add("animtrees/aim.atr", "aim_up aim_straight aim_down shoot_up shoot_straight shoot_down");
    // goals reads node goal weights from this tree by name.
    world->useAnimTree(*soldier, "aim");
    Value self = of(soldier);
    std::vector<Value> anims;
    for (const char* name : {"aim_down", "aim_straight", "aim_up", "shoot_down", "shoot_straight", "shoot_up"})
        anims.push_back(Value(tlm::script::AnimRef{name}));
    // The six animations are passed as down, straight, up for aiming and then for shooting, while
    // goals reads them back as up, straight, down.
    call("setaimanims", self, anims);
    const AnimState& state = *soldier->animState;
    const auto goals = [&] {
        std::vector<float> out;
        for (const char* name : {"aim_up", "aim_straight", "aim_down", "shoot_up", "shoot_straight", "shoot_down"})
            out.push_back(state.nodes[static_cast<size_t>(state.tree->find(name))].goalWeight);
        return out;
    };
    // The eye is 60 above the origin (-50, -200, 0).
    EXPECT_EQ(call("aimatpos", self, {Value(Vec3{50, -200, 200})}).asFloat(), 0.2f);
    // The target is 100 ahead and 140 above the eye at (-50, -200, 60), steeper than 45 degrees,
    // so the up animations get full weight. The yaw stays 0 because the target lies straight along
    // +x. aimatpos answers 0.2 in every call shown.
    EXPECT_EQ(goals(), (std::vector<float>{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(soldier->object->get("angles").asVector(), (Vec3{0, 0, 0}));
    call("aimatpos", self, {Value(Vec3{-50, -100, 60})});
    // The target is at eye height along +y, so the straight animations get full weight and the
    // entity turns to yaw 90.
    EXPECT_EQ(goals(), (std::vector<float>{0, 1, 0, 0, 1, 0}));
    EXPECT_NEAR(soldier->object->get("angles").asVector()[1], 90.0f, 1e-4f);
    // Half-way down; a weight of 0.0005 counts as 0.
    call("aimatpos", self, {Value(Vec3{-150, -200, 60 - 100 * std::tan(22.5f * kDegToRad)})});
    // A target 100 away and 22.5 degrees down lies half of 45 degrees down, so the weight splits
    // evenly between straight and down.
    const std::vector<float> down = goals();
    EXPECT_NEAR(down[1], 0.5f, 1e-5f);
    EXPECT_NEAR(down[2], 0.5f, 1e-5f);
    // A pitch of 0.0005 of 45 degrees up would give the up animations a weight of 0.0005, which
    // comes out as 0.
    const float tiny = 0.0005f * 45.0f * kDegToRad;
    call("aimatpos", self, {Value(Vec3{50, -200, 60 + 100 * std::tan(tiny)})});
    EXPECT_EQ(goals()[0], 0.0f);
    EXPECT_EQ(goals()[3], 0.0f);

    // Undefined fields erase the animations; fields of another kind are passed over.
    call("setaimanims", self, {Value(7)});
    // The non-animation 7 is stored as given in the first field, and the fields not passed are
    // undefined.
    EXPECT_EQ(soldier->object->get("$aim_down").toString(), "7");
    EXPECT_TRUE(soldier->object->get("$shoot_up").isUndefined());
    // aimatpos still answers 0.2 after the animations are gone.
    EXPECT_EQ(call("aimatpos", self, {Value(Vec3{50, -200, 200})}).asFloat(), 0.2f);
}

TEST_F(CombatBuiltinsTest, BulletSpreadTakesTwoDrawsAndTurnsAboutTheShot) {
    // A copy of the generator taken before the call, so its state after two draws can be compared.
    WorldRandom expected = world->combat.random;
    // Zero spread still takes two draws; the direction (0, 10, 0) scaled to 8192 from (1, 2, 3)
    // ends at (1, 8194, 3).
    EXPECT_EQ(eval("bulletspread((1, 2, 3), (1, 12, 3), 0)").asVector(), (Vec3{1, 8194, 3}));
    expected.draw();
    expected.draw();
    EXPECT_EQ(world->combat.random.state, expected.state);

    // Straight up the right axis is +x and the up axis +y.
    const float a = static_cast<float>(expected.draw()) * 360.0f / 32768.0f * kDegToRad;
    // The next two expected draws: the first as an angle over a full turn, the second as a
    // fraction of the spread.
    const float f = static_cast<float>(expected.draw()) / 32768.0f;
    const Vec3 p = eval("bulletspread((0, 0, 0), (0, 0, 50), 45)").asVector();
    // For a spread of 45, the sideways offset 8192 ahead is 8192 × f, placed at angle a in the x-y
    // plane.
    const float t = 8192.0f * f;
    EXPECT_NEAR(p[0], t * std::cos(a), 0.05f);
    EXPECT_NEAR(p[1], t * std::sin(a), 0.05f);
    EXPECT_EQ(p[2], 8192.0f);
}

TEST_F(CombatBuiltinsTest, ViewKickStoresTheScaledAmountThenTheDirection) {
    const Value player = playerValue();
    world->player->object->set("origin", Vec3{10, 0, 0});
    world->player->object->set("maxhealth", 250);
    // Damage 30 scaled by a max health of 250 over 100 gives 75; the direction runs from the
    // source (0, 4, 0) to the player at (10, 0, 0).
    run("self viewkick(30, (0, 4, 0));", player);
    EXPECT_EQ(world->combat.damageFeedbackAmount, 75);
    EXPECT_EQ(world->combat.damageFeedbackDirection, (Vec3{10, -4, 0}));
    world->player->object->set("maxhealth", Value());
    // With no max health the scale is 1, and 30.9 truncates to 30.
    run("self viewkick(30.9, (0, 0, 0));", player);
    EXPECT_EQ(world->combat.damageFeedbackAmount, 30);
    // A source that is no vector fails after the amount is stored.
    EXPECT_EQ(outcome("self viewkick(7, 1)", player), "type int is not a vector");
    // The amount 7 is kept even though the call then fails, and the direction keeps (10, 0, 0)
    // from the previous call.
    EXPECT_EQ(world->combat.damageFeedbackAmount, 7);
    EXPECT_EQ(world->combat.damageFeedbackDirection, (Vec3{10, 0, 0}));
    // Huge products stay in range.
    world->player->object->set("maxhealth", 2147483647);
    // 2147483647 × 2147483647 / 100 is far beyond 32 bits, and the amount is held at 2147483647.
    run("self viewkick(2147483647, (0, 0, 0));", player);
    EXPECT_EQ(world->combat.damageFeedbackAmount, 2147483647);
    EXPECT_EQ(outcome("self viewkick(\"x\", (0, 0, 0))", player), "type string is not an int");
}

TEST_F(CombatBuiltinsTest, EarthquakesAreCheckedListedAndQueued) {
    // 0.0004 seconds is under one millisecond, so the duration counts as 0 and is refused.
    EXPECT_EQ(outcome("earthquake(0.3, 0.0004, (0, 0, 0), 100)"), "duration must be greater than 0");
    EXPECT_EQ(outcome("earthquake(0.3, 1, (0, 0, 0), 0)"), "Radius must be greater than 0");
    EXPECT_EQ(outcome("earthquake(0.3, 1, 5, 100)"), "type int is not a vector");
    EXPECT_EQ(outcome("earthquake(0.3, \"x\", (0, 0, 0), 100)"), "type string is not a float");
    // Refused calls leave both lists empty.
    EXPECT_TRUE(world->combat.earthquakes.empty());
    EXPECT_TRUE(world->outbox.earthquakes.empty());

    world->levelTime = 1000;
    run("earthquake(0.3, 0.5, (1, 2, 3), 400);");
    // Far beyond the 32-bit range of milliseconds: held at its end.
    run("earthquake(1, 10000000, (0, 0, 0), 1);");
    // The 0.5-second quake lasts 500 ms and starts at the level time 1000. 10,000,000 seconds in
    // milliseconds exceeds 2147483647, so that duration is held there.
    ASSERT_EQ(world->combat.earthquakes.size(), 2u);
    const Earthquake& q = world->combat.earthquakes[0];
    EXPECT_EQ(q.scale, 0.3f);
    EXPECT_EQ(q.duration, 500);
    EXPECT_EQ(q.source, (Vec3{1, 2, 3}));
    EXPECT_EQ(q.radius, 400.0f);
    EXPECT_EQ(q.startTime, 1000);
    EXPECT_EQ(world->combat.earthquakes[1].duration, 2147483647);
    ASSERT_EQ(world->outbox.earthquakes.size(), 2u);
    const EarthquakeEvent& e = world->outbox.earthquakes[0];
    EXPECT_EQ(e.source, (Vec3{1, 2, 3}));
    EXPECT_EQ(e.scale, 0.3f);
    EXPECT_EQ(e.duration, 500);
    EXPECT_EQ(e.radius, 400.0f);
    EXPECT_EQ(e.startTime, 1000);

    // Ended earthquakes leave the list when the next one starts.
    world->levelTime = 1500;
    // By time 1500 the first quake (1000 + 500) has ended and is dropped; the long one stays, and
    // the new one joins it.
    run("earthquake(0.1, 1, (0, 0, 0), 10);");
    ASSERT_EQ(world->combat.earthquakes.size(), 2u);
    EXPECT_EQ(world->combat.earthquakes[0].duration, 2147483647);
    EXPECT_EQ(world->combat.earthquakes[1].startTime, 1500);

    // The owner's queue keeps the newest.
    world->outbox.earthquakes.assign(kMaxEarthquakeEvents, EarthquakeEvent{});
    // With the queue already at its limit, the oldest entry goes and the new one is added last:
    // the back holds 0.7 and the front is still a default entry with scale 0.
    run("earthquake(0.7, 1, (0, 0, 0), 10);");
    ASSERT_EQ(world->outbox.earthquakes.size(), kMaxEarthquakeEvents);
    EXPECT_EQ(world->outbox.earthquakes.back().scale, 0.7f);
    EXPECT_EQ(world->outbox.earthquakes.front().scale, 0.0f);
}

TEST_F(CombatBuiltinsTest, DropWeaponThrowsAnItemFromTheHand) {
    // "none", "" and an unknown weapon name spawn nothing and answer undefined.
    const size_t before = world->entities.size();
    EXPECT_EQ(outcome("self dropweapon(\"none\", \"right\")", of(actor)), "= undefined");
    EXPECT_EQ(outcome("self dropweapon(\"\", \"right\")", of(actor)), "= undefined");
    EXPECT_EQ(outcome("self dropweapon(\"ghost\", \"right\")", of(actor)), "= undefined");
    EXPECT_EQ(world->entities.size(), before);
    // The origin is read before anything is spawned.
    blend->object->set("origin", Value());
    // The blend's missing origin fails the call before any item is spawned.
    EXPECT_EQ(outcome("self dropweapon(\"rifle\", \"right\")", of(blend)), "type undefined is not a vector");
    EXPECT_EQ(world->entities.size(), before);

    // An actor's right hand: traced from its middle to the tag, thrown toward it.
    const Value item = eval("self dropweapon(\"RIFLE\", \"Right\", 100)", of(actor));
    // Weapon name and hand both match regardless of case. The classname uses the lowercase name,
    // and the model comes from the file's worldModel.
    ASSERT_TRUE(item.is<tlm::script::ObjectPtr>());
    Entity* e = world->entityOf(item);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->classname, "weapon_rifle");
    const tlm::script::Object& o = *e->object;
    EXPECT_EQ(o.get("model").toString(), "xmodel/rifle_w");
    EXPECT_EQ(o.get("angles").asVector(), (Vec3{0, 90, 0}));
    // The right-hand tag (10, 0, 50), turned by the actor's yaw 90, puts the hand at (-300, 310,
    // 50).
    const Vec3 hand{-300, 310, 50};
    const Vec3 origin = o.get("origin").asVector();
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(origin[i], hand[i], 1e-3f) << i;
    EXPECT_EQ(o.get("$trbase").asVector(), origin);
    const Vec3 delta = o.get("$trdelta").asVector();
    // The throw direction is (0, 10, 16), the hand minus a point 34 above the origin. Its length
    // is about 18.87, and the speed 100 scales the unit vector.
    const Vec3 d{0, 10, 50 - 36 + 2};
    const float len = std::sqrt(d[1] * d[1] + d[2] * d[2]);
    EXPECT_NEAR(delta[1], 100 * d[1] / len, 1e-3f);
    EXPECT_NEAR(delta[2], 100 * d[2] / len, 1e-3f);
    // 12 comes from dropAmmoMin and dropAmmoMax, and 0 from clipSize.
    EXPECT_EQ(o.get("$ammoStock").toString(), "12");
    EXPECT_EQ(o.get("$ammoClip").toString(), "0");
    EXPECT_EQ(o.get("$trtype").toString(), "5");  // thrown by the item code

    // No left tag: the trace runs from the raised origin down to the origin; no speed, no push.
    const Entity* left = world->entityOf(eval("self dropweapon(\"rifle\", \"left\")", of(actor)));
    // The model has no left-hand tag.
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->object->get("origin").asVector(), (Vec3{-300, 300, 0}));
    EXPECT_EQ(left->object->get("$trdelta").asVector(), (Vec3{}));

    // Without a hand the item keeps the throw of the item code.
    const Entity* thrown = world->entityOf(eval("self dropweapon(\"rifle\", \"back\", 100)", of(actor)));
    // "back" names no hand, so the item rises to z 36 and its x speed is cos(90°) × 150; the speed
    // 100 passed in plays no part.
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(thrown->object->get("origin").asVector(), (Vec3{-300, 300, 36}));
    EXPECT_EQ(thrown->object->get("$trdelta").asVector()[0], std::cos(90.0f * kDegToRad) * 150.0f);

    // A player's item carries no ammunition of its own.
    const Entity* dropped = world->entityOf(eval("self dropweapon(\"pistol\", \"left\")", playerValue()));
    // The pistol has no worldModel, so its item has no model either.
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->classname, "weapon_pistol");
    EXPECT_TRUE(dropped->object->get("$ammoStock").isUndefined());
    EXPECT_TRUE(dropped->object->get("$ammoClip").isUndefined());
    EXPECT_TRUE(dropped->object->get("model").isUndefined());
}

TEST_F(CombatBuiltinsTest, DamageAndHealthBuiltins) {
    actor->object->set("maxhealth", 75);
    // 0.5 × max health 75 = 37.5, stored as 38; -0.5 gives -38.
    run("self setnormalhealth(0.5);", of(actor));
    EXPECT_EQ(actor->object->get("health").toString(), "38");
    run("self setnormalhealth(-0.5);", of(actor));
    EXPECT_EQ(actor->object->get("health").toString(), "-38");
    actor->object->set("maxhealth", Value());
    // With no max health, 100 is used: 12.5 becomes 13, and reading it back gives 13 / 100 = 0.13.
    run("self setnormalhealth(0.125);", of(actor));
    EXPECT_EQ(actor->object->get("health").toString(), "13");
    EXPECT_EQ(eval("self getnormalhealth()", of(actor)).asFloat(), 0.13f);
    actor->object->set("maxhealth", 0);
    // With a max health of 0, getnormalhealth answers the raw health 13 instead of dividing.
    EXPECT_EQ(outcome("self getnormalhealth()", of(actor)), "= 13");
    actor->object->set("health", Value("x"));
    EXPECT_EQ(outcome("self getnormalhealth()", of(actor)), "type string is not a float");

    // dodamage pushes from the point toward the origin.
    actor->object->set("health", 100);
    // The damage point lies 10 below the origin on y, so "damagedir" is origin minus point: (0,
    // 10, 0).
    run("self dodamage(30, (-300, 290, 0));", of(actor));
    EXPECT_EQ(actor->object->get("health").toString(), "70");
    EXPECT_EQ(actor->object->get("damagedir").asVector(), (Vec3{0, 10, 0}));
    // Without a point, the damage still applies.
    run("self dodamage(5);", of(actor));
    EXPECT_EQ(actor->object->get("health").toString(), "65");
}

TEST_F(CombatBuiltinsTest, MagicBulletsFireWithoutAShooter) {
    // No world object exists before the first magic bullet; the first call creates it.
    ASSERT_FALSE(world->combat.worldspawnObject);
    // No "weaponType" counts as a bullet weapon.
    run("magicbullet(\"rifle\", (-100, 0, 30), (100, 0, 30));");
    EXPECT_EQ(lastError(), "(no error)");
    // The rifle's 40 damage takes the player from 100 to 60 as the line from x -100 to 100 crosses
    // the body.
    EXPECT_EQ(world->player->object->get("health").toString(), "60");
    ASSERT_TRUE(world->combat.worldspawnObject);
    run("magicbullet(\"Pistol\", (-100, 0, 30), (100, 0, 30));");
    // The weapon name matches regardless of case, and the pistol's 20 damage leaves 40.
    EXPECT_EQ(world->player->object->get("health").toString(), "40");
    // No attacker is recorded for the player, and afterwards no entity remains at number 2046.
    EXPECT_EQ(world->combat.lastAttackers.count(world->player->number), 0u);
    // The shooter stood in for this call alone.
    EXPECT_EQ(world->entityByNumber(2046), nullptr);
}

}  // namespace combat_builtins_test
