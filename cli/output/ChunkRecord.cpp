#include "cli/output/ChunkRecord.h"

#include "values/CliError.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace lw::cli {

using values::CliError;

namespace fs = std::filesystem;

std::string chunkRecordPath(const std::string& movie) { return movie + ".chunk.json"; }

void writeChunkRecord(ChunkRecord r, const std::string& movie)
{
    std::error_code ec;
    r.bytes = fs::file_size(movie, ec);
    if (ec)
        throw CliError("'" + movie + "': " + ec.message());
    for (std::string& input : r.sound.inputs)
        input = fs::absolute(input, ec).string();
    Crossfade& x = r.sound.crossed;
    for (std::string* clip : {&x.input, &x.next})
        if (!clip->empty())
            *clip = fs::absolute(*clip, ec).string();
    const nlohmann::json j = {{"run", r.run},
                              {"first", r.frames.first},
                              {"last", r.frames.last},
                              {"runFrames", r.runFrames},
                              {"rate", {r.rate.num, r.rate.den}},
                              {"width", r.width},
                              {"height", r.height},
                              {"codec", r.codec},
                              {"muxer", r.muxer},
                              {"audioCodec", r.audioCodec},
                              {"bytes", r.bytes},
                              {"sound",
                               {{"inputs", r.sound.inputs},
                                {"looped", r.sound.looped},
                                {"filter", r.sound.filter},
                                {"crossed",
                                 {{"input", x.input},
                                  {"next", x.next},
                                  {"inputEnd", x.inputEnd},
                                  {"fade", x.fade},
                                  {"why", x.why}}}}}};
    // Whole or not at all: a record half written would name a piece that is not there.
    const std::string path = chunkRecordPath(movie);
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << j.dump(2) << "\n";
        if (!out.flush())
            throw CliError("cannot write '" + path + "'");
    }
    fs::rename(part, path, ec);
    if (ec)
        throw CliError("cannot write '" + path + "': " + ec.message());
}

std::optional<ChunkRecord> readChunkRecord(const std::string& movie)
{
    const std::string path = chunkRecordPath(movie);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    try {
        const nlohmann::json j = nlohmann::json::parse(in);
        ChunkRecord r;
        r.run = j.at("run").get<std::string>();
        r.frames = {j.at("first").get<int>(), j.at("last").get<int>()};
        r.runFrames = j.at("runFrames").get<int64_t>();
        r.rate = {j.at("rate").at(0).get<int>(), j.at("rate").at(1).get<int>()};
        r.width = j.at("width").get<int>();
        r.height = j.at("height").get<int>();
        r.codec = j.at("codec").get<std::string>();
        r.muxer = j.at("muxer").get<std::string>();
        r.audioCodec = j.at("audioCodec").get<std::string>();
        r.bytes = j.at("bytes").get<uint64_t>();
        const nlohmann::json& s = j.at("sound");
        r.sound.inputs = s.at("inputs").get<std::vector<std::string>>();
        r.sound.looped = s.at("looped").get<std::vector<std::size_t>>();
        r.sound.filter = s.at("filter").get<std::string>();
        // A record from before crossfades were noted: its join encodes the sound whole.
        if (s.contains("crossed")) {
            const nlohmann::json& x = s.at("crossed");
            r.sound.crossed = {x.at("input").get<std::string>(), x.at("next").get<std::string>(),
                               x.at("inputEnd").get<std::string>(), x.at("fade").get<std::string>(),
                               x.at("why").get<std::string>()};
        }
        return r;
    } catch (const nlohmann::json::exception& e) {
        throw CliError("'" + path + "' is not a chunk's record: " + e.what());
    }
}

void removeChunkRecord(const std::string& movie)
{
    std::error_code ec;
    fs::remove(chunkRecordPath(movie), ec);
}

} // namespace lw::cli
