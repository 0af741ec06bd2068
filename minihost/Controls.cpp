/*
 * Builds a one-entry parameter array around the input layer, and answers every checkout, checkin,
 * add-parameter and suite call with ErrBadCallbackParam, leaving their arguments untouched.
 */
#include "minihost/Controls.h"

namespace lw::mh {

ParamDef** ControlStore::paramArray(const InData&, PixelWorld* input)
{
    values_.assign(1, ParamDef{});
    values_[0].type = kParamLayer;
    if (input)
        values_[0].value.layer = *input;
    // Filled after values_, because it points into that vector; the returned array stays valid
    // until the next call or the store's destruction.
    array_.assign(1, &values_[0]);
    return array_.data();
}

ErrCode ControlStore::checkoutCallback(void*, int32_t, int32_t, int32_t, uint32_t, ParamDef*)
{
    return ErrBadCallbackParam;
}
ErrCode ControlStore::checkinCallback(void*, ParamDef*) { return ErrBadCallbackParam; }
ErrCode ControlStore::addParamCallback(void*, int32_t, const ParamDef*) { return ErrBadCallbackParam; }

namespace {
ErrCode updateParamUi(void*, int32_t, const ParamDef*) { return ErrBadCallbackParam; }
ErrCode floatColor(void*, const ParamDef*, PixelF32*) { return ErrBadCallbackParam; }
const ParamUtilsSuite2 kParamUtils{&updateParamUi};
const ColorParamSuite1 kColorParam{&floatColor};
} // namespace

const ParamUtilsSuite2& paramUtilsSuite() { return kParamUtils; }
const ColorParamSuite1& colorParamSuite() { return kColorParam; }

} // namespace lw::mh
