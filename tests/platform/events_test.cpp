/*
 * Tests that pollEvents drains SDL's event queue into plain Event records, in the order the events
 * were pushed. Key, text, mouse motion, button, wheel, window and quit events each map to an
 * EventKind, SDL's modifier bits map to kMod flags, and other event types are dropped. EventQueue
 * starts only SDL's events subsystem for the test's lifetime and pushes events into it, failing
 * the test if SDL rejects one.
 */
#include "platform/events.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

namespace events_test {

using namespace tlm::platform;

struct EventQueue {
    EventQueue() { EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    ~EventQueue() { SDL_QuitSubSystem(SDL_INIT_EVENTS); }
    void push(SDL_Event event) { EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
};

TEST(Events, BecomePlainRecordsInOrder) {
    EventQueue queue;
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_A;
    e.key.keysym.sym = SDLK_a;
    // Left and right modifier keys fold into one flag each, so left shift plus right control
    // becomes kModShift | kModCtrl.
    e.key.keysym.mod = KMOD_LSHIFT | KMOD_RCTRL;
    e.key.repeat = 1;
    queue.push(e);
    e = {};
    e.type = SDL_KEYUP;
    e.key.keysym.scancode = SDL_SCANCODE_F1;
    e.key.keysym.sym = SDLK_F1;
    e.key.keysym.mod = KMOD_RALT | KMOD_LGUI | KMOD_CAPS | KMOD_NUM;
    queue.push(e);
    e = {};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text, "\xc3\xa9t\xc3\xa9");
    queue.push(e);
    e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 320;
    e.motion.y = 200;
    e.motion.xrel = -7;
    e.motion.yrel = 3;
    queue.push(e);
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.clicks = 2;
    e.button.x = 10;
    e.button.y = 20;
    queue.push(e);
    e = {};
    e.type = SDL_USEREVENT;  // not ours: dropped
    queue.push(e);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    // With a flipped direction both precise values are negated: 0.25 becomes -0.25 and -1.5
    // becomes 1.5.
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    e.wheel.preciseX = 0.25f;
    e.wheel.preciseY = -1.5f;
    queue.push(e);
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_RESIZED;
    e.window.data1 = 800;
    e.window.data2 = 600;
    queue.push(e);
    e = {};
    e.type = SDL_QUIT;
    queue.push(e);

    const std::vector<Event> events = pollEvents();
    // Nine events were pushed; the user event is dropped, leaving eight.
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0].kind, EventKind::KeyDown);
    EXPECT_EQ(events[0].scancode, SDL_SCANCODE_A);
    EXPECT_EQ(events[0].keycode, SDLK_a);
    EXPECT_EQ(events[0].modifiers, kModShift | kModCtrl);
    EXPECT_TRUE(events[0].repeat);
    EXPECT_EQ(events[1].kind, EventKind::KeyUp);
    EXPECT_EQ(events[1].keycode, SDLK_F1);
    EXPECT_EQ(events[1].modifiers, kModAlt | kModGui | kModCaps | kModNum);
    EXPECT_FALSE(events[1].repeat);
    EXPECT_EQ(events[2].kind, EventKind::Text);
    EXPECT_EQ(events[2].text, "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(events[3].kind, EventKind::MouseMotion);
    EXPECT_EQ(events[3].x, 320.0f);
    EXPECT_EQ(events[3].y, 200.0f);
    EXPECT_EQ(events[3].dx, -7.0f);
    EXPECT_EQ(events[3].dy, 3.0f);
    EXPECT_EQ(events[4].kind, EventKind::MouseButtonDown);
    // The record keeps SDL's own button number, and the right button is 3 in SDL.
    EXPECT_EQ(events[4].button, 3);
    EXPECT_EQ(events[4].clicks, 2);
    EXPECT_EQ(events[4].x, 10.0f);
    EXPECT_EQ(events[5].kind, EventKind::MouseWheel);
    EXPECT_EQ(events[5].wheelX, -0.25f);  // a flipped wheel is turned back
    EXPECT_EQ(events[5].wheelY, 1.5f);
    EXPECT_EQ(events[6].kind, EventKind::Window);
    EXPECT_EQ(events[6].window, WindowChange::Resized);
    EXPECT_EQ(events[6].data1, 800);
    EXPECT_EQ(events[6].data2, 600);
    EXPECT_EQ(events[7].kind, EventKind::Quit);
    // The first call emptied the queue, so a second call finds nothing.
    EXPECT_TRUE(pollEvents().empty());
}

}  // namespace events_test
