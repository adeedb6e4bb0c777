#include "util/png.hpp"

#include "util/replace_file.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace tlm::util {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int kLevel = 6;
constexpr int kMaxShots = 10000;

void put32be(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Length, type, data and the CRC-32 of type and data.
void putChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
    put32be(out, static_cast<std::uint32_t>(size));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0) out.insert(out.end(), data, data + size);
    const uLong crc = crc32_z(crc32(0L, Z_NULL, 0), out.data() + typeAt, 4 + size);
    put32be(out, static_cast<std::uint32_t>(crc));
}

// Each row is the filter byte 0 and the row's pixels.
std::vector<std::uint8_t> filteredRows(const std::uint8_t* pixels, std::size_t rowBytes, std::size_t height) {
    std::vector<std::uint8_t> rows((rowBytes + 1) * height);
    std::uint8_t* out = rows.data();
    for (std::size_t y = 0; y < height; ++y) {
        *out++ = 0;
        std::copy_n(pixels + y * rowBytes, rowBytes, out);
        out += rowBytes;
    }
    return rows;
}

}  // namespace

std::vector<std::uint8_t> encodePngRgba(std::span<const std::uint8_t> pixels, int width, int height) {
    if (width < 0 || height < 0) throw std::runtime_error("png: bad image size");
    if (width == 0 || height == 0) throw std::runtime_error("png: empty image");
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    if (pixels.size() / rowBytes < static_cast<std::size_t>(height)) throw std::runtime_error("png: pixels too short");

    const std::vector<std::uint8_t> rows = filteredRows(pixels.data(), rowBytes, static_cast<std::size_t>(height));
    uLongf packedSize = compressBound(rows.size());
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, rows.data(), rows.size(), kLevel) != Z_OK)
        throw std::runtime_error("png: compression failed");

    std::vector<std::uint8_t> header;
    put32be(header, static_cast<std::uint32_t>(width));
    put32be(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, filter method 0, no interlace

    std::vector<std::uint8_t> file;
    file.reserve(sizeof kSignature + 25 + 12 + packedSize + 12);
    file.insert(file.end(), std::begin(kSignature), std::end(kSignature));
    putChunk(file, "IHDR", header.data(), header.size());
    putChunk(file, "IDAT", packed.data(), packedSize);
    putChunk(file, "IEND", nullptr, 0);
    return file;
}

void writePngRgba(const std::filesystem::path& path, std::span<const std::uint8_t> pixels, int width, int height) {
    const std::vector<std::uint8_t> file = encodePngRgba(pixels, width, height);
    const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
    if (!replaceFile(path, bytes)) throw std::runtime_error("cannot write " + path.string());
}

std::filesystem::path screenshotPath(const std::filesystem::path& folder, const std::string& extension) {
    for (int i = 0; i < kMaxShots; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "shot%04i.%s", i, extension.c_str());
        const std::filesystem::path path = folder / name;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) return path;
    }
    return {};
}

}  // namespace tlm::util
