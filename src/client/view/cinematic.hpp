#pragma once

// The full-screen cinematic player: "video/<name>.roq" decoded when its frames fall due by
// the wall clock, its sound queued on an audio output of its own while the game's is paused,
// its picture stretched over the centred 640x480 area of the window (letterboxed: the band
// from 105 to 375 of it, on black). The loop runs against the hooks of CinematicIo; the
// client binds them to the platform layer and the renderer (cinematic_output.hpp).

#include "platform/events.hpp"
#include "render/frame_records.hpp"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tlm::client {

// The video's sound output: 22,050 Hz, 16-bit stereo, fed by queueing.
struct CinematicAudio {
    std::function<bool()> open;  // false leaves the video silent
    std::function<void(const int16_t* samples, std::size_t count)> queue;
    std::function<uint32_t()> queuedBytes;  // queued and not yet played
    std::function<void()> close;
};

struct CinematicSize {
    int width = 0;  // pixels
    int height = 0;
};

// The picture's way to the window.
struct CinematicScreen {
    std::function<void()> begin;  // an empty scene
    // Replaces the picture texture (scene texture 1) by one of this size; throws when the
    // texture cannot be made.
    std::function<void(int width, int height)> newTexture;
    std::function<void(const std::vector<uint8_t>& rgba)> upload;
    // The window's size when a frame can be drawn now, none when not.
    std::function<std::optional<CinematicSize>()> acquire;
    // Draws the empty scene with the quads at the acquired size and presents it.
    std::function<void(const CinematicSize& size, const std::vector<render::Quad2D>& quads)> draw;
    std::function<void()> end;  // releases the scene with the picture texture
};

struct CinematicIo {
    std::function<std::optional<std::vector<uint8_t>>(const std::string& path)> read;
    std::function<std::vector<platform::Event>()> events;
    std::function<uint64_t()> nowNs;
    std::function<void()> stopAllSounds;  // every mixer voice and the client's sound handles
    std::function<void()> resetFade;      // the mixer's overall fade back to 1
    std::function<void(bool paused)> pauseGameAudio;
    CinematicAudio audio;
    CinematicScreen screen;
    bool stats = false;                       // TLM_CINEMATIC_STATS
    std::optional<double> exitAfterSeconds;  // TLM_EXIT_AFTER
};

struct CinematicFlags {
    bool skippable = true;
    bool letterbox = false;
    bool loop = false;
};

// Plays the video and returns `running` afterwards; true at once when the file is missing or
// not RoQ (a line on `err`). A quit event clears `running`. Decoder errors during playback
// and a failed texture propagate.
bool playCinematic(CinematicIo& io, const std::string& name, const CinematicFlags& flags, bool& running,
                   std::ostream& out, std::ostream& err);

// The quads of a width x height window: letterboxed, first black over the whole window;
// then the picture (texture 1) over the centred 640x480 area scaled to the height, or over
// its band from 105 to 375.
std::vector<render::Quad2D> cinematicQuads(int width, int height, bool letterbox);

}  // namespace tlm::client
