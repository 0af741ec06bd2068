// The host's suite broker: hands out suites by exact name and version, counts every acquisition
// and release, and refuses named suites on request so tests can prove nothing leaks.
#pragma once

#include "host/HostInterface.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace lw::mh {

class Broker {
public:
    Broker();
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    /// The record the effect receives in InData.
    [[nodiscard]] const SuiteBroker* record() const { return record_; }

    /// Makes a suite available under (name, version).
    void offer(const std::string& name, int32_t version, const void* table);
    /// Every version of `name` is refused from now on (or served again with refuse(name, false)).
    void refuse(const std::string& name, bool refused = true);

    [[nodiscard]] int acquired(const std::string& name, int32_t version) const;
    [[nodiscard]] int released(const std::string& name, int32_t version) const;
    /// Acquisitions not yet released, over every suite; 0 when nothing leaked.
    [[nodiscard]] int outstanding() const;
    /// Every acquisition or release without a matching one, e.g. a release of a suite never acquired.
    [[nodiscard]] int mismatched() const { return mismatched_; }
    void resetCounts();

    ErrCode acquire(const char* name, int32_t version, const void** table);
    ErrCode release(const char* name, int32_t version);

private:
    using Key = std::pair<std::string, int32_t>;
    struct Entry {
        const void* table = nullptr;
        int acquired = 0;
        int released = 0;
    };

    mutable std::mutex mutex_;
    std::map<Key, Entry> suites_;
    std::map<std::string, bool> refused_;
    int mismatched_ = 0;
    const SuiteBroker* record_;
    int slot_;
};

} // namespace lw::mh
