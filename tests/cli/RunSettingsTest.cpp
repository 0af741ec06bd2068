// What each part of a run reads of the command line: every field comes from the option it stands
// for, none from a neighbour of the same type.
#include "cli/request/Options.h"
#include "cli/request/RunSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lw::cli {
namespace {

// A command line whose every option differs from every other of its type.
Options distinctOptions()
{
    Options o;
    o.input = "in.png";
    o.next = "next.png";
    o.pages = {"one.png", "two.png", "three.png"};
    // First and last differ, as do the two downsample factors and the two sides of the size below,
    // so a swapped pair shows.
    o.frames = FrameRange{3, 9};
    // The flag tells frames from seconds: 12 frames here, 1.5 seconds for the offset.
    o.duration = TimeSpan{12, true};
    o.offset = TimeSpan{1.5, false};
    o.hold = TimeSpan{7, true};
    o.fps = FrameRate{30000, 1001};
    o.depth = compose::Depth::k16;
    o.downsampleX = 2;
    o.downsampleY = 3;
    o.quality = 0;
    o.threads = 5;
    o.verbose = 2;
    o.reverse = true;
    o.alternateCorner = true;
    o.corner = compose::Corner::bottomLeft;
    o.size = BookSize{640, 480};
    o.dpi = 96;
    o.under = "#102030";
    // Static because the options keep its address after this function has returned.
    static const values::ControlFlag radius{};
    o.controls = {{&radius, 0.25}};
    o.keys = {{&radius, 4, 0.5}, {&radius, 8, 0.75}};
    return o;
}

TEST(RunSettings, EachPartReadsItsOwnOptions)
{
    const Options o = distinctOptions();
    const RunSettings s = runSettings(o);

    EXPECT_EQ(s.timeline.input, "in.png");
    EXPECT_EQ(s.timeline.next, "next.png");
    // The optional parts are asserted before they are read, so a missing one ends the test instead
    // of being dereferenced.
    ASSERT_TRUE(s.timeline.frames);
    EXPECT_EQ(s.timeline.frames->first, 3);
    EXPECT_EQ(s.timeline.frames->last, 9);
    ASSERT_TRUE(s.timeline.duration && s.timeline.offset);
    EXPECT_EQ(s.timeline.duration->amount, 12);
    EXPECT_TRUE(s.timeline.duration->frames);
    EXPECT_EQ(s.timeline.offset->amount, 1.5);
    EXPECT_FALSE(s.timeline.offset->frames);
    ASSERT_TRUE(s.timeline.fps);
    // Compared as a whole ratio, so a rate rounded to 29.97 or 30 would not pass.
    EXPECT_EQ(*s.timeline.fps, (FrameRate{30000, 1001}));

    EXPECT_EQ(s.book.pages, o.pages);
    EXPECT_EQ(s.book.depth, compose::Depth::k16);
    EXPECT_EQ(s.book.downsampleX, 2);
    EXPECT_EQ(s.book.downsampleY, 3);
    // The duration goes to two parts, the timeline above and the book here; beside it the hold of
    // 7 shows that neither took the other's place.
    ASSERT_TRUE(s.book.hold && s.book.duration);
    EXPECT_EQ(s.book.hold->amount, 7);
    EXPECT_EQ(s.book.duration->amount, 12);
    EXPECT_TRUE(s.book.reverse);
    EXPECT_TRUE(s.book.alternateCorner);
    EXPECT_EQ(s.book.corner, compose::Corner::bottomLeft);
    ASSERT_TRUE(s.book.size);
    EXPECT_EQ(s.book.size->width, 640);
    EXPECT_EQ(s.book.size->height, 480);
    EXPECT_EQ(s.book.dpi, 96);
    EXPECT_EQ(s.book.under, "#102030");

    // The downsample factors are read here as well as by the book, and both copies have to agree
    // with the options.
    EXPECT_EQ(s.render.downsampleX, 2);
    EXPECT_EQ(s.render.downsampleY, 3);
    EXPECT_EQ(s.render.quality, 0);
    EXPECT_EQ(s.render.threads, 5);
    EXPECT_TRUE(s.render.verbose);
    // The size is asserted first, as the element is indexed right after.
    ASSERT_EQ(s.render.controls.size(), 1u);
    EXPECT_EQ(std::get<double>(s.render.controls[0].value), 0.25);
    ASSERT_EQ(s.render.keys.size(), 2u);
    // Both keys name the same control, so only frame and value tell them apart: 4 before 8 shows
    // that their order is kept, and 0.75 that the second key has its own value rather than the
    // first's 0.5 or the control's 0.25.
    EXPECT_EQ(s.render.keys[0].frame, 4);
    EXPECT_EQ(s.render.keys[1].frame, 8);
    EXPECT_EQ(std::get<double>(s.render.keys[1].value), 0.75);
}

} // namespace
} // namespace lw::cli
