#pragma once

// Reader of zki images: the header, the mip levels and faces, and their decoding to RGBA.

#include "assets/zki_format.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tlm::assets {

struct ZkiLevel {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::span<const uint8_t>> faces;
};

// A parsed image. Faces of plain and DXT images point into the caller's file bytes;
// faces of wavelet images point into `storage`, which copies of the image share.
struct ZkiImage {
    ZkiFormat format = ZkiFormat::ARGB32;
    uint8_t flags = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t faceCount = 1;
    std::vector<ZkiLevel> levels;  // index 0 is the full size
    std::shared_ptr<std::vector<uint8_t>> storage;
};

// Parses one whole file; throws std::runtime_error ("zki: ...") on malformed input.
ZkiImage parseZki(std::span<const uint8_t> bytes);

// One level and face as width x height RGBA pixels. Bad indexes throw std::out_of_range.
std::vector<uint8_t> decodeToRgba(const ZkiImage& image, int32_t level, int32_t face);

// One 4x4 block into 64 bytes of RGBA, row by row.
void decodeDxt1Block(const uint8_t* block, uint8_t* out, bool allowTransparent);
void decodeDxt3Block(const uint8_t* block, uint8_t* out);
void decodeDxt5Block(const uint8_t* block, uint8_t* out);

}  // namespace tlm::assets
