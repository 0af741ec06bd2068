// What a chunk of a run written as a movie holds, kept beside it in MOVIE.chunk.json, so that its
// join can tell one run's pieces apart from another's, in order and whole, and knows the run's
// sound, which no piece carries.
#pragma once

#include "cli/input/FramePattern.h"
#include "cli/video/FrameRate.h"
#include "cli/video/VideoWriter.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lw::cli {

struct ChunkRecord {
    std::string run;      ///< the run's key: its command line but for the output and the chunk
    FrameRange frames;    ///< the run's frames the piece holds, counted from 1
    int64_t runFrames = 0; ///< the whole run's
    FrameRate rate;
    int width = 0, height = 0;
    std::string codec, muxer, audioCodec; ///< the encoder, the container, the sound's encoder (empty: none)
    uint64_t bytes = 0; ///< the movie's size when it was written, to tell a piece cut short
    AudioPlan sound;    ///< the whole run's sound; its files as absolute paths
};

/// MOVIE.chunk.json.
std::string chunkRecordPath(const std::string& movie);

/// Writes the record beside `movie`, which is in place; its size taken from it. Throws CliError.
void writeChunkRecord(ChunkRecord record, const std::string& movie);

/// The record beside `movie`; nullopt when there is none. Throws CliError when it cannot be read.
std::optional<ChunkRecord> readChunkRecord(const std::string& movie);

/// Removes a record left beside `movie` by an earlier run, before the movie is made again: a
/// chunk that fails then leaves none, and its join refuses.
void removeChunkRecord(const std::string& movie);

} // namespace lw::cli
