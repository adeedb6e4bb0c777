#pragma once

// Writes RoQ video files for fixtures: the signature, info, codebooks, frames from a list of
// block codes, mono and stereo DPCM sound, and raw chunks for error cases.
//
//   RoqCodes codes;
//   codes.cell4(0).motion(0x88).split().skip().cell4(1).split4({0, 1, 2, 3}).skip();
//   std::string file = RoqWriter(30).info(16, 16).codebook({{{128, 128, 128, 128}, 128, 128}}, {{0, 0, 0, 0}})
//                          .frame(codes).mono({0, 100, 200}).bytes();

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::test {

// A 2x2 codebook cell: four luma values (top-left, top-right, bottom-left, bottom-right) and
// the cell's chroma.
struct RoqCell2 {
    std::array<uint8_t, 4> y{};
    uint8_t u = 128;
    uint8_t v = 128;
};

// A 4x4 codebook cell: the 2x2 cells of its quarters (top-left, top-right, bottom-left,
// bottom-right).
using RoqCell4 = std::array<uint8_t, 4>;

// The data of one frame chunk: block codes in decoding order (8x8 blocks of each 16x16
// macroblock in raster order, the four 4x4 blocks of a split after it), each with its
// argument bytes, packed into 16-bit code words as the decoder reads them.
class RoqCodes {
public:
    RoqCodes& skip();
    RoqCodes& motion(uint8_t vector);       // high nibble x, low nibble y; 0x88 is no move
    RoqCodes& cell4(uint8_t index);         // one 4x4 cell (scaled up in an 8x8 block)
    RoqCodes& split();                      // an 8x8 block split into four 4x4 blocks
    RoqCodes& split4(const RoqCell4& cells); // a 4x4 block as four 2x2 cells
    // The raw bytes so far; a trailing half-filled code word reads as skips.
    const std::string& data() const { return data_; }

private:
    void code(int value);

    std::string data_;
    size_t wordAt_ = 0;
    int pairsLeft_ = 0;
};

class RoqWriter {
public:
    // The signature chunk with the frame rate.
    explicit RoqWriter(uint16_t fps = 30);

    RoqWriter& info(uint16_t width, uint16_t height);
    // The argument counts the cells (256 written as 0).
    RoqWriter& codebook(const std::vector<RoqCell2>& cells2, const std::vector<RoqCell4>& cells4);
    RoqWriter& frame(const RoqCodes& codes, int8_t meanX = 0, int8_t meanY = 0);
    // DPCM of 16-bit samples, each byte chosen so the predictor stays as close to the samples
    // as the squared steps allow; stereo samples are interleaved left, right.
    RoqWriter& mono(const std::vector<int16_t>& samples);
    RoqWriter& stereo(const std::vector<int16_t>& samples);
    // Any chunk: the size field is written as given, whatever the data's length.
    RoqWriter& chunk(uint16_t id, uint32_t size, uint16_t argument, std::string_view data);
    RoqWriter& chunk(uint16_t id, uint16_t argument, std::string_view data);

    const std::string& bytes() const { return bytes_; }
    std::vector<uint8_t> file() const { return {bytes_.begin(), bytes_.end()}; }

private:
    std::string bytes_;
};

// What the decoder's predictor gives for DPCM byte `b` from `predictor`.
int roqDpcmStep(int predictor, uint8_t b);

// The YUV of a flat 2x2 cell close to an RGB colour.
RoqCell2 roqFlatCell(uint8_t r, uint8_t g, uint8_t b);

// A patterned stream: coloured squares moving over a background, drawn with every block
// code, a fresh codebook every 8 frames and stereo (or mono) 22,050 Hz sound before each
// frame. Width and height are any sizes up to 4096.
std::string roqPattern(int width, int height, int frames, int fps = 30, bool stereo = true);

}  // namespace tlm::test
