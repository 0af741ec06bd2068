// The command entry point the host calls.
#pragma once

#include "entry/Export.h"
#include "host/HostInterface.h"

/// Routes one host command; no exception leaves it.
LW_EXPORT lw::ErrCode MainEntry(int32_t command, lw::InData* inData, lw::OutData* outData,
                                lw::ParamDef* params[], lw::PixelWorld* output, void* extra);
