#pragma once

// RoQ videos: a chunked stream of vector-quantized frames (2x2 and 4x4 codebooks with motion
// against the previous frame) and 16-bit DPCM sound, decoded frame by frame from memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tlm::video {

class RoqDecoder {
public:
    // Takes the whole file; throws "not a RoQ file" when it does not start with the signature.
    explicit RoqDecoder(std::vector<uint8_t> file);

    // Decodes chunks up to the next frame: true with `rgba` holding it, false at the end of the
    // data (a chunk cut by the end is left in place, so later calls return false again).
    bool nextFrame();

private:
    std::vector<uint8_t> file_;
    size_t offset_ = 8;

public:
    std::vector<int16_t> audio;  // samples since the caller last took them, interleaved when stereo
    int32_t width = 0;
    int32_t height = 0;
    int32_t fps = 1;
    int32_t audioChannels = 2;
    int32_t frameCount = 0;

private:
    using Rgb = std::array<uint8_t, 3>;
    using Cell2 = std::array<Rgb, 4>;          // top-left, top-right, bottom-left, bottom-right
    using Cell4 = std::array<uint8_t, 4>;      // 2x2 cell indices of the four quarters

    std::vector<uint8_t> current_;   // RGB, decoded into
    std::vector<uint8_t> previous_;  // RGB, the frame just completed

public:
    std::vector<uint8_t> rgba;  // width x height x 4

private:
    std::array<Cell2, 256> cells2_{};
    std::array<Cell4, 256> cells4_{};

    // Read state of the frame being decoded.
    const uint8_t* at_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint16_t word_ = 0;
    int pairsLeft_ = 0;
    int meanX_ = 0;
    int meanY_ = 0;
    bool exhausted_ = false;

    void info(const uint8_t* data, size_t size);
    void codebook(const uint8_t* data, size_t size, uint16_t argument);
    void vq(const uint8_t* data, size_t size, uint16_t argument);
    void decodeBlock(int x, int y, int size);
    void put2x2(int x, int y, int cell, int scale);
    void put4x4(int x, int y, int cell, int scale);
    void copyBlock(int x, int y, int size, int sourceX, int sourceY);
    void sound(const uint8_t* data, size_t size, uint16_t argument, int channels);
    int next2();
    uint8_t nextByte();
};

}  // namespace tlm::video
