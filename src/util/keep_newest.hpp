#pragma once

// Bounded queues: the oldest entries go once a queue holds more than its bound.

#include <cstddef>
#include <iterator>

namespace tlm::util {

// Drops the oldest entries of a sequence (vector or deque) until at most `bound` remain.
template <class Queue>
void keepNewest(Queue& queue, size_t bound) {
    if (queue.size() <= bound) return;
    queue.erase(queue.begin(), queue.end() - static_cast<std::ptrdiff_t>(bound));
}

}  // namespace tlm::util
