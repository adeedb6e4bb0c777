#pragma once

// Read-only access to the members of one zip pack: one disk, no ZIP64, no encryption,
// stored and deflated members.

#include "fs/mapped_file.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tlm::fs {

// One central directory record as kept in memory. The name has every '\' turned into
// '/' and keeps its case.
struct ZipEntry {
    std::string name;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint32_t localHeaderOffset = 0;
};

// Declared member sizes above this are refused before anything is allocated.
inline constexpr uint32_t kMaxZipEntrySize = 1u << 30;

// An open pack and its entries. Every failure throws std::runtime_error with the text
// "<path>: <message>".
class ZipArchive {
public:
    // Opens the pack and reads its central directory.
    explicit ZipArchive(std::filesystem::path path);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Files in central directory order; folder records and empty names are left out.
    const std::vector<ZipEntry>& entries() const { return entries_; }

    // The bytes of one of this archive's entries, with the CRC-32 checked.
    std::vector<uint8_t> read(const ZipEntry& entry) const;

private:
    void indexCentralDirectory();
    // Exact-length copy of file bytes; a short read fails with "unexpected end of file".
    void copyAt(uint64_t offset, void* buffer, size_t size) const;

    std::filesystem::path path_;
    std::vector<ZipEntry> entries_;
    uint64_t fileSize_ = 0;
    int fd_ = -1;  // open for the archive's whole life
    // Members are read from this mapping of the file as it was at opening, or with
    // positioned reads when it could not be mapped.
    MappedFile map_;
};

}  // namespace tlm::fs
