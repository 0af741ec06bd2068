// leafwright: page turns on stills, image sequences, clips and books, through the effect loaded as a host loads it.
#include "cli/command/CommandLine.h"
#include "cli/command/Farm.h"
#include "cli/command/Info.h"
#include "cli/request/Options.h"
#include "cli/run/Run.h"
#include "cli/system/EffectPath.h"
#include "values/CliError.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

namespace {

// The command's exits: a failure while running, a mistake in what was typed.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int fail(std::string message, int code = kExitFailure)
{
    for (char& c : message)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::fprintf(stderr, "leafwright: error: %s\n", message.c_str());
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    // Past a file-size limit a write then fails (and is reported, its temporary file removed)
    // rather than the signal ending the command with the file half written.
    std::signal(SIGXFSZ, SIG_IGN);
    // An ffmpeg that stops reading shows as a failed write, reported with ffmpeg's own reason.
    std::signal(SIGPIPE, SIG_IGN);
    // ffmpeg's SVT-AV1 encoder logs at its own info level whatever -loglevel says, and anything on
    // ffmpeg's standard error fails a movie: errors only, unless the user asked for more. Set
    // before any thread starts.
    ::setenv("SVT_LOG", "1", 0);
    try {
        // A farm's commands read no effect's controls of their own.
        const std::string first = argc > 1 ? argv[1] : "";
        if (first == "join")
            return lw::cli::runJoinCommand(argc, argv);
        if (first == "plan")
            return lw::cli::runPlanCommand(argc, argv);
        lw::cli::Options options;
        if (const auto done = lw::cli::parseCommandLine(argc, argv, options))
            return *done;
        if (options.effectPath.empty())
            options.effectPath = lw::cli::findEffectLibrary();
        switch (options.command) {
        case lw::cli::Command::Render:
            return lw::cli::runRender(options);
        case lw::cli::Command::Turn:
            return lw::cli::runTurn(options);
        case lw::cli::Command::Info:
            return lw::cli::runInfo(options);
        }
        return fail("no command");
    } catch (const lw::values::UsageError& e) {
        fail(e.what());
        std::fputs(e.usage.c_str(), stderr);
        return kExitUsage;
    } catch (const lw::values::CliError& e) {
        return fail(e.what());
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
