// The one error the command reports: a message for the user, shown as "leafwright: error: …".
#pragma once

#include <stdexcept>
#include <string>

namespace lw::cli {

/// A failure the user can act on; the message is one line and names what went wrong.
struct CliError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace lw::cli
