// One plug-in instance: the effect linked into the plug-in, on a minimal host of its own, for
// frames of one size.
//
// frei0r lets a host call an instance from one thread at a time, but MLT, when it slices a frame,
// calls one instance from several threads at once. The calls take turns on the instance's lock, so
// such a host gets a picture made of bands rather than a crash.
#pragma once

#include "compose/Effect.h"
#include "frei0r/Parameters.h"
#include "minihost/Worlds.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace lw::frei0r {

/// The largest frame side an instance takes; the fold positions of larger frames would leave the
/// range the host's controls can carry.
inline constexpr unsigned kMaxSide = 16384;

class PageTurn {
public:
    /// Throws std::invalid_argument for a side of 0 or above kMaxSide, or what setting up the effect throws.
    PageTurn(Kind kind, unsigned width, unsigned height);

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }

    /// A host's value for parameter `index`, kept as setParam keeps it; any thread.
    void setParam(int index, const void* value);
    /// Writes the value of parameter `index` where the host points, as getParam does; any thread.
    void getParam(int index, void* value);

    /// One frame: `first` turns away over `second` (null: transparency; the filter has none), or
    /// `second` over `first` when the transition's "second turns" is on. Every pointer holds
    /// width × height pixels. Throws when the effect fails. Any thread.
    void update(const uint32_t* first, const uint32_t* second, uint32_t* out);

private:
    /// The effect's controls the parameters set, found by what the effect declared, once.
    struct EffectControls {
        explicit EffectControls(const mh::ControlStore& declared);
        compose::TurnControls turn;
        int lightDirection;
        int renderMode;
        int backPage;
        int backOpacity;
        int paperColor;
        std::array<int32_t, kRenderLabels.size()> renderChoices;
    };

    void applyControls(const Controls& controls, bool hasIncoming);

    std::mutex mutex_; ///< held through every call: the host, the worlds and the settings are one caller's
    Settings settings_;
    Kind kind_;
    int width_;
    int height_;
    compose::Effect effect_;
    EffectControls controls_;
    // Kept from frame to frame, as a host keeps its layers: filled in place, never made anew.
    mh::OwnedWorld layer_;
    mh::OwnedWorld incomingWorld_; ///< the back page when it shows the incoming picture
    int incomingLayer_ = 0;        ///< its number in the control store
};

} // namespace lw::frei0r
