// A run for a farm: `leafwright plan`, which splits a command line into chunks and their join,
// and `leafwright join`, which joins the chunks' movies.
#pragma once

namespace lw::cli {

/// leafwright join PIECES... -o OUT [--audio FILE [--audio-loop] [--audio-mix]]; argv[1] is "join".
int runJoinCommand(int argc, char** argv);

/// leafwright plan --chunks N [--json] render|turn ...; argv[1] is "plan". Prints the chunks'
/// command lines and the join's.
int runPlanCommand(int argc, char** argv);

} // namespace lw::cli
