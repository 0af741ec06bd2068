// What every callback, suite entry and worker of the host runs its work through: they are C frames
// (or threads of one), and nothing may leave them as an exception.
#pragma once

#include "host/HostInterface.h"

#include <new>
#include <utility>

namespace lw::mh {

/// f()'s code; an exception thrown by f becomes out of memory for std::bad_alloc, else 516.
template <class F> ErrCode guarded(F&& f) noexcept
{
    try {
        return std::forward<F>(f)();
    } catch (const std::bad_alloc&) {
        return ErrOutOfMemory;
    } catch (...) {
        return ErrBadCallbackParam;
    }
}

} // namespace lw::mh
