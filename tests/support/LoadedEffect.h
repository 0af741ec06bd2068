// The real effect library, loaded once per test program, and a fresh host around it per test.
#pragma once

#include "minihost/EffectLibrary.h"
#include "tests/hostkit/TestHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace lw::test {

/// The built effect library, loaded by path as a host does.
mh::EffectLibrary& effectLibrary();

/// A test with its own minimal host over the loaded library.
class EffectTest : public ::testing::Test {
protected:
    EffectTest() : host(effectLibrary().mainEntry()) {}
    /// Global setup and parameter setup, as a host sends them before the first frame.
    void setUpEffect()
    {
        OutData out{};
        ASSERT_EQ(host.send(HostCommand::GlobalSetup, out), ErrNone);
        ASSERT_EQ(host.send(HostCommand::ParamsSetup, out), ErrNone);
    }
    hk::TestHost host;
};

} // namespace lw::test
