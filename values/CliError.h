// The one error every front end of the command's spellings reports (the command, the browser module):
// a message for the user, which the command shows as "leafwright: error: …".
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace lw::values {

/// A failure the user can act on; the message is one line and names what went wrong.
struct CliError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// A mistake in what the user typed (an unknown flag, a value out of range): the command exits
/// with 2 for it, and with 1 for a failure while running.
struct UsageError : CliError {
    explicit UsageError(const std::string& message, std::string usage = {})
        : CliError(message), usage(std::move(usage))
    {
    }
    std::string usage; ///< lines shown after the message (a usage line, the subcommands), or empty
};

} // namespace lw::values
