/*
 * Serves suites to the effect through plain function pointers and keeps the books on them. A call
 * enters through the record of a slot, which leads to the Broker holding that slot, and ends in
 * acquire or release. Both work on the same tables as the test's own calls, under one mutex.
 * Counts belong to a name and version and grow only when a request succeeds.
 */
#include "tests/hostkit/Broker.h"

#include "tests/hostkit/Slots.h"

#include <array>

namespace lw::hk {
namespace {

// A broker's entries are handed no pointer to find it by, so each live Broker takes a slot whose
// record's functions are bound to it.
Slots<Broker> gBrokers;

// The lambdas must convert to function pointers and so can capture nothing; the slot number
// reaches them as the template argument N.
struct MakeRecord {
    template <int N> static constexpr SuiteBroker at()
    {
        return {[](const char* name, int32_t version, const void** table) {
                    return gBrokers.at(N)->acquire(name, version, table);
                },
                [](const char* name, int32_t version) { return gBrokers.at(N)->release(name, version); }};
    }
};
constexpr std::array<SuiteBroker, kSlots> kRecords = slotTable<SuiteBroker, MakeRecord>();

} // namespace

// The record is picked by slot_, which is declared before record_ and therefore set first.
Broker::Broker() : slot_(gBrokers.claim(this, "suite brokers")), record_(&kRecords[std::size_t(slot_)]) {}

Broker::~Broker() { gBrokers.release(slot_); }

void Broker::offer(const std::string& name, int32_t version, const void* table)
{
    std::lock_guard lock(mutex_);
    // Only the table is replaced; counts gathered under the same key stay.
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

int Broker::mismatched() const
{
    std::lock_guard lock(mutex_);
    return mismatched_;
}

// A suite still held at this point loses its acquisition, so its later release counts as
// mismatched.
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
    // A refusal wins over an offered table, but release does not look at it: a suite acquired
    // earlier can still be given back.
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
    // Released can never pass acquired, so no entry's difference is negative and one suite's
    // surplus cannot hide another's leak in outstanding.
    if (it == suites_.end() || it->second.released >= it->second.acquired) {
        ++mismatched_;
        return ErrBadCallbackParam;
    }
    ++it->second.released;
    return ErrNone;
}

} // namespace lw::hk
