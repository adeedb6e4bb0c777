/*
 * Builds ZIP archives in memory. For each member, makeZip writes a local header and body, either
 * stored or raw-deflated through one reused Deflater, and records its CRC, compressed size and
 * header offset. It then writes the central directory from those records, followed by the end
 * record with the comment. writeZip saves the result to a file. Fixed timestamps make equal input
 * give byte-identical archives.
 */
#include "support/zip_writer.hpp"

#include "support/bytes.hpp"
#include "support/temp_dir.hpp"

#include <stdexcept>
#include <vector>
#include <zlib.h>

namespace tlm::test {
namespace {

constexpr uint16_t kVersion = 20;
constexpr uint16_t kDosTime = 0;
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01

// Raw deflate streams for the members of one archive: one stream and one output buffer,
// reset between members (setting up a stream per member dominated the demo game's packs).
class Deflater {
public:
    Deflater() {
        // A window of -15 selects raw deflate with no zlib header or trailer, which is the form
        // ZIP stores; 8 is the memory level.
        if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("zip writer: deflateInit2 failed");
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    std::string deflateRaw(std::string_view data) {
        if (deflateReset(&stream_) != Z_OK) throw std::runtime_error("zip writer: deflateReset failed");
        // deflateBound caps the output of one Z_FINISH call, so a single call always completes.
        // The buffer only grows and is kept across members.
        const size_t bound = deflateBound(&stream_, static_cast<uLong>(data.size()));
        if (out_.size() < bound) out_.resize(bound);
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        stream_.avail_in = static_cast<uInt>(data.size());
        stream_.next_out = out_.data();
        stream_.avail_out = static_cast<uInt>(bound);
        // Any result other than Z_STREAM_END means the stream did not finish in one call.
        if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zip writer: deflate failed");
        // total_out counts only this member's bytes, because deflateReset zeroes it.
        return std::string(reinterpret_cast<const char*>(out_.data()), stream_.total_out);
    }

private:
    z_stream stream_{};
    std::vector<Bytef> out_;
};

struct Written {
    uint32_t crc;
    uint32_t compressedSize;
    uint32_t offset;
};

}  // namespace

std::string makeZip(const std::vector<ZipMember>& members, std::string_view comment) {
    // The comment length is a 16-bit field in the end record.
    if (comment.size() > 0xFFFF) throw std::invalid_argument("zip writer: comment longer than 65535 bytes");
    Bytes zip;
    std::vector<Written> written;
    Deflater deflater;
    for (const ZipMember& m : members) {
        std::string body = m.method == ZipMethod::Deflated ? deflater.deflateRaw(m.data) : m.data;
        // The CRC is taken over the uncompressed data, whatever the method.
        uint32_t crc = static_cast<uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
        // The offset is recorded before the local header is written, so it points at that header.
        written.push_back({crc, static_cast<uint32_t>(body.size()), static_cast<uint32_t>(zip.size())});
        // The local header holds version needed 20, flags 0, the method, the fixed time and date,
        // then the sizes.
        zip.u32(0x04034b50).u16(kVersion).u16(0).u16(static_cast<uint16_t>(m.method)).u16(kDosTime).u16(kDosDate);
        zip.u32(crc).u32(static_cast<uint32_t>(body.size())).u32(static_cast<uint32_t>(m.data.size()));
        zip.u16(static_cast<uint16_t>(m.name.size())).u16(0).raw(m.name).raw(body);
    }
    uint32_t dirOffset = static_cast<uint32_t>(zip.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const ZipMember& m = members[i];
        zip.u32(0x02014b50).u16(kVersion).u16(kVersion).u16(0).u16(static_cast<uint16_t>(m.method));
        zip.u16(kDosTime).u16(kDosDate).u32(written[i].crc).u32(written[i].compressedSize);
        zip.u32(static_cast<uint32_t>(m.data.size())).u16(static_cast<uint16_t>(m.name.size()));
        // The zeros are the extra and comment lengths, the disk number, and the internal and
        // external attributes.
        zip.u16(0).u16(0).u16(0).u16(0).u32(0).u32(written[i].offset).raw(m.name);
    }
    // The directory size covers everything written since its start.
    uint32_t dirSize = static_cast<uint32_t>(zip.size()) - dirOffset;
    uint16_t count = static_cast<uint16_t>(members.size());
    // Single-disk archive: both disk numbers are 0, and the entries on this disk equal the total.
    zip.u32(0x06054b50).u16(0).u16(0).u16(count).u16(count).u32(dirSize).u32(dirOffset);
    zip.u16(static_cast<uint16_t>(comment.size())).raw(comment);
    return zip.take();
}

void writeZip(const std::filesystem::path& path, const std::vector<ZipMember>& members, std::string_view comment) {
    writeFile(path, makeZip(members, comment));
}

}  // namespace tlm::test
