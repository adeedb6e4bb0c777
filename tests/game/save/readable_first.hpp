#pragma once

// Under AddressSanitizer, the bytes past the first `size` of a buffer cannot be read while
// it lives, as if the buffer ended there.

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tlm::test {

class ReadableFirst {
public:
    ReadableFirst(const std::vector<uint8_t>& bytes, size_t size)
        : tail_(bytes.data() + size), length_(bytes.size() - size) {
        ASAN_POISON_MEMORY_REGION(tail_, length_);
    }
    ~ReadableFirst() { ASAN_UNPOISON_MEMORY_REGION(tail_, length_); }
    ReadableFirst(const ReadableFirst&) = delete;
    ReadableFirst& operator=(const ReadableFirst&) = delete;

private:
    const uint8_t* tail_;
    size_t length_;
};

}  // namespace tlm::test
