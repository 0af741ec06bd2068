// How many CPUs the command may use.
#pragma once

namespace lw::cli {

/// The CPUs this process may run on, which a container or `taskset` may make fewer than the
/// machine's; at least 1.
int cpusAllowed();

} // namespace lw::cli
