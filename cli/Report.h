// The --report file: per frame, what frame setup answered and the values the render works with.
#pragma once

#include "cli/TempFile.h"
#include "compose/Image.h"
#include "minihost/FrameStep.h"
#include "minihost/Host.h"

#include <nlohmann/json.hpp>

#include <string>

namespace lw::cli {

/// Frame setup's answer: width, height, originX, originY, nothingToRender.
nlohmann::json frameSetupValues(const mh::FrameResult& frame);

/// The bytes of the effect's render context at the depth, as the host is to record them.
std::size_t renderContextBytes(compose::Depth depth);

/// The render context the effect handed to the iteration of the last frame, as the host recorded
/// it (host.iterationRecord, opted in with renderContextBytes and cleared before the frame), under
/// the effect's own names (foldPoint, foldNormal, radius, lightTerm, edgeFactor, usePaperColor,
/// backOpacity, …), with the kernel that drew it. Null when no kernel ran: nothing to render, or
/// the render settled the frame with a fill or a copy.
nlohmann::json renderContextValues(mh::Host& host, compose::Depth depth);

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
