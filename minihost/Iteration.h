// The iteration suites: run the effect's kernel over a destination world on several threads.
#pragma once

#include "host/HostInterface.h"

namespace lw::mh {

const Iterate8Suite1& iterate8Suite();
const Iterate16Suite1& iterate16Suite();
const IterateFloatSuite1& iterateFloatSuite();

} // namespace lw::mh
