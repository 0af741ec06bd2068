// The pixel scale, the fold derivation and the single-precision forward mapping, without a host.
#include "geometry/FoldGeometry.h"
#include "controls/Controls.h"
#include "geometry/ForwardMapping.h"
#include "geometry/PixelScale.h"
#include "host/Units.h"
#include "minihost/Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lw {
namespace {

// Checks three steps of the fold against worked numbers: the pixel scale built from the host's
// downsample and aspect ratios, the fold line derived from the controls and that scale, and the
// mapping that carries a sheet point to its place after the turn. Each step feeds the next, so the
// helpers below build host data, controls and geometry in that order. The fold tests pin single
// derived values, while the mapping tests follow points through the finished geometry. The math
// goes through the minimal host's callbacks, which are handed to each call that takes them.
const UtilCallbacks& utils() { return mh::utilCallbacks(); }

InData scaleInData(Ratio downsampleX, Ratio downsampleY, Ratio aspect)
{
    InData in{};
    in.downsampleX = downsampleX;
    in.downsampleY = downsampleY;
    in.pixelAspect = aspect;
    return in;
}

// Both scales are shared by the tests below. At half resolution one pixel covers two layer units,
// so unitsPerPixel is 2 and pixelsPerUnit is 0.5.
const PixelScale kFullScale = makePixelScale(scaleInData({1, 1}, {1, 1}, {1, 1}));
const PixelScale kHalfScale = makePixelScale(scaleInData({1, 2}, {1, 2}, {1, 1}));

// Takes the point in pixels and converts it to the host's fixed-point form. The defaults give a
// half wrap of pi * 50, about 157.08, the length that recurs in the expected values below.
FoldControls controls(int32_t mode, double x, double y, double directionDegrees = -60.0, double radius = 50.0)
{
    return {mode, toFixed(x), toFixed(y), directionDegrees, radius};
}

// Width and height are in pixels, like the fold point. The default 640 x 480 puts the bottom right
// corner at (640, 480) at full scale and at (1280, 960) layer units at half scale.
FoldGeometry derive(const FoldControls& c, const PixelScale& scale = kFullScale, int32_t width = 640,
                    int32_t height = 480)
{
    return deriveFold(c, scale, width, height, utils());
}

struct ScaleCase {
    const char* what;
    Ratio downsampleX, downsampleY, aspect;
    PixelScale expected;
};

TEST(PixelScaleTest, FactorsFromDownsampleAndAspect)
{
    // Expected values follow the field order of PixelScale: pixels per unit, units per pixel, then
    // pixels per unit times 65536, each as x and y. Aspect divides x only: aspect 2 gives 1 / 2 =
    // 0.5 pixels per unit, 2 units per pixel and 0.5 * 65536 = 32768.
    const ScaleCase cases[] = {
        {"full resolution", {1, 1}, {1, 1}, {1, 1}, {1, 1, 1, 1, 65536, 65536}},
        {"aspect 2", {1, 1}, {1, 1}, {2, 1}, {0.5, 1, 2, 1, 32768, 65536}},
        {"half resolution", {1, 2}, {1, 2}, {1, 1}, {0.5, 0.5, 2, 2, 32768, 32768}},
        // Evaluated as (1/3) * 1 / 11; 1 / 33 would be one unit in the last place higher.
        {"left to right", {1, 11}, {1, 1}, {3, 1}, {0.0303030303030303, 1, 33.0, 1, 1985.9393939393938, 65536}},
        // A denominator above 2^31 stays positive.
        {"unsigned denominator", {1, 1}, {1, 0x80000000u}, {1, 1}, {1, 0x1p-31, 1, 0x1p31, 65536, 0x1p-15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PixelScale s = makePixelScale(scaleInData(c.downsampleX, c.downsampleY, c.aspect));
        // Compared exactly, because the order of evaluation shows only in the last place; a
        // tolerance would let the "left to right" case pass with either order.
        EXPECT_EQ(s.pixelsPerUnitX, c.expected.pixelsPerUnitX);
        EXPECT_EQ(s.pixelsPerUnitY, c.expected.pixelsPerUnitY);
        EXPECT_EQ(s.unitsPerPixelX, c.expected.unitsPerPixelX);
        EXPECT_EQ(s.unitsPerPixelY, c.expected.unitsPerPixelY);
        EXPECT_EQ(s.pixelsPerUnitFixedX, c.expected.pixelsPerUnitFixedX);
        EXPECT_EQ(s.pixelsPerUnitFixedY, c.expected.pixelsPerUnitFixedY);
    }
}

TEST(FoldGeometryTest, DefaultCornerOn640x480)
{
    // The corner (640, 480) goes to (480, 240), a distance F = hypot(160, 240) = 288.44. The
    // normal is that move divided by F. The fold line lies (F + halfWrap) / 2 = 222.76 from the
    // corner along the normal, which gives 640 - 0.5547 * 222.76 = 516.43 for x.
    const FoldGeometry f = derive(controls(kBottomRightCorner, 480, 240));
    EXPECT_FALSE(f.nothingFolded);
    EXPECT_EQ(f.foldTangent.x, 0.8320502943378437);
    EXPECT_EQ(f.foldTangent.y, -0.5547001962252291);
    EXPECT_EQ(f.foldNormal.x, -0.5547001962252291);
    EXPECT_EQ(f.foldNormal.y, -0.8320502943378437);
    EXPECT_EQ(f.foldPoint.x, 516.4339484648501);
    EXPECT_EQ(f.foldPoint.y, 294.6509226972751);
    EXPECT_EQ(f.radius, 50.0);
    EXPECT_EQ(f.quarterWrap, 78.53981633974483);
    EXPECT_EQ(f.halfWrap, 157.07963267948966);
    // The square of the cosine between the light and the tangent: the tangent points at about
    // -33.7 degrees, 26.3 away from -60, and 0.8964 squared is 0.8036.
    EXPECT_EQ(lightTerm(f, -60.0, utils()), 0.8035501863620489);

    // "Fold Direction" plays no part in the corner modes.
    for (double direction : {0.0, 45.0, 123.25}) {
        const FoldGeometry g = derive(controls(kBottomRightCorner, 480, 240, direction));
        EXPECT_EQ(g.foldTangent.x, f.foldTangent.x);
        EXPECT_EQ(g.foldTangent.y, f.foldTangent.y);
        EXPECT_EQ(g.foldPoint.x, f.foldPoint.x);
        EXPECT_EQ(g.foldPoint.y, f.foldPoint.y);
    }
}

TEST(FoldGeometryTest, TopLeftCornerMovesTheFoldHalfwayPastTheWrap)
{
    const FoldGeometry f = derive(controls(kTopLeftCorner, 400, 300));
    EXPECT_FALSE(f.nothingFolded);
    EXPECT_EQ(f.foldPoint.x, 262.8318530717959);
    EXPECT_EQ(f.foldPoint.y, 197.1238898038469);
    EXPECT_EQ(std::hypot(f.foldPoint.x, f.foldPoint.y), 328.53981633974485);
    EXPECT_EQ(f.foldNormal.x, 0.8);
    EXPECT_EQ(f.foldNormal.y, 0.6);
}

TEST(FoldGeometryTest, DirectionModes)
{
    // Classic UI and the separator entry use "Fold Direction" and the point as it stands.
    for (int32_t mode : {int32_t(kClassicUi), int32_t(kControlsSeparator)}) {
        const FoldGeometry f = derive(controls(mode, 480, 240));
        EXPECT_FALSE(f.nothingFolded);
        EXPECT_NEAR(f.foldTangent.x, 0.5, 1e-15);
        EXPECT_NEAR(f.foldTangent.y, -0.8660254037844386, 1e-15);
        // The normal is the tangent turned a quarter, (t.y, -t.x), the same relation the corner
        // modes give.
        EXPECT_EQ(f.foldNormal.x, f.foldTangent.y);
        EXPECT_EQ(f.foldNormal.y, -f.foldTangent.x);
        EXPECT_EQ(f.foldPoint.x, 480.0);
        EXPECT_EQ(f.foldPoint.y, 240.0);
    }
    const FoldGeometry level = derive(controls(kClassicUi, 480, 240, 0.0));
    EXPECT_EQ(level.foldTangent.x, 1.0);
    EXPECT_EQ(level.foldTangent.y, 0.0);
    EXPECT_EQ(level.foldNormal.x, 0.0);
    EXPECT_EQ(level.foldNormal.y, -1.0);
}

// The point arrives in pixels and doubles into layer units, while the radius is already in layer
// units; scaling it too would change the half wrap.
TEST(FoldGeometryTest, HalfResolutionScalesThePointButNotTheRadius)
{
    const FoldGeometry f = derive(controls(kClassicUi, 100, 50), kHalfScale);
    EXPECT_EQ(f.foldPoint.x, 200.0);
    EXPECT_EQ(f.foldPoint.y, 100.0);
    EXPECT_EQ(f.radius, 50.0);
    EXPECT_EQ(f.halfWrap, 157.07963267948966);
}

// The point is in pixels and unclamped, on the default 640 x 480 sheet.
struct CornerCase {
    int32_t mode;
    double x, y;
    bool nothingFolded;
};

TEST(FoldGeometryTest, NothingFoldedExactlyWhenTheClampedPointIsTheCorner)
{
    // Clamping works per axis and only past the chosen corner's own edges. For the top left, (-3,
    // -7) becomes (0, 0) and folds nothing, but (-5, 10) becomes (0, 10) and still folds.
    const CornerCase cases[] = {
        {kTopLeftCorner, 0, 0, true},          {kTopLeftCorner, -3, -7, true},
        {kTopLeftCorner, -5, 10, false},       {kTopLeftCorner, 10, -5, false},
        {kTopRightCorner, 640, 0, true},       {kTopRightCorner, 700, -1, true},
        {kTopRightCorner, 639, 0, false},      {kBottomLeftCorner, 0, 480, true},
        {kBottomLeftCorner, -1, 500, true},    {kBottomLeftCorner, 0, 479, false},
        {kBottomRightCorner, 640, 480, true},  {kBottomRightCorner, 700, 500, true},
        {kBottomRightCorner, 640, 479, false}, {kBottomRightCorner, 639, 480, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.x << ", " << c.y);
        EXPECT_EQ(derive(controls(c.mode, c.x, c.y)).nothingFolded, c.nothingFolded);
    }
}

TEST(FoldGeometryTest, CloseToTheCornerTheFoldStaysOnTheClampedPoint)
{
    // The clamped point (0, 10) is only 10 from the corner, less than the half wrap of 157.08, so
    // the fold line passes through the point itself instead of lying halfway past the wrap.
    const FoldGeometry topLeft = derive(controls(kTopLeftCorner, -5, 10));
    EXPECT_EQ(topLeft.foldPoint.x, 0.0);
    EXPECT_EQ(topLeft.foldPoint.y, 10.0);
    EXPECT_EQ(topLeft.foldNormal.x, 0.0);
    EXPECT_EQ(topLeft.foldNormal.y, 1.0);
    EXPECT_EQ(topLeft.foldTangent.x, -1.0);
    EXPECT_EQ(topLeft.foldTangent.y, 0.0);

    const FoldGeometry bottomRight = derive(controls(kBottomRightCorner, 640, 479));
    EXPECT_EQ(bottomRight.foldNormal.x, 0.0);
    EXPECT_EQ(bottomRight.foldNormal.y, -1.0);
    EXPECT_EQ(bottomRight.foldPoint.x, 640.0);
    EXPECT_EQ(bottomRight.foldPoint.y, 479.0);
}

// A plain square would lose the sign. At 135 degrees from the tangent the cosine is -0.7071, and
// the term must be -0.5, not 0.5.
TEST(FoldGeometryTest, LightTermKeepsItsSign)
{
    for (double direction : {0.0, 30.0, -60.0}) {
        SCOPED_TRACE(direction);
        const FoldGeometry f = derive(controls(kClassicUi, 480, 240, direction));
        EXPECT_NEAR(lightTerm(f, direction, utils()), 1.0, 1e-15);
        EXPECT_NEAR(lightTerm(f, direction + 90.0, utils()), 0.0, 1e-15);
        EXPECT_NEAR(lightTerm(f, direction + 180.0, utils()), -1.0, 1e-15);
        EXPECT_NEAR(lightTerm(f, direction + 45.0, utils()), 0.5, 1e-15);
        EXPECT_NEAR(lightTerm(f, direction + 135.0, utils()), -0.5, 1e-15);
    }
}

TEST(FoldGeometryTest, EdgeFactorUsesTheConstant1414)
{
    // The factor is pixels per unit divided by 1.414. Using the exact square root of 2 would give
    // 0.70711 instead of 0.70721 and fail here.
    EXPECT_EQ(edgeFactor(kFullScale), 0.7072135785007072);
    EXPECT_EQ(edgeFactor(kHalfScale), 0.3536067892503536);
}

// The corner of the chosen mode lands, after the fold, on the clamped "Fold Position" when the point
// is at least a half wrap from the corner; nearer, the corner rests on the curl at -R sin(F / R).
TEST(ForwardMappingTest, TurnedCornerLandsOnTheClampedFoldPosition)
{
    const std::vector<Vec2> positions = {{480, 240}, {100, 50},  {320, 240}, {600, 450}, {40, 30},
                                         {700, 100}, {300, 600}, {-50, 200}, {200, -80}, {630, 20},
                                         {-40, 470}, {560, 520}, {5, 5},     {1000, 900}};
    struct Setup {
        const char* what;
        PixelScale scale;
        double radius;
    };
    // The large radius raises the half wrap to about 377, which moves more of the positions into
    // the curl branch.
    const Setup setups[] = {{"full resolution", kFullScale, 50.0},
                            {"half resolution", kHalfScale, 50.0},
                            {"large radius", kFullScale, 120.0}};
    int onPosition = 0;
    int onCurl = 0;
    for (const auto& setup : setups) {
        // The sheet in layer units. 640 and 480 must match the defaults of derive(), or the corner
        // tested here is not the one the fold was derived from.
        const double width = 640 * setup.scale.unitsPerPixelX;
        const double height = 480 * setup.scale.unitsPerPixelY;
        // Relies on the four corner modes having consecutive values.
        for (int32_t mode = kTopLeftCorner; mode <= kBottomRightCorner; ++mode) {
            const bool right = mode == kTopRightCorner || mode == kBottomRightCorner;
            const bool bottom = mode == kBottomLeftCorner || mode == kBottomRightCorner;
            const Vec2 corner{right ? width : 0.0, bottom ? height : 0.0};
            for (const Vec2& p : positions) {
                SCOPED_TRACE(testing::Message() << setup.what << ", mode " << mode << " at " << p.x << ", " << p.y);
                const FoldGeometry f = derive(controls(mode, p.x, p.y, 0.0, setup.radius), setup.scale);
                // The clamp is worked out again here, in layer units, so that the expected landing
                // place does not come from the geometry under test.
                Vec2 clamped{p.x * setup.scale.unitsPerPixelX, p.y * setup.scale.unitsPerPixelY};
                clamped.x = right ? std::min(clamped.x, width) : std::max(clamped.x, 0.0);
                clamped.y = bottom ? std::min(clamped.y, height) : std::max(clamped.y, 0.0);
                ASSERT_EQ(f.nothingFolded, clamped.x == corner.x && clamped.y == corner.y);
                // The corner is already at its target, so there is no turn to check.
                if (f.nothingFolded)
                    continue;
                const double distance = std::hypot(clamped.x - corner.x, clamped.y - corner.y);

                // The mapping works in single precision, hence the tolerance of 2e-3 on
                // coordinates that run past 1000.
                const Vec2f landed = mapForward(makeFoldMapping(f), {float(corner.x), float(corner.y)}, utils());
                if (distance >= f.halfWrap) {
                    ++onPosition;
                    EXPECT_NEAR(landed.x, clamped.x, 2e-3);
                    EXPECT_NEAR(landed.y, clamped.y, 2e-3);
                } else {
                    ++onCurl;
                    EXPECT_EQ(f.foldPoint.x, clamped.x);
                    EXPECT_EQ(f.foldPoint.y, clamped.y);
                    // Signed distance of the landed corner from the fold line, positive along the
                    // normal. The corner starts at -F and the curl brings it to -R sin(F / R): for
                    // (5, 5) at the top left, F = 7.07 and g is about -7.05.
                    const double g =
                        (landed.x - f.foldPoint.x) * f.foldNormal.x + (landed.y - f.foldPoint.y) * f.foldNormal.y;
                    EXPECT_NEAR(g, -f.radius * std::sin(distance / f.radius), 2e-3);
                }
            }
        }
    }
    // Both branches must have been exercised for the property to mean anything.
    EXPECT_GT(onPosition, 20);
    // The counts guard against a change of positions or setups that leaves one branch nearly or
    // wholly untested.
    EXPECT_GT(onCurl, 5);
}

TEST(ForwardMappingTest, FlatSideAndFoldLineStayPut)
{
    // Fold direction 0 gives a level fold line at y = 100, so the mapping can change y but must
    // leave x alone.
    const FoldMapping m = makeFoldMapping(derive(controls(kClassicUi, 0, 100, 0.0)));
    // Normal (0, -1): above y = 100 is the flat side.
    for (Vec2f p : {Vec2f{12.5f, 100.0f}, Vec2f{300.0f, 99.0f}, Vec2f{-7.0f, -40.0f}}) {
        // Points on the flat side and on the line itself must come back bit for bit, so these
        // comparisons allow no rounding.
        const Vec2f q = mapForward(m, p, utils());
        EXPECT_EQ(q.x, p.x);
        EXPECT_EQ(q.y, p.y);
    }
    // Beyond the curl a point lies flat again at d - halfWrap on the flat side.
    const Vec2f far = mapForward(m, {5.0f, 400.0f}, utils());
    // The point is d = 300 below the fold, past the half wrap of 157.08, so it lands 142.92 above
    // the line, at y = -42.92.
    EXPECT_EQ(far.x, 5.0f);
    EXPECT_NEAR(far.y, 100.0 - (300.0 - 157.07963267948966), 1e-4);
}

} // namespace
} // namespace lw
