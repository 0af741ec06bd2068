// A parsed control value set on the host's control store, as every front end of the command's
// flags sets it: points in percent taken of the layer, popups, numbers, colours and layers.
#pragma once

#include "minihost/ControlStore.h"
#include "values/ControlFlags.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lw::values {

/// Gives the host's layer number for a back page read from `path`; throws CliError when it cannot.
using FileLayerFn = std::function<int(const std::string& path)>;

/// Gives the host's layer number for a back page that shows NEXT.
using NextLayerFn = std::function<int()>;

/// Sets `control` to `value`, or keys it at host time `time` when given. A point in percent is of the
/// layer's full-resolution size. What the store refuses, or `fileLayer` throws, becomes a CliError
/// that names the flag; so does a layer of NEXT where there is no `nextLayer`.
void applyControl(mh::ControlStore& store, const ControlFlag& control, const ControlValue& value,
                  std::optional<int32_t> time, double layerWidth, double layerHeight, const FileLayerFn& fileLayer,
                  const NextLayerFn& nextLayer = {});

} // namespace lw::values
