/*
 * Runs guarded() over lambdas that return or throw: returned and raised codes come back unchanged,
 * allocation failure becomes ErrOutOfMemory, and the other exceptions tried, even a thrown int,
 * become ErrBadCallbackParam.
 */
#include "entry/Guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace lw {
namespace {

TEST(Guard, MapsEveryExceptionToAHostCode)
{
    EXPECT_EQ(guarded([] { return ErrCode(7); }), 7);
    EXPECT_EQ(guarded([]() -> ErrCode { raise(1234); }), 1234);
    EXPECT_EQ(guarded([]() -> ErrCode { throw std::bad_alloc(); }), ErrOutOfMemory);
    EXPECT_EQ(guarded([]() -> ErrCode {
                  std::vector<char> huge;
                  // Asking for max_size() passes vector's length check, so the allocation itself
                  // fails.
                  huge.reserve(huge.max_size());
                  return ErrNone;
              }),
              ErrOutOfMemory);
    EXPECT_EQ(guarded([]() -> ErrCode { throw std::runtime_error("x"); }), ErrBadCallbackParam);
    EXPECT_EQ(guarded([]() -> ErrCode { throw 42; }), ErrBadCallbackParam);
}

} // namespace
} // namespace lw
