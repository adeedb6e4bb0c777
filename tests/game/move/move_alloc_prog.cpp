// Counts the heap allocations of player moves: prints "allocations N" for a mix of walking,
// climbing, jumping, falling and sliding, and exits 0 only when N is 0.

#include "move_fixture.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

int main() {
    using namespace tlm;
    test::MapBuilder map = test::roomMap();
    map.stairs({64, 0, 0}, 4, 48, 16, 256);
    map.box({-512, 200, 0}, {512, 232, 128});
    map.box({-600, -600, 0}, {-400, -400, 20});
    test::Mover m(map, {0, 0, 200});
    game::PlayerInput jump = test::walkInput(1, 0.5f, 30);
    jump.jump = true;
    const game::PlayerInput inputs[] = {{}, test::walkInput(1), test::walkInput(1, 1, 90), jump,
                                        test::walkInput(-1, 0, 200), test::walkInput(0, -1, 270)};
    m.run({}, 2);  // warm up
    allocations = 0;
    for (int round = 0; round < 20; ++round) {
        for (const game::PlayerInput& input : inputs) m.run(input, 5, 0.05f + 0.01f * float(round % 3));
    }
    const long count = allocations.load();
    std::printf("allocations %ld\n", count);
    return count == 0 ? 0 : 1;
}
