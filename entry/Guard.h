// The one catch ladder: every exception becomes a host error code before it reaches a C frame.
#pragma once

#include "host/HostError.h"

#include <new>

namespace lw {

template <class Handler>
ErrCode guarded(Handler&& handler) noexcept
{
    try {
        return handler();
    } catch (const HostError& e) {
        return e.code;
    } catch (const std::bad_alloc&) {
        return ErrOutOfMemory;
    } catch (...) {
        return ErrBadCallbackParam;
    }
}

} // namespace lw
