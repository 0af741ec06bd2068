// MainEntry through the real shared library, as the host calls it.
#include "entry/Identity.h"
#include "tests/support/LoadedEffect.h"

#include <cstring>
#include <string>

namespace lw::test {
namespace {

// Lines are separated by a bare '\r'. Both About tests build on this text, so a change to the
// wording or the version has to be made here too.
const std::string kAbout = std::string("Quorvane 1.9.0\rLeafwright, v2.4  (Win x64)\r") + identity::kCopyright +
                           "\r\rTraditional page turn effect.";

class MainEntryTest : public EffectTest {};

TEST_F(MainEntryTest, AboutComposesTheTextOverAnEmptyMessage)
{
    OutData out{};
    ASSERT_EQ(host.send(HostCommand::About, out), ErrNone);
    EXPECT_EQ(std::string(out.returnMessage), kAbout);
    // Whatever the command acquired from the broker must be given back before it returns.
    EXPECT_EQ(host.broker.outstanding(), 0);
}

TEST_F(MainEntryTest, AboutAppendsTheHostsMessageAndCutsTo255)
{
    OutData out{};
    std::strcpy(out.returnMessage, "Host note.");
    ASSERT_EQ(host.send(HostCommand::About, out), ErrNone);
    EXPECT_EQ(std::string(out.returnMessage), kAbout + "Host note.");

    // A message without a terminating zero in its 256 characters is read no further than them.
    OutData full{};
    // Fills all 256 characters, leaving no terminator for a string function to stop at.
    std::memset(full.returnMessage, 'x', sizeof full.returnMessage);
    full.outFlags2 = 0x7F7F7F7F; // the bytes right after the message must not be read as text
    ASSERT_EQ(host.send(HostCommand::About, full), ErrNone);
    // Cut to 255 so the last character of the field stays free for the terminating zero.
    const std::string expected = (kAbout + std::string(256, 'x')).substr(0, 255);
    EXPECT_EQ(std::string(full.returnMessage), expected);
    EXPECT_EQ(std::strlen(full.returnMessage), 255u);
}

TEST_F(MainEntryTest, GlobalSetupWritesTheVersionAndAddsTheFlags)
{
    OutData out{};
    // All bits set beforehand, so a version merged into the old value instead of replacing it
    // would show.
    out.version = 0xFFFFFFFF;
    // Bit 0x1 is foreign to the effect's flags and must survive; 0x40 is already among them, so
    // the flags have to be combined with OR. Arithmetic addition would give 0x6000281 instead of
    // 0x6000241.
    out.outFlags = 0x1 | 0x40;
    out.outFlags2 = 0x2;
    ASSERT_EQ(host.send(HostCommand::GlobalSetup, out), ErrNone);
    EXPECT_EQ(out.version, 0x120600u);
    EXPECT_EQ(out.outFlags, 0x6000240 | 0x1);
    EXPECT_EQ(out.outFlags2, 0x8000000 | 0x2);
}

TEST_F(MainEntryTest, UnknownCommandsTouchNothing)
{
    for (int32_t command : {2, 3, 5, 6, 7, 8, 9, 12, 15, -1, 0x7FFFFFFF}) {
        OutData out;
        // A nonzero pattern makes any write visible, even one that stores zeros. The copy is taken
        // with memcpy so that padding matches in the comparison.
        std::memset(&out, 0xA5, sizeof out);
        OutData before;
        std::memcpy(&before, &out, sizeof out);
        EXPECT_EQ(host.sendCode(command, out), ErrNone) << command;
        EXPECT_EQ(std::memcmp(&before, &out, sizeof out), 0) << command;
    }
    EXPECT_EQ(host.broker.outstanding(), 0);
}

TEST_F(MainEntryTest, AMissingBrokerGives516ForEveryContextCommand)
{
    // These four commands need the broker, and without it each must return an error code to the
    // host instead of letting an exception out of the library.
    host.withoutBroker = true;
    for (HostCommand command : {HostCommand::FrameSetup, HostCommand::Render, HostCommand::UserChangedParam,
                                HostCommand::UpdateParamsUi}) {
        OutData out{};
        EXPECT_EQ(host.send(command, out), ErrBadCallbackParam) << int(command);
    }
}

} // namespace
} // namespace lw::test
