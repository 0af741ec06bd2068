// One control checked out at the command's time, checked back in when the scope ends.
#pragma once

#include "host/CallContext.h"

namespace lw {

class ParamCheckout {
public:
    /// Records InData's current time, step and scale; checks nothing out yet.
    ParamCheckout(CallContext& context, int32_t index);
    ~ParamCheckout() { (void)checkin(); }
    ParamCheckout(const ParamCheckout&) = delete;
    ParamCheckout& operator=(const ParamCheckout&) = delete;

    /// Checks the control out (checking a held one in first); returns the host's code.
    [[nodiscard]] ErrCode checkout();
    /// Checks the control in if held; the state is cleared whatever the host answers.
    ErrCode checkin();
    /// The chosen layer's world, or null when nothing is held or the layer has no pixels.
    [[nodiscard]] PixelWorld* layerWorld();
    [[nodiscard]] const ParamDef& param() const { return param_; }
    [[nodiscard]] bool checkedOut() const { return checkedOut_; }

private:
    bool checkedOut_ = false;
    CallContext* context_;
    ParamDef param_{};
    int32_t index_;
    int32_t time_;
    int32_t timeStep_;
    uint32_t timeScale_;
};

} // namespace lw
