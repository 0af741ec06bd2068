// The host's store of the effect's controls and their values over time.
#pragma once

#include "host/HostInterface.h"

#include <vector>

namespace lw::mh {

class ControlStore {
public:
    /// The parameter array sent with a command: entry 0 the input layer, then the controls'
    /// values at inData's time.
    ParamDef** paramArray(const InData& inData, PixelWorld* input);

    static ErrCode checkoutCallback(void* effectRef, int32_t index, int32_t time, int32_t timeStep,
                                    uint32_t timeScale, ParamDef* out);
    static ErrCode checkinCallback(void* effectRef, ParamDef* param);
    static ErrCode addParamCallback(void* effectRef, int32_t index, const ParamDef* param);

private:
    std::vector<ParamDef> values_;
    std::vector<ParamDef*> array_;
};

const ParamUtilsSuite2& paramUtilsSuite();
const ColorParamSuite1& colorParamSuite();

} // namespace lw::mh
