#include "gpu/EglContext.h"

#include "gpu/Error.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstring>

namespace lw::gpu {
namespace {

std::string eglFailure(const char* what)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04X)", what, unsigned(eglGetError()));
    return text;
}

bool hasExtension(const char* list, const char* name)
{
    if (list == nullptr)
        return false;
    const std::size_t n = std::strlen(name);
    for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + n, name))
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}

// Mesa's surfaceless platform first: it needs neither a display server nor a device node; the first
// EGL device otherwise.
EGLDisplay headlessDisplay()
{
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
        throw Error("EGL cannot open a display without a window system (no eglGetPlatformDisplayEXT)");
    if (hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d != EGL_NO_DISPLAY)
            return d;
    }
    if (hasExtension(clientExtensions, "EGL_EXT_platform_device")) {
        auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        EGLDeviceEXT device{};
        EGLint count = 0;
        if (queryDevices != nullptr && queryDevices(1, &device, &count) && count > 0) {
            EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
            if (d != EGL_NO_DISPLAY)
                return d;
        }
    }
    throw Error("EGL offers neither Mesa's surfaceless platform nor a device to render on");
}

} // namespace

EglContext::EglContext(Api api)
{
    EGLDisplay display = headlessDisplay();
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor))
        throw Error(eglFailure("eglInitialize"));
    display_ = display;
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!hasExtension(extensions, "EGL_KHR_surfaceless_context") ||
        !hasExtension(extensions, "EGL_KHR_no_config_context"))
        throw Error("the EGL display cannot make a context without a surface");
    const bool desktop = api == Api::gl33;
    if (!eglBindAPI(desktop ? EGL_OPENGL_API : EGL_OPENGL_ES_API))
        throw Error(eglFailure(desktop ? "eglBindAPI(OpenGL)" : "eglBindAPI(OpenGL ES)"));
    const EGLint es[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    const EGLint gl[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, desktop ? gl : es);
    if (context == EGL_NO_CONTEXT)
        throw Error(eglFailure(desktop ? "creating an OpenGL 3.3 core context" : "creating an OpenGL ES 3.0 context"));
    context_ = context;
    makeCurrent();
}

EglContext::~EglContext()
{
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // The display stays initialised: every context of the process shares it, and terminating it
    // would end the others' too.
    eglDestroyContext(display_, context_);
}

void EglContext::makeCurrent()
{
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
        throw Error(eglFailure("eglMakeCurrent"));
}

std::string EglContext::description() const
{
    const auto text = [](GLenum name) {
        const auto* s = reinterpret_cast<const char*>(glGetString(name));
        return std::string(s ? s : "?");
    };
    return text(GL_RENDERER) + ", " + text(GL_VERSION);
}

} // namespace lw::gpu
