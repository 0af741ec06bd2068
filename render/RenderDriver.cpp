#include "render/RenderDriver.h"

namespace lw {

ErrCode renderFrame(CallContext& context)
{
    context.outputPixelFormat();
    return ErrNone;
}

} // namespace lw
