/*
 * Borrows one image from the host through the world suite and hands it back on a further create,
 * on dispose or on destruction; allocated_ tells whether one is owed.
 */
#include "host/ScratchWorld.h"

namespace lw {

ErrCode ScratchWorld::create(int32_t width, int32_t height, PixelFormat format, uint8_t flags)
{
    if (allocated_)
        if (const ErrCode err = dispose(); err != ErrNone)
            return err;
    const auto& suite = context_->suites.get<WorldSuite2>(kWorldSuite, kWorldSuiteVersion);
    // A world that could not be given back is not asked for.
    if (!suite.newWorld || !suite.disposeWorld)
        return ErrBadCallbackParam;
    const ErrCode err = suite.newWorld(context_->inData->effectRef, width, height, flags, format, &buffer_);
    // A refused request leaves allocated_ false, so nothing is given back for it and world()
    // answers null.
    if (err == ErrNone)
        allocated_ = true;
    return err;
}

ErrCode ScratchWorld::dispose()
{
    if (!allocated_)
        return ErrNone;
    const auto& suite = context_->suites.get<WorldSuite2>(kWorldSuite, kWorldSuiteVersion);
    const ErrCode err = suite.disposeWorld(context_->inData->effectRef, &buffer_);
    buffer_ = PixelWorld{};
    allocated_ = false;
    return err;
}

PixelWorld* ScratchWorld::world()
{
    return allocated_ && buffer_.data ? &buffer_ : nullptr;
}

} // namespace lw
