#pragma once

// PNG files of RGBA pixels (rows from the top, bytes R, G, B, A, no gaps between rows) and
// the names of numbered screenshots.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tlm::util {

// A whole PNG file: 8-bit RGBA, no interlace, every row unfiltered, one IDAT chunk holding
// the zlib stream at level 6. Throws std::runtime_error "png: empty image" for a zero width
// or height, "png: bad image size" for a negative one, "png: pixels too short" when the
// buffer holds fewer than width x height pixels and "png: compression failed".
std::vector<std::uint8_t> encodePngRgba(std::span<const std::uint8_t> pixels, int width, int height);

// Encodes and replaces the file through a temporary file beside it. Throws the encoder's
// errors, or "cannot write " and the path, leaving no partial file.
void writePngRgba(const std::filesystem::path& path, std::span<const std::uint8_t> pixels, int width, int height);

// folder / "shotNNNN.ext" for the first NNNN from 0000 to 9999 whose file does not exist (or
// whose status cannot be read). The name is cut to 15 characters, so a long extension is
// shortened. Empty when all ten thousand exist.
std::filesystem::path screenshotPath(const std::filesystem::path& folder, const std::string& extension);

}  // namespace tlm::util
