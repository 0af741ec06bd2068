#include "cli/command/Farm.h"

#include "cli/command/CommandLine.h"
#include "cli/command/RunLine.h"
#include "cli/request/Options.h"
#include "cli/run/ChunkJoin.h"
#include "cli/run/RunPlan.h"
#include "cli/system/EffectPath.h"
#include "cli/video/Codecs.h"
#include "values/CliError.h"
#include "values/ParseInteger.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace lw::cli {

using values::parseInteger;
using values::UsageError;

namespace {

// A word as a POSIX shell reads it back: bare when it holds nothing the shell treats specially.
std::string shellWord(const std::string& w)
{
    if (!w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=:,+%@") ==
                          std::string::npos)
        return w;
    std::string q = "'";
    for (const char c : w)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string shellLine(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& w : words)
        line += (line.empty() ? "" : " ") + shellWord(w);
    return line;
}

// OUT.mp4's chunk k of n: OUT.part03-of-04.mp4, beside it.
std::string piecePath(const std::string& output, int k, int n)
{
    const std::filesystem::path p(output);
    const int width = int(std::to_string(n).size());
    char part[64];
    std::snprintf(part, sizeof part, ".part%0*d-of-%0*d", width, k, width, n);
    return (p.parent_path() / (p.stem().string() + part + p.extension().string())).string();
}

} // namespace

int runJoinCommand(int argc, char** argv)
{
    JoinRequest r;
    std::string stall;
    CLI::App app{"leafwright join: the movies of one run's chunks (--chunk) joined, its sound added once",
                 "leafwright join"};
    app.add_option("pieces", r.pieces, "the chunks' movies, each with its record beside it (MOVIE.chunk.json)")
        ->required()
        ->type_name("PIECE...");
    app.add_option("-o,--output", r.output, "the joined movie, in the pieces' container")->required()->type_name("FILE");
    app.add_option("--audio", r.soundtrack.file, "a soundtrack instead of the run's own sound")->type_name("FILE");
    app.add_flag("--audio-loop", r.soundtrack.loop, "repeat the soundtrack to the movie's length");
    app.add_flag("--audio-mix", r.soundtrack.mix, "mix the soundtrack over the run's own sound");
    app.add_flag("--no-clobber", r.noClobber, "refuse to replace an existing output file");
    app.add_option("--stall-timeout", stall, "seconds ffmpeg may make no progress before it is ended; 0: never")
        ->type_name("SECONDS");
    try {
        app.parse(argc - 1, argv + 1);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        throw UsageError("join: " + std::string(e.what()));
    }
    if ((r.soundtrack.loop || r.soundtrack.mix) && r.soundtrack.file.empty())
        throw UsageError("--audio-loop and --audio-mix go with --audio");
    if (!stall.empty()) {
        const auto s = parseInteger<int>(stall);
        if (!s || *s < 0)
            throw UsageError("--stall-timeout: '" + stall + "' is not a whole number of seconds");
        r.stallTimeout = std::chrono::seconds(*s);
    }
    return joinChunks(r);
}

int runPlanCommand(int argc, char** argv)
{
    // The plan's own flags come before the run's command, which starts at render or turn.
    int chunks = 0;
    bool json = false;
    int at = 2;
    for (; at < argc; ++at) {
        const std::string w = argv[at];
        if (w == "render" || w == "turn")
            break;
        if (w == "--json") {
            json = true;
        } else if (w == "--chunks" || w.rfind("--chunks=", 0) == 0) {
            const std::string text = w == "--chunks" ? (at + 1 < argc ? argv[++at] : "") : w.substr(9);
            const auto n = parseInteger<int>(text);
            if (!n || *n < 1)
                throw UsageError("--chunks: '" + text + "' is not a number of chunks, 1 or more");
            chunks = *n;
        } else {
            throw UsageError("plan: '" + w + "' is not --chunks N or --json; the run's command (render or turn) "
                             "comes after them");
        }
    }
    if (chunks == 0)
        throw UsageError("plan: --chunks N is needed");
    if (at == argc)
        throw UsageError("plan: the run's command line (render ... or turn ...) follows the plan's flags");

    // The run as its own command would plan it: its frames counted, its inputs and output checked.
    std::vector<char*> runArgv{argv[0]};
    runArgv.insert(runArgv.end(), argv + at, argv + argc);
    Options o;
    if (const auto done = parseCommandLine(int(runArgv.size()), runArgv.data(), o))
        return *done;
    if (o.chunk)
        throw UsageError("plan: the run's command line has --chunk already");
    if (o.effectPath.empty())
        o.effectPath = findEffectLibrary();
    RunInputs inputs(o);
    const int64_t frames = RunPlan(o, o.command == Command::Turn, inputs).wholeRun().count();
    if (chunks > frames)
        throw UsageError("--chunks: " + std::to_string(chunks) + " chunks of a run of " + std::to_string(frames) +
                         " frames");

    const std::vector<std::string> words(argv + at, argv + argc);
    const bool movie = isVideoPath(o.output);
    // A chunk takes no soundtrack: the join adds it.
    std::vector<LineFlag> moved = pieceFlags();
    if (movie)
        moved.insert(moved.end(), soundtrackFlags().begin(), soundtrackFlags().end());
    const SplitLine split = splitLine(words, moved);
    const std::vector<std::string> soundWords = splitLine(words, soundtrackFlags()).taken;

    nlohmann::json plan = {{"frames", frames}, {"chunks", nlohmann::json::array()}};
    std::vector<std::string> join{argv[0], "join"};
    std::string text;
    for (int k = 0; k < chunks; ++k) {
        const int first = int(1 + frames * k / chunks), last = int(frames * (k + 1) / chunks);
        const std::string out = movie ? piecePath(o.output, k + 1, chunks) : o.output;
        std::vector<std::string> line{argv[0]};
        line.insert(line.end(), split.rest.begin(), split.rest.end());
        line.insert(line.end(), {"-o", out, "--chunk", std::to_string(first) + "-" + std::to_string(last)});
        plan["chunks"].push_back({{"first", first}, {"last", last}, {"output", out}, {"command", line}});
        text += shellLine(line) + "\n";
        join.push_back(out);
    }
    // Image files are the run's own frames, each under its number: nothing to join.
    if (movie) {
        join.insert(join.end(), {"-o", o.output});
        join.insert(join.end(), soundWords.begin(), soundWords.end());
        plan["join"] = join;
        text += shellLine(join) + "\n";
    } else {
        plan["join"] = nullptr;
    }
    const std::string out = json ? plan.dump(2) + "\n" : text;
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

} // namespace lw::cli
