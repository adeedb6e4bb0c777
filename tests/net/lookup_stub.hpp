#pragma once

// A name lookup for resolver tests: it answers only when the test releases it, from a
// table of names or with one answer for the rest. Installed for the stub's life; its
// destructor releases every lookup and waits until their threads have let go of it.

#include "net/resolver.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tlm::test {

class LookupStub {
public:
    explicit LookupStub(std::map<std::string, uint32_t> known = {}, bool held = true) {
        gate->known = std::move(known);
        gate->released = !held;
        previous = net::replaceHostLookup([gate = gate](const std::string& host) {
            std::unique_lock lock(gate->mutex);
            gate->asked.push_back(host);
            gate->wake.wait(lock, [&] { return gate->released; });
            const auto it = gate->known.find(host);
            return it != gate->known.end() ? std::optional<uint32_t>(it->second) : gate->fallback;
        });
    }
    ~LookupStub() {
        release(std::nullopt);
        net::replaceHostLookup(std::move(previous));
        while (gate.use_count() > 1) std::this_thread::yield();
    }
    LookupStub(const LookupStub&) = delete;
    LookupStub& operator=(const LookupStub&) = delete;

    // Lets the held lookups answer; names not in the table get `fallback`.
    void release(std::optional<uint32_t> fallback) {
        std::lock_guard lock(gate->mutex);
        if (gate->released) return;
        gate->fallback = fallback;
        gate->released = true;
        gate->wake.notify_all();
    }

    std::vector<std::string> asked() {
        std::lock_guard lock(gate->mutex);
        return gate->asked;
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable wake;
        bool released = false;
        std::map<std::string, uint32_t> known;
        std::optional<uint32_t> fallback;
        std::vector<std::string> asked;
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    net::HostLookup previous;
};

// Waits until a lookup thread has let go of its record, which `othersKeeping` shares
// still hold.
inline void waitForLookupThread(const std::weak_ptr<net::Resolver::Lookup>& record, long othersKeeping = 0) {
    while (record.use_count() > othersKeeping) std::this_thread::yield();
}

}  // namespace tlm::test
