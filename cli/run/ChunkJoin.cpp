#include "cli/run/ChunkJoin.h"

#include "cli/output/ChunkRecord.h"
#include "cli/output/OutputChecks.h"
#include "cli/system/ChildProcess.h"
#include "cli/system/TempFile.h"
#include "cli/video/Codecs.h"
#include "cli/video/Ffmpeg.h"
#include "cli/video/SoundJoin.h"
#include "cli/video/StreamCopy.h"
#include "values/CliError.h"
#include "values/Words.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <system_error>

namespace lw::cli {

using values::CliError;
using values::UsageError;

namespace {

namespace fs = std::filesystem;

struct Held {
    std::string path;
    ChunkRecord record;
};

std::string rangeText(const FrameRange& r)
{
    return std::to_string(r.first) + "-" + std::to_string(r.last);
}

// Each piece with its record, as it was when its chunk finished.
Held held(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        throw UsageError("the piece " + values::quoted(path) + " is missing");
    std::optional<ChunkRecord> record;
    try {
        record = readChunkRecord(path);
    } catch (const CliError& e) {
        throw UsageError(e.what());
    }
    if (!record)
        throw UsageError("the piece " + values::quoted(path) + " has no record beside it (" + chunkRecordPath(path) +
                         "): it is not a chunk of a run, or its chunk did not finish");
    const uint64_t bytes = fs::file_size(path, ec);
    if (ec || bytes != record->bytes)
        throw UsageError("the piece " + values::quoted(path) + " is damaged: " + std::to_string(bytes) +
                         " bytes, written as " + std::to_string(record->bytes));
    return {path, std::move(*record)};
}

// The pieces one run's, of one encoding, every frame of it once and in order.
void checkPieces(const std::vector<Held>& pieces)
{
    const Held& a = pieces.front();
    for (const Held& p : pieces) {
        const ChunkRecord &r = p.record, &first = a.record;
        if (r.run != first.run || r.runFrames != first.runFrames)
            throw UsageError("the pieces " + values::quoted(a.path) + " and " + values::quoted(p.path) +
                             " are of different runs");
        for (const auto& [what, x, y] :
             {std::tuple{"codec", r.codec, first.codec}, std::tuple{"container", r.muxer, first.muxer},
              std::tuple{"size", std::to_string(r.width) + "x" + std::to_string(r.height),
                         std::to_string(first.width) + "x" + std::to_string(first.height)},
              std::tuple{"frame rate", r.rate.text(), first.rate.text()}})
            if (x != y)
                throw UsageError("the pieces " + values::quoted(a.path) + " and " + values::quoted(p.path) +
                                 " differ in " + what + ": " + y + " and " + x);
    }
    int64_t next = 1; // the first frame no piece has held yet
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const FrameRange& f = pieces[i].record.frames;
        if (f.first > next)
            throw UsageError("frames " + std::to_string(next) + "-" + std::to_string(f.first - 1) +
                             " of the run are missing: no piece holds them (" + values::quoted(pieces[i].path) +
                             " starts at " + std::to_string(f.first) + ")");
        if (f.first < next)
            throw UsageError("the pieces " + values::quoted(pieces[i - 1].path) + " (" +
                             rangeText(pieces[i - 1].record.frames) + ") and " + values::quoted(pieces[i].path) + " (" +
                             rangeText(f) + ") overlap");
        next = int64_t(f.last) + 1;
    }
    if (next <= a.record.runFrames)
        throw UsageError("frames " + std::to_string(next) + "-" + std::to_string(a.record.runFrames) +
                         " of the run are missing: no piece holds them");
}

} // namespace

int joinChunks(const JoinRequest& request)
{
    setStallTimeout(request.stallTimeout);
    if (request.pieces.empty())
        throw UsageError("join: no pieces");
    std::vector<Held> pieces;
    for (const std::string& path : request.pieces)
        pieces.push_back(held(path));
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Held& x, const Held& y) { return x.record.frames.first < y.record.frames.first; });
    checkPieces(pieces);
    const ChunkRecord& run = pieces.front().record;

    // The output: a movie in the pieces' container, none of the pieces.
    if (!isVideoPath(request.output))
        throw UsageError("-o: '" + request.output + "' is not a movie");
    const Encoding movie = chooseEncoding(request.output, "", std::nullopt, false);
    if (movie.muxer != run.muxer)
        throw UsageError("-o: '" + request.output + "' is written as " + movie.muxer + ", the pieces are " +
                         run.muxer + ": give the output the pieces' extension");
    std::error_code ec;
    for (const Held& p : pieces)
        if (fs::equivalent(p.path, request.output, ec))
            throw UsageError("-o: '" + request.output + "' is one of the pieces");
    refuseToClobber(request.output, request.noClobber);
    const Soundtrack& track = request.soundtrack;
    if (!track.file.empty()) {
        if (run.audioCodec.empty())
            throw UsageError("--audio: '" + request.output + "' carries no sound");
        checkSoundtrack(track.file);
    }
    const AudioPlan sound = withSoundtrack(run.sound, track, run.runFrames, run.rate);

    requireFfmpeg();
    // Every piece whole: as many frames as it holds, each where a joined stream may take it.
    std::vector<std::future<CopyStream>> probes;
    for (const Held& p : pieces)
        probes.push_back(std::async(std::launch::async, [path = p.path] { return probeCopyStream(path); }));
    std::vector<CopyStream> streams;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        try {
            streams.push_back(probes[i].get());
        } catch (const CliError& e) {
            throw UsageError("the piece " + values::quoted(pieces[i].path) + " is damaged: " + e.what());
        }
        const CopyStream& s = streams.back();
        if (int64_t(s.pts.size()) != pieces[i].record.frames.count() || s.width != run.width || s.height != run.height)
            throw UsageError("the piece " + values::quoted(pieces[i].path) + " is damaged: it holds " +
                             std::to_string(s.pts.size()) + " frames of " + std::to_string(s.width) + "x" +
                             std::to_string(s.height) + ", its record " +
                             std::to_string(pieces[i].record.frames.count()) + " of " + std::to_string(run.width) +
                             "x" + std::to_string(run.height));
    }
    PieceTiming timing{run.rate, streams.front().tbNum, streams.front().tbDen, 0};
    std::vector<Piece> list;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (const std::string why = streamMismatch(streams.front(), streams[i]); !why.empty())
            throw UsageError("the pieces " + values::quoted(pieces.front().path) + " and " +
                             values::quoted(pieces[i].path) + " cannot be joined: " + why);
        timing.delay = std::max({timing.delay, streams[i].delay, streams[i].reorder});
        list.push_back({pieces[i].path, int(pieces[i].record.frames.count())});
    }

    TempFile out(request.output, request.noClobber ? Existing::keep : Existing::replace);
    const fs::path folder = out.inPlace() ? fs::temp_directory_path() : fs::path(out.path()).parent_path();
    const std::string stem = fs::path(request.output).stem().string();
    TempFile concat((folder / (stem + "-pieces.ffconcat")).string());
    std::unique_ptr<TempFile> soundFile;
    const int64_t frames = run.runFrames;
    if (!sound.filter.empty() && !run.audioCodec.empty()) {
        soundFile = std::make_unique<TempFile>((folder / (stem + "-sound.mp4")).string());
        SoundJoin(sound, run.audioCodec, double(frames) / run.rate.fps(), soundFile->path()).finish();
    }
    const int joined =
        joinPieces(list, timing, soundFile ? soundFile->path() : std::string(), int(frames), run.muxer, concat, out.path());
    if (joined != frames)
        throw CliError(writeFailure(request.output, "the joined movie has " + std::to_string(joined) + " frames, not " +
                                                        std::to_string(frames)));
    if (!out.inPlace())
        if (const std::string unsteady = unsteadyTimes(probeCopyStream(out.path()), run.rate); !unsteady.empty())
            throw CliError(writeFailure(request.output, "in the joined movie " + unsteady));
    out.commit();
    return 0;
}

} // namespace lw::cli
