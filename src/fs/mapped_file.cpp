#include "fs/mapped_file.hpp"

#include <atomic>
#include <cstdint>
#include <csetjmp>
#include <csignal>
#include <mutex>
#include <sys/mman.h>

namespace tlm::fs {
namespace {

// The guarded range of the calling thread and where to resume when it faults. Plain data,
// so the signal handler can touch it.
struct Guard {
    sigjmp_buf* resume = nullptr;
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
};

thread_local Guard tGuard;

std::mutex gInstallMutex;
struct sigaction gPrevious {};

void onSigbus(int sig, siginfo_t* info, void*) {
    Guard& guard = tGuard;
    const auto* address = static_cast<const uint8_t*>(info->si_addr);
    // si_code > 0: raised by the kernel for this access, not sent by a process.
    if (info->si_code > 0 && guard.resume != nullptr && address >= guard.begin && address < guard.end) {
        sigjmp_buf* resume = guard.resume;
        guard.resume = nullptr;
        siglongjmp(*resume, 1);
    }
    // Not a guarded read: hand the signal back. A fault recurs when this handler returns
    // and reaches the previous handler; a sent signal is raised again.
    sigaction(SIGBUS, &gPrevious, nullptr);
    if (info->si_code <= 0) raise(sig);
}

// Puts the handler in place, again when something replaced it since. The handler that was
// there is kept to receive every SIGBUS that is not a guarded read.
void installHandler() {
    std::lock_guard lock(gInstallMutex);
    struct sigaction current {};
    if (sigaction(SIGBUS, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == onSigbus) return;
    struct sigaction ours {};
    ours.sa_sigaction = onSigbus;
    sigemptyset(&ours.sa_mask);
    // SIGBUS stays unblocked in the handler, so leaving it by siglongjmp needs no mask
    // restore and the guarded call needs no system call.
    ours.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGBUS, &ours, &gPrevious);
}

}  // namespace

bool MappedFile::map(int fd, uint64_t size) {
    if (data_ != nullptr || size == 0 || size > SIZE_MAX) return false;
    void* address = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) return false;
    installHandler();
    data_ = static_cast<const uint8_t*>(address);
    size_ = static_cast<size_t>(size);
    return true;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

bool callGuarded(const uint8_t* begin, size_t size, void (*fn)(void*), void* arg) {
    Guard& guard = tGuard;
    const Guard outer = guard;
    sigjmp_buf resume;
    if (sigsetjmp(resume, 0) != 0) {
        guard = outer;
        return false;
    }
    guard.begin = begin;
    guard.end = begin + size;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guard.resume = &resume;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    fn(arg);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guard = outer;
    return true;
}

}  // namespace tlm::fs
