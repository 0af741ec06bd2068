/*
 * Keeps the suites one command acquires in a fixed table searched by version and name, so that
 * each pair is acquired once and then released once, last acquired first, on destruction.
 */
#include "host/SuiteCache.h"

#include "host/HostError.h"

#include <cstring>

namespace lw {

SuiteCache::SuiteCache(const SuiteBroker* broker) : broker_(broker)
{
    if (!broker_ || !broker_->acquire || !broker_->release)
        raise(ErrBadCallbackParam);
}

SuiteCache::~SuiteCache()
{
    for (int i = used_ - 1; i >= 0; --i)
        broker_->release(slots_[i].name, slots_[i].version);
}

const void* SuiteCache::get(const char* name, int32_t version)
{
    for (int i = 0; i < used_; ++i)
        if (slots_[i].version == version && std::strcmp(slots_[i].name, name) == 0)
            return slots_[i].table;
    if (used_ == kSlots)
        raise(ErrBadCallbackParam);
    const void* table = nullptr;
    if (broker_->acquire(name, version, &table) != ErrNone || !table)
        raise(ErrBadCallbackParam);
    // The slot keeps the name's pointer, not its text, so the text must outlive the cache.
    slots_[used_++] = Slot{name, version, table};
    return table;
}

} // namespace lw
