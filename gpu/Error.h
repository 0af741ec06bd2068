// What the GPU renderer throws: no context, a context that lacks what the kernel needs, a picture
// larger than the context allows, a context lost on the way.
#pragma once

#include <stdexcept>

namespace lw::gpu {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace lw::gpu
