// An OpenGL ES 3.0 (or OpenGL 3.3) context without a display or a window, through EGL: Mesa's surfaceless platform,
// or else the first EGL device. On a machine without a GPU, Mesa runs it on llvmpipe.
#pragma once

#include <string>

namespace lw::gpu {

/// The kind of context: OpenGL ES 3.0, or desktop OpenGL 3.3 core.
enum class Api { gles30, gl33 };

class EglContext {
public:
    /// Makes the context and makes it current on this thread; throws gpu::Error saying why not.
    explicit EglContext(Api api = Api::gles30);
    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    /// Makes the context current on the calling thread.
    void makeCurrent();
    /// GL_RENDERER and GL_VERSION, e.g. "llvmpipe (LLVM 15.0.6, 256 bits), OpenGL ES 3.2 Mesa 22.3.6".
    [[nodiscard]] std::string description() const;

private:
    void* display_ = nullptr;
    void* context_ = nullptr;
};

} // namespace lw::gpu
