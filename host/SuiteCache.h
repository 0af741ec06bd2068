// Suites acquired on first use and released together when the command ends.
#pragma once

#include "host/HostInterface.h"

namespace lw {

/// Holds every suite acquired during one command; releases them all when destroyed.
class SuiteCache {
public:
    /// Raises ErrBadCallbackParam when the host gave no broker.
    explicit SuiteCache(const SuiteBroker* broker);
    ~SuiteCache();
    SuiteCache(const SuiteCache&) = delete;
    SuiteCache& operator=(const SuiteCache&) = delete;

    /// The suite's table, acquired on first use; raises ErrBadCallbackParam when the host refuses it.
    [[nodiscard]] const void* get(const char* name, int32_t version);

    template <class Suite>
    [[nodiscard]] const Suite& get(const char* name, int32_t version)
    {
        return *static_cast<const Suite*>(get(name, version));
    }

private:
    // The effect asks for six (name, version) pairs at most, so a small fixed table suffices.
    struct Slot {
        const char* name;
        int32_t version;
        const void* table;
    };
    static constexpr int kSlots = 8;

    const SuiteBroker* broker_;
    Slot slots_[kSlots] = {};
    int used_ = 0;
};

} // namespace lw
