#pragma once

// Read-only mappings of pack files, and reads from them that survive the file being cut
// short by another program (touching a page past the new end raises SIGBUS).

#include <cstddef>
#include <cstdint>

namespace tlm::fs {

// A shared read-only mapping of the first bytes of an open file; empty until mapped.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool mapped() const { return data_ != nullptr; }

    // Maps the first `size` bytes of the file. False, and nothing mapped, when the file
    // cannot be mapped (size 0, a special file, no address space left); the caller then
    // reads with positioned reads instead.
    bool map(int fd, uint64_t size);

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Runs fn(arg). A SIGBUS raised by touching [begin, begin + size) abandons the call at the
// faulting instruction and returns false; any other SIGBUS goes to the handler that was in
// place before. fn must not throw and must not hold objects that need destruction.
bool callGuarded(const uint8_t* begin, size_t size, void (*fn)(void*), void* arg);

}  // namespace tlm::fs
