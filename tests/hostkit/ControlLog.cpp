/*
 * Stands between the effect and the mini host's control store, recording requests and adding the
 * failures and raw values a test has planned. The free callbacks and the two suites find the
 * TestHost behind the effect reference and hand the call to its ControlLog; without one they go
 * straight to the mini host. The log then decides whether to answer with a planned failure or pass
 * the request on. Plans stay in force until changed, except the refusal of an add, which strikes
 * once.
 */
#include "tests/hostkit/ControlLog.h"

#include "minihost/Guarded.h"
#include "tests/hostkit/TestHost.h"

#include <stdexcept>
#include <string>

namespace lw::hk {

void ControlLog::refuseAdd(int n, ErrCode code)
{
    if (n < 1)
        throw std::invalid_argument("refuseAdd: n counts from 1 (the next add)");
    // The target is an absolute count: after 5 adds, n = 2 refuses the 7th. Zero means no refusal,
    // which is unambiguous because adds_ is at least 1 when add compares it; passing ErrNone
    // cancels the plan.
    refuseAt_ = code == ErrNone ? 0 : adds_ + n;
    refuseCode_ = code;
}

void ControlLog::failCheckout(int index, ErrCode code)
{
    (void)store_.declared(index);
    checkoutFailures_[index] = code;
}

void ControlLog::failCheckin(int index, ErrCode code)
{
    (void)store_.declared(index);
    checkinFailures_[index] = code;
}

void ControlLog::failUpdate(int index, ErrCode code)
{
    (void)store_.declared(index);
    updateFailures_[index] = code;
}

void ControlLog::failFloatColor(ErrCode code) { floatColorFailure_ = code; }

void ControlLog::setRaw(int index, const ParamValue& raw)
{
    const ParamDef& def = store_.declared(index);
    if (def.type == kParamLayer)
        throw std::invalid_argument("\"" + std::string(def.name) + "\": a layer has no raw value; use setLayer");
    // The whole value is kept; putRaw later copies just the members that belong to the control's
    // type.
    raws_[index] = raw;
}

void ControlLog::clearRaw(int index) { raws_.erase(index); }

// Looks up with find, so asking about an index that was not used adds no entry and gives 0.
int ControlLog::checkouts(int index) const
{
    const auto it = counts_.find(index);
    return it == counts_.end() ? 0 : it->second.checkouts;
}

int ControlLog::refusedCheckouts(int index) const
{
    const auto it = counts_.find(index);
    return it == counts_.end() ? 0 : it->second.refusedCheckouts;
}

int ControlLog::checkins(int index) const
{
    const auto it = counts_.find(index);
    return it == counts_.end() ? 0 : it->second.checkins;
}

// Plans, raw values, the add count and held checkouts survive. A parameter checked out before the
// reset still finds its match at check-in, so checkins can then read 1 where checkouts reads 0.
void ControlLog::resetCounts()
{
    counts_.clear();
    strayCheckins_ = 0;
    floatColorRequests_ = 0;
    uiUpdates_.clear();
    events_.clear();
}

ErrCode ControlLog::failureOf(const std::map<int, ErrCode>& failures, int index) const
{
    const auto it = failures.find(index);
    return it == failures.end() ? ErrNone : it->second;
}

void ControlLog::putRaw(int index, ParamDef& out) const
{
    const auto it = raws_.find(index);
    if (it == raws_.end())
        return;
    const ParamValue& raw = it->second;
    // The declared type picks the union member, not whatever type out carries. Types without a
    // case keep the value the store gave.
    switch (store_.declared(index).type) {
    case kParamFixedSlider:
        out.value.slider.value = raw.slider.value;
        break;
    case kParamAngle:
        out.value.angle.value = raw.angle.value;
        break;
    case kParamPoint:
        out.value.point.x = raw.point.x;
        out.value.point.y = raw.point.y;
        break;
    case kParamColor:
        out.value.color.value = raw.color.value;
        break;
    case kParamPopup:
        out.value.popup.value = raw.popup.value;
        break;
    default:
        break;
    }
}

void ControlLog::beginCommand(ParamDef** params)
{
    // The event list covers one command at a time, while the counts run on until resetCounts.
    events_.clear();
    if (!params)
        return;
    // Raw values are laid over the parameter array the effect is about to see, so it meets them
    // there as well as in checkouts.
    for (const auto& [index, raw] : raws_)
        if (index <= store_.count() && params[index])
            putRaw(index, *params[index]);
}

ErrCode ControlLog::add(void* effectRef, int32_t index, const ParamDef* param)
{
    // A refused add counts too, but it does not reach the store.
    ++adds_;
    if (refuseAt_ != 0 && adds_ == refuseAt_) {
        refuseAt_ = 0;
        return refuseCode_;
    }
    return mh::ControlStore::addParamCallback(effectRef, index, param);
}

ErrCode ControlLog::checkout(void* effectRef, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale,
                             ParamDef* out)
{
    const ControlEvent asked{ControlEvent::checkout, index, time, timeStep, timeScale};
    events_.push_back(asked);
    // Planned failures apply only to requests that are well formed; a null out, an index out of
    // range or a zero time scale goes on to the store for its own answer. Index 0 takes neither
    // planned failures nor raw values.
    const bool servable = out && index >= 0 && index <= store_.count() && timeScale != 0;
    if (servable && index > 0)
        if (const ErrCode failure = failureOf(checkoutFailures_, index); failure != ErrNone) {
            ++counts_[index].refusedCheckouts;
            return failure;
        }
    const ErrCode err = mh::ControlStore::checkoutCallback(effectRef, index, time, timeStep, timeScale, out);
    if (err != ErrNone)
        return err;
    // Must follow the store's checkout, which fills out; the raw value then replaces the stored
    // one.
    if (index > 0)
        putRaw(index, *out);
    // The address of out identifies the checkout, so check-in has to be given the same ParamDef.
    held_.emplace(out, Held{index, asked});
    ++counts_[index].checkouts;
    return ErrNone;
}

ErrCode ControlLog::checkin(void* effectRef, ParamDef* param)
{
    const auto it = held_.find(param);
    if (it == held_.end()) {
        // No checkout is known for this pointer, so the event carries index -1 and no time; the
        // store still gives the answer.
        events_.push_back({ControlEvent::checkin, -1, 0, 0, 0});
        ++strayCheckins_;
        return mh::ControlStore::checkinCallback(effectRef, param);
    }
    // The check-in event repeats the index and time of its checkout, so a test can pair the two.
    ControlEvent ended = it->second.asked;
    ended.kind = ControlEvent::checkin;
    events_.push_back(ended);
    // Copied before the erase below, which ends the life of the entry.
    const int32_t index = it->second.index;
    ++counts_[index].checkins;
    held_.erase(it);
    // The store takes the parameter back even when a failure is planned, so the effect sees an
    // error but nothing stays checked out. A planned failure hides the store's own result.
    const ErrCode err = mh::ControlStore::checkinCallback(effectRef, param);
    const ErrCode failure = index > 0 ? failureOf(checkinFailures_, index) : ErrNone;
    return failure != ErrNone ? failure : err;
}

ErrCode ControlLog::updateUi(void* effectRef, int32_t index, const ParamDef* param)
{
    const ErrCode failure = failureOf(updateFailures_, index);
    if (param && index >= 1 && index <= store_.count()) {
        // Recorded before the planned failure is returned, so refused updates are listed as well.
        // A null param or an index outside 1 to count is not recorded and goes on to the mini
        // host.
        uiUpdates_.push_back({index, param->uiFlags, param->flags});
        if (failure != ErrNone)
            return failure;
    }
    return mh::paramUtilsSuite().updateParamUi(effectRef, index, param);
}

ErrCode ControlLog::floatColor(void* effectRef, const ParamDef* param, PixelF32* out)
{
    // Failed requests are counted too.
    ++floatColorRequests_;
    if (floatColorFailure_ != ErrNone)
        return floatColorFailure_;
    return mh::colorParamSuite().floatColor(effectRef, param, out);
}

ErrCode checkoutCallback(void* effectRef, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale,
                         ParamDef* out)
{
    TestHost* host = testHostOf(effectRef);
    if (!host)
        return mh::ControlStore::checkoutCallback(effectRef, index, time, timeStep, timeScale, out);
    // The log's own work, such as growing its maps, can throw, so it runs inside mh::guarded and
    // not bare beneath the effect's call.
    return mh::guarded([&] { return host->controlLog.checkout(effectRef, index, time, timeStep, timeScale, out); });
}

ErrCode checkinCallback(void* effectRef, ParamDef* param)
{
    TestHost* host = testHostOf(effectRef);
    if (!host)
        return mh::ControlStore::checkinCallback(effectRef, param);
    return mh::guarded([&] { return host->controlLog.checkin(effectRef, param); });
}

ErrCode addParamCallback(void* effectRef, int32_t index, const ParamDef* param)
{
    TestHost* host = testHostOf(effectRef);
    if (!host)
        return mh::ControlStore::addParamCallback(effectRef, index, param);
    return mh::guarded([&] { return host->controlLog.add(effectRef, index, param); });
}

namespace {

// Suite entries take the same route as the callbacks above, so one log sees both kinds of request.
ErrCode loggedUpdate(void* effectRef, int32_t index, const ParamDef* param)
{
    TestHost* host = testHostOf(effectRef);
    if (!host)
        return mh::paramUtilsSuite().updateParamUi(effectRef, index, param);
    return mh::guarded([&] { return host->controlLog.updateUi(effectRef, index, param); });
}

ErrCode loggedFloatColor(void* effectRef, const ParamDef* param, PixelF32* out)
{
    TestHost* host = testHostOf(effectRef);
    if (!host)
        return mh::colorParamSuite().floatColor(effectRef, param, out);
    return mh::guarded([&] { return host->controlLog.floatColor(effectRef, param, out); });
}

const ParamUtilsSuite2 kParamUtils{&loggedUpdate};
const ColorParamSuite1 kColorParam{&loggedFloatColor};

} // namespace

const ParamUtilsSuite2& paramUtilsSuite() { return kParamUtils; }
const ColorParamSuite1& colorParamSuite() { return kColorParam; }

} // namespace lw::hk
