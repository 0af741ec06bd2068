// One host-allocated image, given back when the scope ends.
#pragma once

#include "host/CallContext.h"

namespace lw {

class ScratchWorld {
public:
    explicit ScratchWorld(CallContext& context) : context_(&context) {}
    ~ScratchWorld() { (void)dispose(); }
    ScratchWorld(const ScratchWorld&) = delete;
    ScratchWorld& operator=(const ScratchWorld&) = delete;

    /// Asks the host for a world (disposing a held one first); returns the host's code.
    [[nodiscard]] ErrCode create(int32_t width, int32_t height, PixelFormat format, uint8_t flags);
    /// Gives the world back if held; the state is cleared whatever the host answers.
    ErrCode dispose();
    /// The world, or null when none is held or it has no pixels.
    [[nodiscard]] PixelWorld* world();

private:
    bool allocated_ = false;
    CallContext* context_;
    PixelWorld buffer_{};
};

} // namespace lw
