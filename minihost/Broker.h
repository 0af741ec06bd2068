// The host's suite broker: hands out suites by exact name and version.
//
// Its entries carry no effect reference, so it keeps nothing per host: every host hands out the same
// broker and the same suite tables, and each suite entry finds its host through the effect reference
// it is passed. Any number of hosts may be alive at once.
#pragma once

#include "host/HostInterface.h"

namespace lw::mh {

/// The broker record every host's InData points at.
const SuiteBroker& suiteBroker();

/// The host's table of the suite (name, version), or null when the host has no such suite.
const void* suiteTable(const char* name, int32_t version);

} // namespace lw::mh
