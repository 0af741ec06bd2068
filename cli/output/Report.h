// The --report file: per frame, what frame setup answered and the values the render works with.
#pragma once

#include "cli/system/TempFile.h"
#include "compose/Image.h"
#include "minihost/FrameStep.h"
#include "minihost/Host.h"

#include <nlohmann/json.hpp>

#include <string>

namespace lw::cli {

/// Frame setup's answer: width, height, originX, originY, nothingToRender.
nlohmann::json frameSetupValues(const mh::FrameResult& frame);

/// How many bytes of user data the effect of this version (as global setup packs it) hands its
/// iteration at the depth, for the host to record; 0 for a version the command does not know.
std::size_t renderContextBytes(uint32_t effectVersion, compose::Depth depth);

/// What the host saw of the last frame's iteration (host.iterationRecord, opted in with
/// renderContextBytes and cleared before the frame): the user data it was handed, as hex bytes, with
/// the effect's version that fixes their layout; the most samples one kernel call took; and the
/// kernel that makes of it: "TwoSidedKernel" when a pixel sampled both sides of the sheet, else
/// "OneSidedKernel" (a render whose curl covers no pixel reads as one-sided). Null when no kernel
/// ran: nothing to render, or the render settled the frame with a fill or a copy.
nlohmann::json renderContextValues(const mh::Host& host, uint32_t effectVersion, compose::Depth depth);

/// The --report file, written frame by frame under a temporary name, so that a run holds one
/// frame's record at a time however many frames it has; renamed into place when the run is done.
/// The file reads as {"frames": [record, …]}.
class ReportWriter {
public:
    /// Creates the temporary file; throws CliError.
    explicit ReportWriter(const std::string& path);
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    /// Appends one frame's record; throws CliError when writing fails.
    void add(const nlohmann::json& record);
    /// Ends the file and renames it into place; throws CliError.
    void finish();

private:
    void flush();

    TempFile file_;
    std::string pending_;
    bool empty_ = true;
};

} // namespace lw::cli
