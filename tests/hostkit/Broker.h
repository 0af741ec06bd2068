// A test's suite broker: hands out the suites it was offered by exact name and version, counts every
// acquisition and release, and refuses named suites on request, so tests can prove nothing leaks.
#pragma once

#include "host/HostInterface.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace lw::hk {

class Broker {
public:
    /// Takes one of the harness's slots; throws std::runtime_error when none is free.
    Broker();
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    /// The record to put into InData: its entries reach this broker.
    [[nodiscard]] const SuiteBroker* record() const { return record_; }

    /// Makes a suite available under (name, version), in place of any offered before.
    void offer(const std::string& name, int32_t version, const void* table);
    /// Every version of `name` is refused from now on (or served again with refuse(name, false)).
    void refuse(const std::string& name, bool refused = true);

    [[nodiscard]] int acquired(const std::string& name, int32_t version) const;
    [[nodiscard]] int released(const std::string& name, int32_t version) const;
    /// Acquisitions not yet released, over every suite; 0 when nothing leaked.
    [[nodiscard]] int outstanding() const;
    /// Every release without a matching acquisition, e.g. of a suite never acquired.
    [[nodiscard]] int mismatched() const;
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
    int slot_;
    const SuiteBroker* record_;
};

} // namespace lw::hk
