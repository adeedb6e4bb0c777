#include "fs/zip.hpp"

#include "util/le.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace tlm::fs {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralRecordSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint64_t kMaxCommentSize = 65535;
// Deflate gives at most 1032 bytes per input byte (a 258-byte match in 2 bits).
constexpr uint64_t kMaxDeflateRatio = 1032;

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& message) {
    throw std::runtime_error(path.native() + ": " + message);
}

// Exact-length read at an absolute offset; a short read fails the whole operation.
void readAt(int fd, uint64_t offset, void* buffer, size_t size, const std::filesystem::path& path) {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t got = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) fail(path, "unexpected end of file");
        done += static_cast<size_t>(got);
    }
}

// Work done on mapped bytes, run under callGuarded: plain C calls only.
struct CopyJob {
    uint8_t* out;
    const uint8_t* in;
    size_t size;
};

void runCopy(void* job) {
    auto* copy = static_cast<CopyJob*>(job);
    std::memcpy(copy->out, copy->in, copy->size);
}

struct InflateJob {
    z_stream* stream;
    int result;
};

void runInflate(void* job) {
    auto* step = static_cast<InflateJob*>(job);
    step->result = inflate(step->stream, Z_FINISH);
}

// Inflates a member's raw deflate data in one call into an output of its declared size.
// `mapping` is the mapped file that `input` lies in, or empty when it is a buffer.
std::vector<uint8_t> inflateRaw(const uint8_t* input, size_t inputSize, const MappedFile& mapping,
                                const ZipEntry& entry, const std::filesystem::path& path) {
    std::vector<uint8_t> output(entry.uncompressedSize);
    // zlib refuses a null output pointer even when there is no room to write.
    uint8_t spare = 0;
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) fail(path, "inflateInit2 failed");
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(inputSize);
    stream.next_out = output.empty() ? &spare : output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    InflateJob job{&stream, Z_STREAM_ERROR};
    bool complete = mapping.mapped() ? callGuarded(mapping.data(), mapping.size(), runInflate, &job)
                                     : (runInflate(&job), true);
    uLong produced = stream.total_out;
    inflateEnd(&stream);
    if (!complete) fail(path, "unexpected end of file");
    if (job.result != Z_STREAM_END || produced != entry.uncompressedSize)
        fail(path, "inflate failed for " + entry.name);
    return output;
}

}  // namespace

ZipArchive::ZipArchive(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fail(path_, "cannot open");
    // From here on a failure must close the file: the destructor will not run.
    try {
        indexCentralDirectory();
        map_.map(fd_, fileSize_);
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

ZipArchive::~ZipArchive() { ::close(fd_); }

void ZipArchive::indexCentralDirectory() {
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || info.st_size < 0) fail(path_, "unexpected end of file");
    fileSize_ = static_cast<uint64_t>(info.st_size);

    // The end record sits within the last 22 + 65535 bytes; the hit nearest the end wins.
    size_t window = static_cast<size_t>(std::min<uint64_t>(fileSize_, kEndRecordSize + kMaxCommentSize));
    std::vector<uint8_t> tail(window, 0);
    readAt(fd_, fileSize_ - window, tail.data(), window, path_);
    size_t found = window;
    for (size_t pos = window >= kEndRecordSize ? window - kEndRecordSize + 1 : 0; pos-- > 0;) {
        if (util::loadU32(&tail[pos]) == kEndSignature) {
            found = pos;
            break;
        }
    }
    if (found == window) fail(path_, "not a zip archive (no end of central directory)");

    const uint8_t* record = &tail[found];
    uint16_t count = util::loadU16(record + 10);
    uint32_t dirSize = util::loadU32(record + 12);
    uint32_t dirOffset = util::loadU32(record + 16);
    if (uint64_t(dirOffset) + dirSize > fileSize_) fail(path_, "central directory out of range");
    tail = {};

    std::vector<uint8_t> dir(dirSize, 0);
    readAt(fd_, dirOffset, dir.data(), dir.size(), path_);
    entries_.reserve(count);
    size_t pos = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (pos + kCentralRecordSize > dir.size()) fail(path_, "corrupt central directory");
        const uint8_t* rec = &dir[pos];
        if (util::loadU32(rec) != kCentralSignature) fail(path_, "corrupt central directory");
        uint16_t nameLength = util::loadU16(rec + 28);
        if (pos + kCentralRecordSize + nameLength > dir.size()) fail(path_, "corrupt central directory name");
        uint16_t extraLength = util::loadU16(rec + 30);
        uint16_t commentLength = util::loadU16(rec + 32);

        ZipEntry entry;
        entry.name.assign(reinterpret_cast<const char*>(rec + kCentralRecordSize), nameLength);
        std::replace(entry.name.begin(), entry.name.end(), '\\', '/');
        entry.method = util::loadU16(rec + 10);
        entry.crc32 = util::loadU32(rec + 16);
        entry.compressedSize = util::loadU32(rec + 20);
        entry.uncompressedSize = util::loadU32(rec + 24);
        entry.localHeaderOffset = util::loadU32(rec + 42);
        if (!entry.name.empty() && entry.name.back() != '/') entries_.push_back(std::move(entry));

        pos += kCentralRecordSize + nameLength + extraLength + commentLength;
    }
}

void ZipArchive::copyAt(uint64_t offset, void* buffer, size_t size) const {
    if (!map_.mapped()) {
        readAt(fd_, offset, buffer, size, path_);
        return;
    }
    // The mapping covers the file as it was at opening; a file cut short since then
    // faults inside the guarded copy instead.
    if (offset > map_.size() || size > map_.size() - offset) fail(path_, "unexpected end of file");
    CopyJob job{static_cast<uint8_t*>(buffer), map_.data() + offset, size};
    if (!callGuarded(map_.data(), map_.size(), runCopy, &job)) fail(path_, "unexpected end of file");
}

std::vector<uint8_t> ZipArchive::read(const ZipEntry& entry) const {
    uint8_t header[kLocalHeaderSize];
    copyAt(entry.localHeaderOffset, header, sizeof header);
    if (util::loadU32(header) != kLocalSignature) fail(path_, "bad local header for " + entry.name);
    // The local header's own lengths place the data; its sizes and CRC may be zero when
    // a data descriptor follows the member, so they are not used.
    uint64_t dataOffset = uint64_t(entry.localHeaderOffset) + kLocalHeaderSize + util::loadU16(header + 26) +
                          util::loadU16(header + 28);

    // Declared sizes are checked before anything is allocated for them.
    if (entry.compressedSize > kMaxZipEntrySize || entry.uncompressedSize > kMaxZipEntrySize)
        fail(path_, "entry too large for " + entry.name);
    if (dataOffset + entry.compressedSize > fileSize_) fail(path_, "unexpected end of file");
    // A declared size that the deflate data cannot reach fails before its buffer exists.
    if (entry.method == 8 && entry.uncompressedSize > (uint64_t(entry.compressedSize) + 1) * kMaxDeflateRatio)
        fail(path_, "inflate failed for " + entry.name);

    std::vector<uint8_t> data;
    if (entry.method == 8 && map_.mapped()) {
        // Inflated straight from the mapping, without a copy of the deflate data.
        data = inflateRaw(map_.data() + dataOffset, entry.compressedSize, map_, entry, path_);
    } else {
        data.resize(entry.compressedSize);
        if (!data.empty()) copyAt(dataOffset, data.data(), data.size());
        if (entry.method == 8) {
            data = inflateRaw(data.data(), data.size(), map_, entry, path_);
        } else if (entry.method != 0) {
            fail(path_, "unsupported compression method " + std::to_string(entry.method) + " for " + entry.name);
        }
    }

    uint32_t crc = static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
    if (crc != entry.crc32) fail(path_, "CRC mismatch for " + entry.name);
    return data;
}

}  // namespace tlm::fs
