// The minimal host's control store: values over time as checkouts deliver them, the refusal of
// values outside a control's range, layers, copying at the add, and the checkout ledger.
#include "controls/Controls.h"
#include "host/Units.h"
#include "tests/support/LoadedEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lw {
namespace {

// Runs against the controls the real effect declares, so the names, ranges and defaults expected
// below are the effect's own.
class ControlStoreTest : public test::EffectTest {
protected:
    void SetUp() override
    {
        OutData out{};
        ASSERT_EQ(host.send(HostCommand::ParamsSetup, out), ErrNone);
        // The helper at() calls the checkout callback directly, with no command sent first, so the
        // host is prepared once here.
        host.prepare();
    }

    /// A checkout at (time, scale) as the effect makes it, checked in at once.
    ParamDef at(int32_t index, int32_t time, uint32_t scale = 24)
    {
        // The record starts as zero bytes, so a field the checkout does not fill reads as zero and
        // not as stack contents. The same record goes to the checkin, because the ledger matches
        // records and not control indices. The time in seconds is time / scale, and the default
        // scale of 24 is the host's own.
        ParamDef def;
        std::memset(&def, 0, sizeof def);
        EXPECT_EQ(hk::checkoutCallback(&host, index, time, 1, scale, &def), ErrNone);
        EXPECT_EQ(hk::checkinCallback(&host, &def), ErrNone);
        return def;
    }

    /// A world with pixels the effect can be handed; the store only passes the record on.
    struct World {
        // The width is widened to size_t before the multiplication. Rows follow each other without
        // padding, so rowBytes is exactly the width times the pixel size.
        World(int32_t w, int32_t h) : pixels(size_t(w) * h)
        {
            world.data = pixels.data();
            world.rowBytes = w * int32_t(sizeof(Pixel8));
            world.width = w;
            world.height = h;
            world.extent = {0, 0, w, h};
            world.hostFields[0] = intptr_t(kFormat8);
        }
        // The record's data pointer leads into this vector. The World must therefore outlive every
        // use of the record, and a copy of it would still point at the pixels of the first.
        std::vector<Pixel8> pixels;
        PixelWorld world{};
    };
};

TEST_F(ControlStoreTest, InterpolatesBetweenKeyframesAndHoldsOutside)
{
    auto& c = host.controls;
    // The later key is set first: the store has to order keys by time and not by the order in
    // which they arrive.
    c.setSliderKey(kFoldRadius, 24, 100);
    c.setSliderKey(kFoldRadius, 0, 10);
    c.setAngleKey(kFoldDirection, 0, -60);
    c.setAngleKey(kFoldDirection, 24, 30);
    c.setPointKey(kFoldPosition, 0, 10, 100);
    c.setPointKey(kFoldPosition, 24, 50, 20);
    c.setColorKey(kPaperColor, 0, {255, 0, 100, 200});
    c.setColorKey(kPaperColor, 24, {255, 200, 100, 0});
    c.setPopupKey(kControls, 0, kClassicUi);
    c.setPopupKey(kControls, 24, kTopLeftCorner);

    // A quarter of the way from 0 to 24: 10 + (100 - 10) * 6 / 24 = 32.5.
    const ParamDef mid = at(kFoldRadius, 6);
    EXPECT_EQ(mid.value.slider.value, toFixed(32.5));
    EXPECT_EQ(mid.value.slider.validMax, toFixed(1000)); // the rest of the record as declared
    EXPECT_EQ(at(kFoldDirection, 12).value.angle.value, toFixed(-15));
    // Three quarters of the way, each coordinate by itself: x is 10 + 40 * 0.75 and y is 100 - 80
    // * 0.75, both 40.
    const ParamDef point = at(kFoldPosition, 18);
    EXPECT_EQ(point.value.point.x, toFixed(40));
    EXPECT_EQ(point.value.point.y, toFixed(40));
    // Channels are interpolated one by one: red rises from 0 to 200, blue falls from 200 to 0 and
    // green stays, so all three meet at 100 halfway.
    const Pixel8 color = at(kPaperColor, 12).value.color.value;
    EXPECT_EQ(color.red, 100);
    EXPECT_EQ(color.green, 100);
    EXPECT_EQ(color.blue, 100);
    // Popups hold the earlier key up to the next one.
    EXPECT_EQ(at(kControls, 23).value.popup.value, kClassicUi);
    EXPECT_EQ(at(kControls, 24).value.popup.value, kTopLeftCorner);

    // Before the first and after the last key the nearest key holds.
    EXPECT_EQ(at(kFoldRadius, -5).value.slider.value, toFixed(10));
    EXPECT_EQ(at(kFoldRadius, 500).value.slider.value, toFixed(100));
    // The checkout's own time base: 250 ms is 6 units of the host's 24.
    EXPECT_EQ(at(kFoldRadius, 250, 1000).value.slider.value, toFixed(32.5));
    // One unit at a scale of 4 is a quarter of a second, again 6 units of the host's 24.
    EXPECT_EQ(at(kFoldRadius, 1, 4).value.slider.value, toFixed(32.5));

    // A key at a time that has one replaces it; a static value replaces them all.
    c.setSliderKey(kFoldRadius, 24, 58);
    // Halfway between 10 and the new 58 is 34. Had the old key of 100 survived, this would be 55.
    EXPECT_EQ(at(kFoldRadius, 12).value.slider.value, toFixed(34));
    c.setSlider(kFoldRadius, 7);
    EXPECT_EQ(at(kFoldRadius, 12).value.slider.value, toFixed(7));
}

TEST_F(ControlStoreTest, TheParameterArrayHoldsTheValuesAtInDatasTime)
{
    host.controls.setSliderKey(kBackOpacity, 0, 0);
    host.controls.setSliderKey(kBackOpacity, 48, 100);
    // The time must be set before prepare(), which hands it to the array through InData. At 12 of
    // 48 the opacity is a quarter of 100.
    host.settings.time = 12;
    ParamDef** params = host.controls.paramArray(host.prepare(), nullptr);
    EXPECT_EQ(params[kBackOpacity]->value.slider.value, toFixed(25));
    // Controls that were never set arrive in the same array with their declared value and choice
    // string.
    EXPECT_EQ(params[kRenderMode]->value.popup.value, kFrontAndBackPage);
    EXPECT_STREQ(params[kRenderMode]->value.popup.choices, "Front & Back Page|Back Page|Front Page");
    EXPECT_EQ(params[0]->type, kParamLayer);
}

TEST_F(ControlStoreTest, FoldPositionIsKeptAtFullResolutionAndDeliveredAtTheCurrentOne)
{
    World full(200, 100);
    // The default follows the declared percentages of the layer: 75 % and 50 %.
    ParamDef** params = host.controls.paramArray(host.prepare(), &full.world);
    EXPECT_EQ(params[kFoldPosition]->value.point.x, toFixed(150));
    EXPECT_EQ(params[kFoldPosition]->value.point.y, toFixed(50));

    // The two axes are reduced by different factors, so a mix-up of x and y would show.
    host.settings.downsampleX = {1, 2};
    host.settings.downsampleY = {1, 4};
    // The size of the layer at the reduced resolution. The default is 75 % of 100 and 50 % of 25,
    // the same spot in the picture as before.
    World reduced(100, 25);
    params = host.controls.paramArray(host.prepare(), &reduced.world);
    EXPECT_EQ(params[kFoldPosition]->value.point.x, toFixed(75));
    EXPECT_EQ(params[kFoldPosition]->value.point.y, toFixed(12.5));

    // A host that knows the layer's full size takes the default from it.
    host.controls.setLayerSize(400, 400);
    // The default is now (300, 200) at full size, taken from the 400 x 400 layer and not from the
    // 100 x 25 world seen last. The current resolution brings it to 300 / 2 = 150 and 200 / 4 =
    // 50.
    EXPECT_EQ(at(kFoldPosition, 0).value.point.x, toFixed(150));
    EXPECT_EQ(at(kFoldPosition, 0).value.point.y, toFixed(50));

    // A point is set in full-resolution pixels and scaled only on delivery: 20 / 2 = 10 and 30 / 4
    // = 7.5.
    host.controls.setPoint(kFoldPosition, 20, 30);
    EXPECT_EQ(at(kFoldPosition, 0).value.point.x, toFixed(10));
    EXPECT_EQ(at(kFoldPosition, 0).value.point.y, toFixed(7.5));
}

// What the host reads for itself is what it delivers to the effect's checkout, at any time and
// resolution: keyed values between their keys, the point scaled down, a popup's choice.
TEST_F(ControlStoreTest, TheHostReadsItsOwnValuesAsTheEffectsCheckoutGetsThem)
{
    auto& c = host.controls;
    c.setSliderKey(kFoldRadius, 0, 10);
    // 100.3 is no whole number of 1/65536 steps, so the two paths agree on it only if they also
    // round alike.
    c.setSliderKey(kFoldRadius, 24, 100.3);
    c.setPoint(kFoldPosition, 20, 30);
    c.setPopup(kRenderMode, kBackPageOnly);
    host.settings.downsampleX = {1, 2};
    host.settings.downsampleY = {1, 4};
    const InData& in = host.prepare();
    // The times cover both sides of the keys, the keys themselves at 0 and 24, and a point between
    // them.
    for (const int32_t time : {-5, 0, 7, 24, 90}) {
        SCOPED_TRACE(time);
        EXPECT_EQ(c.valueAt(kFoldRadius, time, in).value.slider.value, at(kFoldRadius, time).value.slider.value);
        EXPECT_EQ(c.valueAt(kFoldPosition, time, in).value.point.x, at(kFoldPosition, time).value.point.x);
        EXPECT_EQ(c.valueAt(kFoldPosition, time, in).value.point.y, at(kFoldPosition, time).value.point.y);
        EXPECT_EQ(c.valueAt(kRenderMode, time, in).value.popup.value, kBackPageOnly);
    }
    // 0.3 is 19660.8 steps: the host rounds to the nearest, where the effect's own conversion truncates.
    c.setSlider(kBackOpacity, 0.3);
    EXPECT_EQ(c.valueAt(kBackOpacity, 0, in).value.slider.value, 19661);
    EXPECT_EQ(toFixed(0.3), 19660);
    // The index just past the last control is refused by an exception, not answered with an empty
    // record.
    EXPECT_THROW((void)c.valueAt(kParamCount, 0, in), std::invalid_argument);
}

// A front end finds what it drives by the name and type the effect declared, and a popup's choices
// by their labels; anything else is refused with what the effect did declare.
TEST_F(ControlStoreTest, FindsControlsByTheirDeclaredNameAndTypeAndChoicesByLabel)
{
    const auto& c = host.controls;
    EXPECT_EQ(c.indexOf(kFoldRadiusName, kParamFixedSlider), kFoldRadius);
    EXPECT_EQ(c.indexOf(kPaperColorName, kParamColor), kPaperColor);
    EXPECT_EQ(c.choiceOf(kControls, "Top Right Corner"), kTopRightCorner);
    EXPECT_EQ(c.choiceOf(kRenderMode, "Front Page"), kFrontPageOnly);
    // Returns the message of the refusal, or an empty string if the call was accepted. An
    // unexpected success therefore fails the comparisons below, and any other exception type fails
    // the test.
    auto refusal = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // The name exists but the type does not fit, so the message has to give both the declared type
    // and the one asked for.
    EXPECT_EQ(refusal([&] { (void)c.indexOf(kFoldRadiusName, kParamAngle); }),
              "\"Fold Radius\" is a fixed slider control, not a angle control");
    EXPECT_EQ(refusal([&] { (void)c.indexOf(kPaperColorName, kParamPopup); }),
              "\"Paper Color\" is a color control, not a popup control");
    // Names and labels must match in full: a name one letter short, or the start of a label as in
    // the next check, finds nothing.
    EXPECT_NE(refusal([&] { (void)c.indexOf("Fold Radiu", kParamFixedSlider); }).find("no control named"),
              std::string::npos);
    EXPECT_NE(refusal([&] { (void)c.choiceOf(kControls, "Top Right"); }).find("has no choice \"Top Right\""),
              std::string::npos);
}

TEST_F(ControlStoreTest, TheLayerControlDeliversTheChosenLayer)
{
    World applied(8, 8);
    World another(4, 2);
    // Passing the world here makes it the applied layer, which later checkouts of index 0 and of
    // an unset Back Page deliver.
    host.controls.paramArray(host.prepare(), &applied.world);

    EXPECT_EQ(at(kBackPage, 0).value.layer.data, applied.pixels.data());
    // The default layer stays -1, the applied layer, whatever layer is chosen. It is checked again
    // below with another layer set.
    EXPECT_EQ(at(kBackPage, 0).value.layer.defaultLayer, -1);
    EXPECT_EQ(at(0, 0).value.layer.data, applied.pixels.data());

    // A layer is chosen by the number the store returns for it, and the pixels are not copied: the
    // checkout delivers the very pointer of the added world.
    const int number = host.controls.addLayer(&another.world);
    host.controls.setLayer(kBackPage, number);
    const PixelWorld chosen = at(kBackPage, 0).value.layer;
    EXPECT_EQ(chosen.data, another.pixels.data());
    EXPECT_EQ(chosen.width, 4);
    EXPECT_EQ(chosen.defaultLayer, -1);

    host.controls.setLayer(kBackPage, mh::kNoLayer);
    const PixelWorld none = at(kBackPage, 0).value.layer;
    // No layer is still a successful checkout. The effect must recognise it by the null data
    // pointer and zero width, not by an error code.
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.width, 0);

    // Layers are held, not interpolated.
    host.controls.setLayerKey(kBackPage, 0, mh::kAppliedLayer);
    host.controls.setLayerKey(kBackPage, 10, number);
    // One unit before the second key the first still holds in full, and at the key itself the new
    // layer takes over.
    EXPECT_EQ(at(kBackPage, 9).value.layer.data, applied.pixels.data());
    EXPECT_EQ(at(kBackPage, 10).value.layer.data, another.pixels.data());
}

TEST_F(ControlStoreTest, RefusesValuesOutsideTheValidRangeNamingControlAndRange)
{
    auto& c = host.controls;
    // NaN compares false with both ends of a range, so a check written only as "below the minimum
    // or above the maximum" would let it through.
    const double nan = std::nan("");
    // Each entry pairs a refused call with two pieces its message must contain: the control's
    // name, and the range or type that would have been right. Static and keyed setters are mixed,
    // as both have to check. Angles and points have the limits of a 16.16 fixed-point number.
    const struct {
        const char* what;
        std::function<void()> set;
        const char* name;
        const char* range;
    } cases[] = {
        {"radius below", [&] { c.setSlider(kFoldRadius, 3.99); }, "\"Fold Radius\"", "4 to 1000"},
        {"radius above", [&] { c.setSliderKey(kFoldRadius, 5, 1000.5); }, "\"Fold Radius\"", "4 to 1000"},
        {"radius NaN", [&] { c.setSlider(kFoldRadius, nan); }, "\"Fold Radius\"", "4 to 1000"},
        {"opacity below", [&] { c.setSlider(kBackOpacity, -0.1); }, "\"Back Opacity\"", "0 to 100"},
        {"opacity above", [&] { c.setSliderKey(kBackOpacity, 0, 101); }, "\"Back Opacity\"", "0 to 100"},
        {"controls 0", [&] { c.setPopup(kControls, 0); }, "\"Controls\"", "1 to 6"},
        {"controls 7", [&] { c.setPopupKey(kControls, 3, 7); }, "\"Controls\"", "1 to 6"},
        {"render 4", [&] { c.setPopup(kRenderMode, 4); }, "\"Render\"", "1 to 3"},
        {"angle", [&] { c.setAngle(kFoldDirection, 40000); }, "\"Fold Direction\"", "-32768 to 32767"},
        {"point x", [&] { c.setPoint(kFoldPosition, -40000, 0); }, "\"Fold Position\"", "-32768 to 32767"},
        {"point y", [&] { c.setPointKey(kFoldPosition, 0, 0, nan); }, "\"Fold Position\"", "-32768 to 32767"},
        {"layer", [&] { c.setLayer(kBackPage, 0); }, "\"Back Page\"", "-1 (the applied layer), -2 (none)"},
        {"wrong type", [&] { c.setPoint(kFoldRadius, 1, 1); }, "\"Fold Radius\"", "fixed slider"},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(e.what);
        try {
            e.set();
            // Reached only if the setter returned normally. The failure is recorded and the loop
            // goes on, so one run shows every entry that was wrongly accepted.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(e.name), std::string::npos) << message;
            EXPECT_NE(message.find(e.range), std::string::npos) << message;
        }
    }
    EXPECT_THROW(c.setSlider(42, 1), std::invalid_argument);
    // The trailing space makes this another name, as the lookup does not trim.
    EXPECT_THROW((void)c.indexOf("Fold Radius "), std::invalid_argument);

    // Nothing refused reached the store: the effect still gets the declared values.
    EXPECT_EQ(at(kFoldRadius, 5).value.slider.value, toFixed(50));
    // The reads of radius and Controls use times 5 and 3, where refused keys were aimed, so a key
    // stored in spite of the exception would show.
    EXPECT_EQ(at(kBackOpacity, 0).value.slider.value, toFixed(85));
    EXPECT_EQ(at(kControls, 3).value.popup.value, kBottomRightCorner);
    // The edges of the ranges are valid.
    c.setSlider(kFoldRadius, 1000);
    c.setSlider(kBackOpacity, 0);
    EXPECT_EQ(at(kFoldRadius, 0).value.slider.value, toFixed(1000));
    EXPECT_EQ(c.indexOf("Fold Radius"), kFoldRadius);
}

TEST_F(ControlStoreTest, TheLedgerMatchesCheckinsToTheRecordsCheckedOut)
{
    auto& c = host.controlLog;
    // Two checkouts of the same control at the same time differ only in the record they fill, so
    // the ledger has to tell them apart by that record.
    ParamDef a{}, b{};
    ASSERT_EQ(hk::checkoutCallback(&host, kFoldRadius, 0, 1, 24, &a), ErrNone);
    ASSERT_EQ(hk::checkoutCallback(&host, kFoldRadius, 0, 1, 24, &b), ErrNone);
    EXPECT_EQ(c.outstanding(), 2);
    // The second record goes back first, as checkins need not follow the order of the checkouts.
    // Returning it again is refused and counted as stray, and must not be charged to the record
    // still out.
    EXPECT_EQ(hk::checkinCallback(&host, &b), ErrNone);
    EXPECT_EQ(hk::checkinCallback(&host, &b), ErrBadCallbackParam);
    EXPECT_EQ(c.outstanding(), 1);
    EXPECT_EQ(c.strayCheckins(), 1);
    EXPECT_EQ(hk::checkinCallback(&host, &a), ErrNone);
    EXPECT_EQ(c.checkouts(kFoldRadius), 2);
    // Two and not three: the stray checkin is left out of the control's own count, so the two
    // counts still balance.
    EXPECT_EQ(c.checkins(kFoldRadius), 2);
    EXPECT_EQ(c.outstanding(), 0);

    // A refused checkout writes nothing.
    c.failCheckout(kLightDirection, 31);
    ParamDef marked;
    // A fill pattern that is neither zero nor a likely value, so that even a checkout which only
    // cleared the record would be noticed.
    std::memset(&marked, 0x5A, sizeof marked);
    ParamDef copy = marked;
    EXPECT_EQ(hk::checkoutCallback(&host, kLightDirection, 0, 1, 24, &marked), 31);
    EXPECT_EQ(std::memcmp(&marked, &copy, sizeof marked), 0);
    // Refusals have a count of their own. Counted as checkouts, they would look like records that
    // were never checked in.
    EXPECT_EQ(c.refusedCheckouts(kLightDirection), 1);
    EXPECT_EQ(c.checkouts(kLightDirection), 0);

    // Calls a host cannot serve.
    EXPECT_EQ(hk::checkoutCallback(&host, 10, 0, 1, 24, &a), ErrBadCallbackParam);
    // Besides the index past the end, a negative index, a time scale of 0, which gives no time,
    // and a null record are refused, and none of them may leave an entry in the ledger.
    EXPECT_EQ(hk::checkoutCallback(&host, -1, 0, 1, 24, &a), ErrBadCallbackParam);
    EXPECT_EQ(hk::checkoutCallback(&host, kFoldRadius, 0, 1, 0, &a), ErrBadCallbackParam);
    EXPECT_EQ(hk::checkoutCallback(&host, kFoldRadius, 0, 1, 24, nullptr), ErrBadCallbackParam);
    EXPECT_EQ(c.outstanding(), 0);
}

TEST_F(ControlStoreTest, EveryCommandChecksInEverythingItCheckedOut)
{
    auto& c = host.controls;
    auto& log = host.controlLog;
    World input(64, 48);
    World output(64, 48);
    World back(64, 48);
    // The back page gets a world of its own, so rendering has a second layer to check out beside
    // the input.
    c.setLayer(kBackPage, c.addLayer(&back.world));
    c.setSliderKey(kFoldRadius, 0, 10);
    c.setSliderKey(kFoldRadius, 24, 30);
    c.setAngleKey(kFoldDirection, 0, -80);
    c.setAngleKey(kFoldDirection, 24, 10);
    // Between the keys at 0 and 24, so radius and direction are interpolated values here.
    host.settings.time = 7;
    for (const int32_t mode : {kClassicUi, kBottomLeftCorner}) {
        for (const int32_t render : {kFrontAndBackPage, kBackPageOnly, kFrontPageOnly}) {
            c.setPopup(kControls, mode);
            c.setPopup(kRenderMode, render);
            for (const HostCommand command : {HostCommand::FrameSetup, HostCommand::Render,
                                              HostCommand::UserChangedParam, HostCommand::UpdateParamsUi}) {
                SCOPED_TRACE(testing::Message()
                             << "command " << int(command) << ", controls " << mode << ", render " << render);
                OutData out{};
                (void)host.send(command, out, &input.world, &output.world);
                // The command's own result is dropped on purpose: the balance has to hold
                // whichever code it ends with. The log is not reset between the 24 commands, so
                // the first imbalance shows at the command that caused it.
                EXPECT_EQ(log.outstanding(), 0);
                EXPECT_EQ(log.strayCheckins(), 0);
                // The total says only that something is still out. Comparing control by control
                // names the one.
                for (int index = 0; index <= kPaperColor; ++index)
                    EXPECT_EQ(log.checkouts(index), log.checkins(index)) << index;
            }
        }
    }
}

TEST(ControlStoreAddTest, CopiesWhatItNeedsAndRefusesUnsoundDeclarations)
{
    // No effect stands behind this host, so the only controls it has are those added through the
    // callback below.
    hk::TestHost host(nullptr);
    // A writable array, so that the test can overwrite the text after the add and see whether the
    // store kept its own copy.
    char choices[] = "One|Two|Three";
    ParamDef def{};
    def.type = kParamPopup;
    def.id = 11;
    std::strcpy(def.name, "Mode");
    def.value.popup = {2, 3, 1, choices};
    ASSERT_EQ(hk::addParamCallback(&host, -1, &def), ErrNone);
    // Overwrites every character but the terminator, separators included. A store that had kept
    // the pointer would now show one long label.
    std::memset(choices, 'x', sizeof choices - 1);
    std::strcpy(def.name, "Changed");
    EXPECT_EQ(host.controls.choices(1), "One|Two|Three");
    EXPECT_STREQ(host.controls.declared(1).name, "Mode");
    ParamDef** params = host.controls.paramArray(host.prepare(), nullptr);
    EXPECT_STREQ(params[1]->value.popup.choices, "One|Two|Three");
    EXPECT_EQ(params[1]->value.popup.value, 2);

    // Starts from a declaration that is valid in every field and lets the caller spoil one, so a
    // refusal can only come from that field. The id is new because 11 is taken, and the choices
    // are set afresh because the buffer in def has been overwritten.
    const auto refused = [&](auto change) {
        ParamDef bad = def;
        bad.id = 50;
        bad.value.popup.choices = "One|Two|Three";
        change(bad);
        return hk::addParamCallback(&host, -1, &bad) == ErrBadCallbackParam;
    };
    // One more than the three labels in the string. The value of 0 in the next check fails because
    // choices count from 1.
    EXPECT_TRUE(refused([](ParamDef& d) { d.value.popup.choiceCount = 4; }));
    EXPECT_TRUE(refused([](ParamDef& d) { d.value.popup.value = 0; }));
    EXPECT_TRUE(refused([](ParamDef& d) { d.value.popup.choices = nullptr; }));
    EXPECT_TRUE(refused([](ParamDef& d) { d.id = 11; })); // taken
    // Fills the whole name field, which leaves no terminator in it.
    EXPECT_TRUE(refused([](ParamDef& d) { std::memset(d.name, 'n', sizeof d.name); }));
    EXPECT_TRUE(refused([](ParamDef& d) { d.type = 42; }));
    // The unspoiled declaration is accepted, which proves that the refusals above came from the
    // changes. It is also the second control in the count below, which leaves out the layer at
    // index 0.
    EXPECT_FALSE(refused([](ParamDef&) {}));
    EXPECT_EQ(host.controls.count(), 2);

    ParamDef slider{};
    slider.type = kParamFixedSlider;
    slider.id = 60;
    std::strcpy(slider.name, "Amount");
    slider.value.slider.validMin = toFixed(0);
    slider.value.slider.validMax = toFixed(10);
    slider.value.slider.sliderMin = toFixed(0);
    slider.value.slider.sliderMax = toFixed(20); // the slider may not reach past the valid range
    EXPECT_EQ(hk::addParamCallback(&host, -1, &slider), ErrBadCallbackParam);
    // The same id is accepted on the second try, so a refused add does not use it up.
    slider.value.slider.sliderMax = toFixed(10);
    EXPECT_EQ(hk::addParamCallback(&host, -1, &slider), ErrNone);
    // Every attempt is counted, refused or not: one for the first popup, seven through the helper
    // and two for the slider.
    EXPECT_EQ(host.controlLog.adds(), 10);
}

} // namespace
} // namespace lw
