/*
 * Holds at most one checkout of a control: checkedOut_ decides whether there is anything to give
 * back, and the destructor goes through the same checkin as a caller would.
 */
#include "host/ParamCheckout.h"

namespace lw {

ParamCheckout::ParamCheckout(CallContext& context, int32_t index)
    : context_(&context), index_(index), time_(context.inData->currentTime),
      timeStep_(context.inData->timeStep), timeScale_(context.inData->timeScale)
{
}

ErrCode ParamCheckout::checkout()
{
    if (checkedOut_)
        if (const ErrCode err = checkin(); err != ErrNone)
            return err;
    InData* in = context_->inData;
    const ErrCode err = in->checkout(in->effectRef, index_, time_, timeStep_, timeScale_, &param_);
    // Set only on success, so a refused checkout is never checked in.
    if (err == ErrNone)
        checkedOut_ = true;
    return err;
}

ErrCode ParamCheckout::checkin()
{
    if (!checkedOut_)
        return ErrNone;
    InData* in = context_->inData;
    const ErrCode err = in->checkin(in->effectRef, &param_);
    // Wipes the record that a pointer from layerWorld refers to, so such a pointer must not be
    // used after check-in.
    param_ = ParamDef{};
    checkedOut_ = false;
    return err;
}

PixelWorld* ParamCheckout::layerWorld()
{
    if (checkedOut_ && param_.value.layer.data)
        return &param_.value.layer;
    return nullptr;
}

} // namespace lw
