#include "compose/Frame.h"

#include "compose/Composite.h"
#include "compose/HostImage.h"

namespace lw::compose {

LayerFrame renderLayer(mh::Host& host, PixelWorld& layer, Depth depth)
{
    LayerFrame frame;
    frame.result = mh::renderFrame(host, layer, formatOf(depth));
    const mh::FrameResult& r = frame.result;
    if (!r.ok())
        return frame;
    if (r.rendered && r.output.width() > 0 && r.output.height() > 0) {
        frame.image = fromWorld(r.output);
        frame.originX = r.originX;
        frame.originY = r.originY;
    } else {
        // Nothing to render (or an empty extent): the layer's area, transparent.
        frame.image = Image(depth, layer.width, layer.height);
    }
    return frame;
}

Image onLayer(const LayerFrame& frame, int width, int height, const Image* under)
{
    Image out = crop(frame.image, frame.originX, frame.originY, width, height);
    if (under)
        compositeUnder(out, *under, 0, 0);
    return out;
}

} // namespace lw::compose
