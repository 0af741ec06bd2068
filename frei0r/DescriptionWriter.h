// The editors' descriptions of the frei0r plug-ins, written from the parameter table: Kdenlive's XML
// of either plug-in, and Shotcut's listing (meta.qml) of the filter.
#pragma once

#include "frei0r/ParameterTable.h"

#include <string>

namespace lw::frei0r {

/// Kdenlive's description of `plugin`: a transition's or an effect's XML.
std::string kdenliveDescription(const PluginListing& plugin);

/// Shotcut's meta.qml of the filter, for the hand-written ui.qml beside it.
std::string shotcutMetadata();

/// A label as Shotcut's keyframes panel shows it, every word capitalised: "Fold direction" → "Fold Direction".
std::string titleCase(std::string label);

} // namespace lw::frei0r
