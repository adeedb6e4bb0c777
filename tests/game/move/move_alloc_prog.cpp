// Counts the heap allocations of player moves: prints "allocations N" for a mix of walking,
// climbing, jumping, falling, sliding, stance changes, leaning, aiming, holding breath,
// mantling, ladders and the flight modes, and exits 0 only when N is 0.

#include "assets/xanim.hpp"
#include "game/move/mantle.hpp"
#include "move_fixture.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
// Raised by every counted operator new; atomic so the count stays whole even if allocation happens
// on more than one thread.
std::atomic<long> allocations{0};
}

// A size of 0 asks malloc for 1 byte, so a successful call returns a usable non-null pointer;
// failure throws bad_alloc as a plain new must.
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Forwards so an array allocation is counted once, not twice.
void* operator new[](std::size_t size) { return operator new(size); }
// The nothrow form is counted too, but returns malloc's null on failure instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Every replaced new takes its memory from malloc, so each delete form hands it back to free;
// frees are not counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

int main() {
    using namespace tlm;
    test::MapBuilder map = test::roomMap();
    // Stairs and extra boxes put more geometry in the walking mover's way during the input cycle.
    map.stairs({64, 0, 0}, 4, 48, 16, 256);
    map.box({-512, 200, 0}, {512, 232, 128});
    map.box({-600, -600, 0}, {-400, -400, 20});
    test::Mover m(map, {0, 0, 200});
    game::PlayerInput jump = test::walkInput(1, 0.5f, 30);
    jump.jump = true;
    const game::PlayerInput inputs[] = {{}, test::walkInput(1), test::walkInput(1, 1, 90), jump,
                                        test::walkInput(-1, 0, 200), test::walkInput(0, -1, 270)};

    // A mantle wall, a ladder, and the animations to mantle with.
    const int mantleMat = map.material("mantle", 1 | 0x1000000, 0x2000000);
    const int ladderMat = map.material("ladder", 1, 0x8 | (5u << 20));
    map.box({-800, 400, 0}, {-600, 600, 45}, mantleMat);
    map.box({700, -32, 0}, {720, 32, 400}, ladderMat);
    test::Mover body(map, {-900, 500, 0.125f});
    assets::XAnim anim;
    anim.frameCount = 11;
    anim.frameRate = 10;
    anim.hasDelta = 1;
    // Over 11 keys the root moves 16 forward and rises 50 in 1000 ms, the same as the tests' up
    // animation; this one animation fills all ten slots from 1 to 10.
    for (int i = 0; i < 11; ++i) anim.deltaTrans.keys.push_back({1.6f * float(i), 0, 5.0f * float(i)});
    game::MantleAnims anims;
    for (int i = 1; i < 11; ++i) anims.anims[i] = &anim;
    body.params.mantleAnims = &anims;
    // Nonzero hip spread rates make those updates take part in the counted moves.
    body.params.hipSpreadDecayRate = 2;
    body.params.hipSpreadTurnAdd = 1;
    body.params.hipSpreadMoveAdd = 3;

    game::PlayerInput crouch = test::walkInput(1, 0, 40);
    crouch.stanceRequest = game::Stance::Crouching;
    game::PlayerInput prone = test::walkInput(0.5f, 0, 80);
    prone.stanceRequest = game::Stance::Prone;
    game::PlayerInput crawlAim = prone;
    crawlAim.adsButton = true;
    crawlAim.adsAllowed = true;
    game::PlayerInput lean = test::walkInput(0, 1, 10);
    lean.leanLeft = true;
    lean.adsButton = true;
    lean.adsAllowed = true;
    lean.adsFraction = 1;
    lean.breathButton = true;
    lean.breathAllowed = true;
    game::PlayerInput mantle = test::walkInput(1, 0, 0);
    mantle.jump = true;
    game::PlayerInput climb = test::walkInput(1, 0, 0);
    game::PlayerInput fly = test::walkInput(1, 0.5f, 30);
    fly.leanRight = true;
    fly.pitch = 20;

    // The warm-up moves run before the counter is reset, so an allocation made only on first use
    // is not counted.
    m.run({}, 2);  // warm up
    body.run({}, 2);
    allocations = 0;
    for (int round = 0; round < 20; ++round) {
        // Move lengths of 0.05, 0.06 and 0.07 s in turn; 0.07 is longer than 66 ms, so those moves
        // split into two sub-steps.
        for (const game::PlayerInput& input : inputs) m.run(input, 5, 0.05f + 0.01f * float(round % 3));
    }
    bool onWall = true;
    bool upLadder = true;
    for (int round = 0; round < 5; ++round) {
        // Resetting the state each round starts every mantle from the same place; this reset is
        // inside the counted region as well.
        body.state = game::PlayerState{};
        body.state.origin = {-815.125f, 500, 0.125f};
        body.run(mantle, 30);  // onto the mantle wall
        // The ledge is 45 high, so a height above 40 means this round's mantle ended on top.
        onWall = onWall && body.state.origin[2] > 40.0f;
        body.run(crouch, 10);
        body.run(prone, 20);
        body.run(crawlAim, 10);
        body.run(lean, 10);
        body.state = game::PlayerState{};
        body.state.origin = {660, 0, 0.125f};
        // Moves of 0.2 s each split into 66 ms sub-steps on the ladder.
        body.run(climb, 30, 0.2f);  // up the ladder in long moves
        upLadder = upLadder && body.state.onLadder && body.state.origin[2] > 100.0f;
        // Flight through pm types 2, 3 and 1, then the spectator glide on the normal type, with
        // its flag cleared afterward.
        for (const int32_t type : {2, 3, 1}) {
            body.state.pmType = game::PmType(type);
            body.run(fly, 10);
        }
        body.state.pmType = game::PmType::Normal;
        body.params.spectatorFly = true;
        body.run(fly, 10);
        body.params.spectatorFly = false;
    }
    const long count = allocations.load();
    std::printf("allocations %ld\n", count);
    // Exit 2 when the mantle or ladder path failed in any round, so a count of zero cannot pass
    // while those paths were skipped; 1 means at least one allocation was counted.
    if (!onWall || !upLadder) {
        std::fprintf(stderr, "the mix missed a path: mantle %d ladder %d\n", int(onWall), int(upLadder));
        return 2;
    }
    return count == 0 ? 0 : 1;
}
