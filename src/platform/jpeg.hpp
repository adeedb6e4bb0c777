#pragma once

// JPEG files of RGBA pixels, through TurboJPEG.

#include <cstdint>
#include <string>
#include <vector>

namespace tlmview {

// Writes width x height RGBA pixels (rows from the top) to `path` as a JPEG file; the alpha
// bytes are skipped and the quality is clamped to 1..100. The file is written beside the
// path and renamed into place, so a failure leaves no partial file. False on any failure.
bool writeJpegRgba(const std::string& path, const std::vector<uint8_t>& pixels, int width, int height, int quality) noexcept;

}  // namespace tlmview
