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
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;  // fits zlib's 32-bit counts

void put32be(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Appends a chunk's length (set by endChunk) and type; returns where the chunk starts.
std::size_t beginChunk(std::vector<std::uint8_t>& out, const char (&type)[5]) {
    const std::size_t at = out.size();
    put32be(out, 0);
    out.insert(out.end(), type, type + 4);
    return at;
}

// Sets the length of the chunk at `at` and appends the CRC-32 of its type and data.
void endChunk(std::vector<std::uint8_t>& out, std::size_t at) {
    const std::size_t size = out.size() - at - 8;
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    put32be(out, static_cast<std::uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), out.data() + at + 4, 4 + size)));
}

// A zlib stream at level 6 appended to a byte vector as input arrives.
class Deflater {
public:
    explicit Deflater(std::vector<std::uint8_t>& out) : out_(out), used_(out.size()) {
        if (deflateInit(&zs_, kLevel) != Z_OK) throw std::runtime_error("png: compression failed");
    }
    ~Deflater() { deflateEnd(&zs_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void feed(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const std::size_t piece = std::min(size, kMaxPiece);
            run(data, piece, Z_NO_FLUSH);
            data += piece;
            size -= piece;
        }
    }

    // Ends the stream and trims the vector to what was written.
    void finish() {
        run(nullptr, 0, Z_FINISH);
        out_.resize(used_);
    }

private:
    void run(const std::uint8_t* data, std::size_t size, int flush) {
        zs_.next_in = const_cast<Bytef*>(data);
        zs_.avail_in = static_cast<uInt>(size);
        for (;;) {
            if (used_ == out_.size()) out_.resize(std::max<std::size_t>(out_.size() * 2, 4096));
            const std::size_t room = std::min(out_.size() - used_, kMaxPiece);
            zs_.next_out = out_.data() + used_;
            zs_.avail_out = static_cast<uInt>(room);
            const int status = deflate(&zs_, flush);
            used_ += room - zs_.avail_out;
            if (status == Z_STREAM_END) return;
            if (status != Z_OK && status != Z_BUF_ERROR) throw std::runtime_error("png: compression failed");
            if (flush == Z_NO_FLUSH && zs_.avail_in == 0) return;
        }
    }

    std::vector<std::uint8_t>& out_;
    std::size_t used_;
    z_stream zs_{};
};

}  // namespace

std::vector<std::uint8_t> encodePngRgba(std::span<const std::uint8_t> pixels, int width, int height) {
    if (width < 0 || height < 0) throw std::runtime_error("png: bad image size");
    if (width == 0 || height == 0) throw std::runtime_error("png: empty image");
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    if (pixels.size() / rowBytes < static_cast<std::size_t>(height)) throw std::runtime_error("png: pixels too short");

    std::vector<std::uint8_t> file(std::begin(kSignature), std::end(kSignature));
    const std::size_t header = beginChunk(file, "IHDR");
    put32be(file, static_cast<std::uint32_t>(width));
    put32be(file, static_cast<std::uint32_t>(height));
    file.insert(file.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, filter method 0, no interlace
    endChunk(file, header);

    // The filtered image: every row is the filter byte 0 (none) and the row's pixels. The rows
    // go to the stream one by one rather than through a filtered copy.
    const std::size_t data = beginChunk(file, "IDAT");
    {
        Deflater deflater(file);
        const std::uint8_t noFilter = 0;
        for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
            deflater.feed(&noFilter, 1);
            deflater.feed(pixels.data() + y * rowBytes, rowBytes);
        }
        deflater.finish();
    }
    endChunk(file, data);
    endChunk(file, beginChunk(file, "IEND"));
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
