#include "cli/command/RunLine.h"

#include <cstdint>
#include <cstdio>

namespace lw::cli {

SplitLine splitLine(const std::vector<std::string>& words, const std::vector<LineFlag>& flags)
{
    SplitLine line;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const LineFlag* hit = nullptr;
        bool joined = false; // the value in the same word
        for (const LineFlag& f : flags) {
            if (w == f.name || (!f.shortName.empty() && w == f.shortName)) {
                hit = &f;
            } else if (f.value && (w.rfind(f.name + "=", 0) == 0 ||
                                   (!f.shortName.empty() && w.size() > f.shortName.size() &&
                                    w.rfind(f.shortName, 0) == 0 && w[1] != '-'))) {
                hit = &f;
                joined = true;
            }
            if (hit)
                break;
        }
        if (!hit) {
            line.rest.push_back(w);
            continue;
        }
        line.taken.push_back(w);
        if (hit->value && !joined && i + 1 < words.size())
            line.taken.push_back(words[++i]);
    }
    return line;
}

const std::vector<LineFlag>& pieceFlags()
{
    static const std::vector<LineFlag> flags{{"--output", "-o", true}, {"--chunk", "", true}};
    return flags;
}

const std::vector<LineFlag>& soundtrackFlags()
{
    static const std::vector<LineFlag> flags{
        {"--audio", "", true}, {"--audio-loop", "", false}, {"--audio-mix", "", false}};
    return flags;
}

std::string runKeyOf(const std::vector<std::string>& words)
{
    // FNV-1a over the words, each ended by a zero byte so that "a b" and "ab" differ.
    uint64_t h = 14695981039346656037ull;
    for (const std::string& w : splitLine(words, pieceFlags()).rest)
        for (const char c : w + '\0') {
            h ^= uint8_t(c);
            h *= 1099511628211ull;
        }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

} // namespace lw::cli
