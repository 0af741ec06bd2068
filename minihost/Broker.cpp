#include "minihost/Broker.h"

#include <array>
#include <stdexcept>

namespace lw::mh {
namespace {

// The broker's entries carry no host pointer, so each live Broker takes one of a fixed set of
// records whose functions are bound to its slot. That keeps hosts independent of threads and of
// each other; 64 hosts alive at once is far more than any test or render needs.
constexpr int kSlots = 64;
std::mutex gSlotMutex;
std::array<Broker*, kSlots> gSlots{};

template <int N>
ErrCode acquireAt(const char* name, int32_t version, const void** table)
{
    return gSlots[N]->acquire(name, version, table);
}
template <int N>
ErrCode releaseAt(const char* name, int32_t version)
{
    return gSlots[N]->release(name, version);
}

template <int... N>
constexpr std::array<SuiteBroker, sizeof...(N)> makeRecords(std::integer_sequence<int, N...>)
{
    return {SuiteBroker{&acquireAt<N>, &releaseAt<N>}...};
}
const std::array<SuiteBroker, kSlots> gRecords = makeRecords(std::make_integer_sequence<int, kSlots>{});

} // namespace

Broker::Broker()
{
    std::lock_guard lock(gSlotMutex);
    for (int i = 0; i < kSlots; ++i)
        if (!gSlots[i]) {
            gSlots[i] = this;
            slot_ = i;
            record_ = &gRecords[i];
            return;
        }
    throw std::runtime_error("too many minimal hosts alive at once");
}

Broker::~Broker()
{
    std::lock_guard lock(gSlotMutex);
    gSlots[slot_] = nullptr;
}

void Broker::offer(const std::string& name, int32_t version, const void* table)
{
    std::lock_guard lock(mutex_);
    suites_[{name, version}].table = table;
}

void Broker::refuse(const std::string& name, bool refused)
{
    std::lock_guard lock(mutex_);
    refused_[name] = refused;
}

int Broker::acquired(const std::string& name, int32_t version) const
{
    std::lock_guard lock(mutex_);
    const auto it = suites_.find({name, version});
    return it == suites_.end() ? 0 : it->second.acquired;
}

int Broker::released(const std::string& name, int32_t version) const
{
    std::lock_guard lock(mutex_);
    const auto it = suites_.find({name, version});
    return it == suites_.end() ? 0 : it->second.released;
}

int Broker::outstanding() const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& [key, entry] : suites_)
        n += entry.acquired - entry.released;
    return n;
}

void Broker::resetCounts()
{
    std::lock_guard lock(mutex_);
    for (auto& [key, entry] : suites_)
        entry.acquired = entry.released = 0;
    mismatched_ = 0;
}

ErrCode Broker::acquire(const char* name, int32_t version, const void** table)
{
    if (!name || !table)
        return ErrBadCallbackParam;
    std::lock_guard lock(mutex_);
    if (const auto r = refused_.find(name); r != refused_.end() && r->second)
        return ErrBadCallbackParam;
    const auto it = suites_.find({name, version});
    if (it == suites_.end() || !it->second.table)
        return ErrBadCallbackParam;
    ++it->second.acquired;
    *table = it->second.table;
    return ErrNone;
}

ErrCode Broker::release(const char* name, int32_t version)
{
    if (!name)
        return ErrBadCallbackParam;
    std::lock_guard lock(mutex_);
    const auto it = suites_.find({name, version});
    if (it == suites_.end() || it->second.released >= it->second.acquired) {
        ++mismatched_;
        return ErrBadCallbackParam;
    }
    ++it->second.released;
    return ErrNone;
}

} // namespace lw::mh
