#include "minihost/Broker.h"

#include "minihost/ControlStore.h"
#include "minihost/Iteration.h"
#include "minihost/Sampling.h"
#include "minihost/Worlds.h"

#include <cstring>

namespace lw::mh {
namespace {

struct Offer {
    const char* name;
    int32_t version;
    const void* table;
};

// Looked up at each acquisition rather than built once, so that no host depends on the order in
// which the suites' tables are initialised.
const void* find(const char* name, int32_t version)
{
    const Offer offers[] = {
        {kWorldSuite, kWorldSuiteVersion, &worldSuite()},
        {kIterate8Suite, kIterateSuiteVersion, &iterate8Suite()},
        {kIterate16Suite, kIterateSuiteVersion, &iterate16Suite()},
        {kIterateFloatSuite, kIterateSuiteVersion, &iterateFloatSuite()},
        {kParamUtilsSuite, kParamUtilsSuiteVersion, &paramUtilsSuite()},
        {kColorParamSuite, kColorParamSuiteVersion, &colorParamSuite()},
        {kSamplingFloatSuite, kSamplingFloatSuiteVersion, &samplingFloatSuite()},
    };
    for (const Offer& o : offers)
        if (o.version == version && std::strcmp(o.name, name) == 0)
            return o.table;
    return nullptr;
}

ErrCode acquire(const char* name, int32_t version, const void** table)
{
    if (!name || !table)
        return ErrBadCallbackParam;
    const void* found = find(name, version);
    if (!found)
        return ErrBadCallbackParam;
    *table = found;
    return ErrNone;
}

// The suites are tables of plain functions that live as long as the program: a release frees nothing.
ErrCode release(const char* name, int32_t version)
{
    return name && find(name, version) ? ErrNone : ErrBadCallbackParam;
}

const SuiteBroker kBroker{&acquire, &release};

} // namespace

const SuiteBroker& suiteBroker() { return kBroker; }

const void* suiteTable(const char* name, int32_t version) { return name ? find(name, version) : nullptr; }

} // namespace lw::mh
