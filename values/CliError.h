// The one error the command reports: a message for the user, shown as "leafwright: error: …".
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace lw::cli {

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

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

} // namespace lw::cli
