#include "cli/request/RunSettings.h"

#include "cli/request/Options.h"

namespace lw::cli {

RunSettings runSettings(const Options& o)
{
    return {.timeline = {.input = o.input,
                         .next = o.next,
                         .frames = o.frames,
                         .duration = o.duration,
                         .offset = o.offset,
                         .fps = o.fps},
            .book = {.pages = o.pages,
                     .depth = o.depth,
                     .downsampleX = o.downsampleX,
                     .downsampleY = o.downsampleY,
                     .hold = o.hold,
                     .duration = o.duration,
                     .reverse = o.reverse,
                     .alternateCorner = o.alternateCorner,
                     .corner = o.corner,
                     .size = o.size,
                     .dpi = o.dpi,
                     .under = o.under},
            .render = {.downsampleX = o.downsampleX,
                       .downsampleY = o.downsampleY,
                       .quality = o.quality,
                       .threads = o.threads,
                       .verbose = o.verbose != 0,
                       .controls = o.controls,
                       .keys = o.keys}};
}

} // namespace lw::cli
