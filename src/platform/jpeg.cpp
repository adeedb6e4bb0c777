/*
 * Encodes a tightly packed RGBA pixel vector as a JPEG with TurboJPEG and writes it to a path
 * through replaceFile. Success is reported as a bool, and nothing is thrown.
 */
#include "platform/jpeg.hpp"

#include "util/replace_file.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <string_view>

namespace tlmview {

namespace {

// The compressed image in TurboJPEG's buffer, or false.
bool compress(const std::vector<uint8_t>& pixels, int width, int height, int quality, unsigned char** jpeg,
              unsigned long* size) {
    // TJPF_RGBX treats the fourth byte as padding, so alpha is dropped. Quality is clamped, so 0
    // encodes at 1 and 150 at 100. The handle is freed whatever the result; the caller frees the
    // output buffer with tjFree.
    tjhandle handle = tjInitCompress();
    if (!handle)
        return false;
    const int result = tjCompress2(handle, pixels.data(), width, width * 4, height, TJPF_RGBX, jpeg, size, TJSAMP_420,
                                   std::clamp(quality, 1, 100), TJFLAG_ACCURATEDCT);
    tjDestroy(handle);
    return result == 0;
}

}  // namespace

// Any vector whose length differs from width x height x 4 is rejected. jpeg starts null, so tjFree
// also runs after a failed compression, and replaceFile runs only after a successful one.
bool writeJpegRgba(const std::string& path, const std::vector<uint8_t>& pixels, int width, int height, int quality) noexcept {
    try {
        // A JPEG image is at most 65535 pixels wide and high.
        if (width < 1 || height < 1 || width > 65535 || height > 65535 ||
            pixels.size() != std::size_t(width) * std::size_t(height) * 4)
            return false;
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        const bool ok = compress(pixels, width, height, quality, &jpeg, &size) &&
                        tlm::util::replaceFile(path, std::string_view(reinterpret_cast<const char*>(jpeg), size));
        tjFree(jpeg);
        return ok;
    } catch (...) {
        return false;
    }
}

}  // namespace tlmview
