// What a test host sees of the effect's controls: a ledger of every add, checkout, check-in, UI update
// and float colour request, failures on request, and values delivered past every range check.
//
// The harness's control callbacks and its Param Utils and colour suites record here, then do what the
// production host does (or answer with the failure asked for instead).
#pragma once

#include "host/HostInterface.h"
#include "minihost/ControlStore.h"

#include <map>
#include <vector>

namespace lw::hk {

/// One update the effect sent through the Param Utils suite, in the order received.
struct UiUpdate {
    int32_t index;
    int32_t uiFlags;
    int32_t flags;
    bool operator==(const UiUpdate&) const = default;
};

/// One checkout or check-in as the effect made it, in the order made. A check-in carries the index
/// and time of the checkout it ends (-1 and 0 for a stray one).
struct ControlEvent {
    enum Kind { checkout, checkin } kind;
    int32_t index;
    int32_t time;
    int32_t timeStep;
    uint32_t timeScale;
    bool operator==(const ControlEvent&) const = default;
};

class ControlLog {
public:
    /// Over the store of the host it logs; throws for an index the store does not hold.
    explicit ControlLog(const mh::ControlStore& store) : store_(store) {}
    ControlLog(const ControlLog&) = delete;
    ControlLog& operator=(const ControlLog&) = delete;

    // Failure injection; ErrNone turns a failure off.
    /// The n-th add from now on (1 = the next) returns `code` and stores nothing.
    void refuseAdd(int n, ErrCode code);
    /// Every checkout of `index` returns `code` and leaves the record untouched.
    void failCheckout(int index, ErrCode code);
    /// Every check-in of `index` returns `code`; the record is released all the same.
    void failCheckin(int index, ErrCode code);
    /// Every UI update of `index` is recorded, not applied, and returns `code`.
    void failUpdate(int index, ErrCode code);
    /// Every float colour request returns `code`.
    void failFloatColor(ErrCode code);

    /// `index` is delivered, in the parameter array and at checkouts, with the value of `raw` exactly
    /// as given, past every range check, as a misbehaving host might send it: a slider's or angle's
    /// Fixed, a point's x and y, a colour's Pixel8 or a popup's choice number (the other fields stay
    /// the host's). Layers are refused. Holds until clearRaw(index).
    void setRaw(int index, const ParamValue& raw);
    void clearRaw(int index);

    // The ledger.
    /// Every add the effect made, refused ones included.
    [[nodiscard]] int adds() const { return adds_; }
    [[nodiscard]] int checkouts(int index) const;
    [[nodiscard]] int refusedCheckouts(int index) const;
    [[nodiscard]] int checkins(int index) const;
    /// Check-ins of a record that was not checked out (e.g. after a refused checkout).
    [[nodiscard]] int strayCheckins() const { return strayCheckins_; }
    /// Checkouts not yet checked in, over every control; 0 when nothing is held.
    [[nodiscard]] int outstanding() const { return static_cast<int>(held_.size()); }
    [[nodiscard]] int floatColorRequests() const { return floatColorRequests_; }
    [[nodiscard]] const std::vector<UiUpdate>& uiUpdates() const { return uiUpdates_; }
    /// Every checkout (refused ones included) and check-in of the last command, in order; each
    /// command starts them afresh, so a long run holds no more than one command's.
    [[nodiscard]] const std::vector<ControlEvent>& events() const { return events_; }
    /// Clears the checkout counts, stray check-ins, float requests, UI updates and events.
    void resetCounts();

    /// A command is about to go out with `params` (may be null): the events start afresh and the
    /// raw values go into the array.
    void beginCommand(ParamDef** params);

    // What the harness's callbacks and suites do, for the host behind `effectRef`.
    ErrCode add(void* effectRef, int32_t index, const ParamDef* param);
    ErrCode checkout(void* effectRef, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale, ParamDef* out);
    ErrCode checkin(void* effectRef, ParamDef* param);
    ErrCode updateUi(void* effectRef, int32_t index, const ParamDef* param);
    ErrCode floatColor(void* effectRef, const ParamDef* param, PixelF32* out);

private:
    struct Counts {
        int checkouts = 0;
        int refusedCheckouts = 0;
        int checkins = 0;
    };
    struct Held {
        int32_t index;
        ControlEvent asked;
    };

    [[nodiscard]] ErrCode failureOf(const std::map<int, ErrCode>& failures, int index) const;
    void putRaw(int index, ParamDef& out) const;

    const mh::ControlStore& store_;
    std::map<int, ErrCode> checkoutFailures_;
    std::map<int, ErrCode> checkinFailures_;
    std::map<int, ErrCode> updateFailures_;
    ErrCode floatColorFailure_ = ErrNone;
    int refuseAt_ = 0;
    ErrCode refuseCode_ = ErrNone;
    std::map<int, ParamValue> raws_;

    std::multimap<const ParamDef*, Held> held_;
    std::map<int32_t, Counts> counts_;
    std::vector<UiUpdate> uiUpdates_;
    std::vector<ControlEvent> events_;
    int adds_ = 0;
    int floatColorRequests_ = 0;
    int strayCheckins_ = 0;
};

/// The control callbacks a test host puts into InData: they log with the ControlLog of the test host
/// behind the effect reference, or are the production host's own for any other reference.
ErrCode checkoutCallback(void* effectRef, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale,
                         ParamDef* out);
ErrCode checkinCallback(void* effectRef, ParamDef* param);
ErrCode addParamCallback(void* effectRef, int32_t index, const ParamDef* param);

/// The Param Utils and colour suites a test host hands out, logging in the same way.
const ParamUtilsSuite2& paramUtilsSuite();
const ColorParamSuite1& colorParamSuite();

} // namespace lw::hk
