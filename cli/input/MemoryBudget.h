// How much memory a run may take, and what its pictures need, counted before they are made: a
// small file can ask for a large layer, and frame setup for a much larger output.
#pragma once

#include "compose/Image.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lw::cli {

/// The memory this process may have: the least of the machine's memory, its control group's limit
/// and its address-space limit.
uint64_t memoryAllowed();

/// --max-memory's default: half of memoryAllowed(), leaving the rest to the libraries, the effect
/// and the rest of the machine.
uint64_t defaultMaxMemory();

/// "512M", "8G", "1.5GiB", "4096K" or plain bytes; K, M, G and T are powers of 1024. Nullopt when
/// malformed, zero or beyond 2^62 bytes.
std::optional<uint64_t> parseByteSize(const std::string& text);

/// A size for people: "2.8 GiB", "512 MiB", "12 KiB", "100 bytes".
std::string byteText(uint64_t bytes);

/// A host world of the size, rows padded as the minimal host pads them.
uint64_t worldBytes(int64_t width, int64_t height, compose::Depth depth);
/// A packed image of the size.
uint64_t imageBytes(int64_t width, int64_t height, compose::Depth depth);

/// The memory a run holds for its whole length, and the check of what one step needs on top.
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t limit) : limit_(limit) {}

    /// Throws CliError unless `bytes` more than what is held fit in the limit; the message names
    /// `what`, the size and --max-memory.
    void require(uint64_t bytes, const std::string& what) const;
    /// Counts `bytes` as held for the rest of the run.
    void hold(uint64_t bytes) { held_ += bytes; }

    /// What the limit leaves beyond what is held.
    [[nodiscard]] uint64_t left() const { return limit_ > held_ ? limit_ - held_ : 0; }

private:
    uint64_t limit_;
    uint64_t held_ = 0;
};

} // namespace lw::cli
