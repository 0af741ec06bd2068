#include "gpu/PageTurnRenderer.h"

#include "gpu/Error.h"
#include "gpu/KernelSource.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace lw::gpu {
namespace {

// A full-screen triangle from the vertex index alone: no buffers to set up.
constexpr const char* kVertexEs300 =
    "#version 300 es\n"
    "void main() {\n"
    "    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));\n"
    "    gl_Position = vec4(p, 0.0, 1.0);\n"
    "}\n";

enum : int { kPage, kBack, kIncoming, kOutput, kTextures };

std::string glFailure(const char* what, GLenum err)
{
    char text[128];
    // 0x0507 is GL_CONTEXT_LOST, which only ES 3.2 and the robustness extensions name; WebGL says
    // 0x9242, CONTEXT_LOST_WEBGL.
    std::snprintf(text, sizeof text, "%s failed: %s (GL error 0x%04X)", what,
                  err == 0x0507 || err == 0x9242 ? "the context was lost" : "the context refused it", unsigned(err));
    return text;
}

void check(const char* what)
{
    if (const GLenum err = glGetError(); err != GL_NO_ERROR)
        throw Error(glFailure(what, err));
}

// The kernel's form for the current context: ES 3.0 or later takes the source as written, desktop
// OpenGL 3.3 or later its 3.30 form; anything older cannot run it.
const char* kernelForContext(bool& desktop)
{
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version == nullptr)
        throw Error("no OpenGL or OpenGL ES context is current");
    int major = 0, minor = 0;
    if (std::sscanf(version, "OpenGL ES %d.%d", &major, &minor) == 2) {
        desktop = false;
        if (major >= 3)
            return kPageTurnEs300;
    } else if (std::sscanf(version, "%d.%d", &major, &minor) == 2) {
        desktop = true;
        if (major > 3 || (major == 3 && minor >= 3))
            return kPageTurnGl330;
    }
    throw Error(std::string("the page-turn kernel needs OpenGL ES 3.0 or OpenGL 3.3; the context is ") + version);
}

GLuint compile(GLenum stage, const char* source)
{
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        glDeleteShader(shader);
        throw Error(std::string("the page-turn kernel does not compile on this context: ") + log);
    }
    return shader;
}

GLuint link(const char* vertex, const char* fragment)
{
    const GLuint v = compile(GL_VERTEX_SHADER, vertex);
    GLuint f = 0;
    try {
        f = compile(GL_FRAGMENT_SHADER, fragment);
    } catch (...) {
        glDeleteShader(v);
        throw;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, f);
    glLinkProgram(program);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        glDeleteProgram(program);
        throw Error(std::string("the page-turn kernel does not link on this context: ") + log);
    }
    return program;
}

void checkPicture(const Picture& p, const char* what, int32_t largest)
{
    if (p.width <= 0 || p.height <= 0 || p.rgba == nullptr)
        throw Error(std::string(what) + " has no pixels");
    if (p.width > largest || p.height > largest)
        throw Error(std::string(what) + " is " + std::to_string(p.width) + " x " + std::to_string(p.height) +
                    ", larger than the context's largest texture, " + std::to_string(largest) + " pixels a side");
}

// Each alpha times the back opacity, truncated as the effect's 8-bit path truncates it, four to a word.
void opacityTable(double opacity, GLuint words[64])
{
    std::memset(words, 0, 64 * sizeof(GLuint));
    for (int a = 0; a < 256; ++a)
        words[a >> 2] |= GLuint(int32_t(a * opacity) & 0xFF) << ((a & 3) * 8);
}

int drawingCode(fold::Drawing d)
{
    switch (d) {
    case fold::Drawing::nothing:
        return 0;
    case fold::Drawing::flat:
        return 1;
    case fold::Drawing::twoSided:
        return 2;
    case fold::Drawing::backOnly:
        return 3;
    case fold::Drawing::frontOnly:
        return 4;
    default:
        return 0;
    }
}

} // namespace

PageTurnRenderer::PageTurnRenderer()
{
    bool desktop = false;
    const char* kernel = kernelForContext(desktop);
    std::string vertex = kVertexEs300;
    if (desktop)
        vertex.replace(0, std::strlen("#version 300 es"), "#version 330 core");
    program_ = link(vertex.c_str(), kernel);
    glGenVertexArrays(1, &vertexArray_);
    glGenTextures(kTextures, textures_);
    glGenFramebuffers(1, &framebuffer_);
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    largestSide_ = std::min({largest, viewport[0], viewport[1]});
    check("setting up the page-turn kernel");
}

PageTurnRenderer::~PageTurnRenderer()
{
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(kTextures, textures_);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteProgram(program_);
}

void PageTurnRenderer::upload(unsigned texture, const Picture& picture, int32_t& width, int32_t& height)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (width != picture.width || height != picture.height) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     picture.rgba);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        width = picture.width;
        height = picture.height;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba);
    }
    check("uploading a picture");
}

Image PageTurnRenderer::render(const fold::Frame& frame, const Layers& layers, const fold::Region& region,
                               bool highQuality)
{
    return draw(frame, layers, region, highQuality, nullptr);
}

Image PageTurnRenderer::transition(const fold::Controls& controls, const Layers& outgoing, const Picture& incoming,
                                   bool highQuality)
{
    return transition(fold::frameOf(controls, outgoing.page.width, outgoing.page.height), outgoing, incoming,
                      highQuality);
}

Image PageTurnRenderer::transition(const fold::Frame& frame, const Layers& outgoing, const Picture& incoming,
                                   bool highQuality)
{
    checkPicture(incoming, "the incoming picture", largestSide_);
    if (incoming.width != outgoing.page.width || incoming.height != outgoing.page.height)
        throw Error("the incoming picture must be of the outgoing one's size");
    return draw(frame, outgoing, {0, 0, outgoing.page.width, outgoing.page.height}, highQuality, &incoming);
}

Image PageTurnRenderer::draw(const fold::Frame& frame, const Layers& layers, const fold::Region& region,
                             bool highQuality, const Picture* incoming)
{
    Image out;
    out.width = region.width > 0 ? region.width : 0;
    out.height = region.height > 0 ? region.height : 0;
    out.rgba.assign(std::size_t(out.width) * std::size_t(out.height) * 4, 0);
    if (out.rgba.empty())
        return out;
    if (out.width > largestSide_ || out.height > largestSide_)
        throw Error("an output of " + std::to_string(out.width) + " x " + std::to_string(out.height) +
                    " is larger than the context's largest texture, " + std::to_string(largestSide_) +
                    " pixels a side");
    checkPicture(layers.page, "the page", largestSide_);
    const bool ownBack = layers.back == Back::picture;
    if (ownBack) {
        checkPicture(layers.backPicture, "the back page", largestSide_);
        if (layers.backPicture.width != layers.page.width || layers.backPicture.height != layers.page.height)
            throw Error("the back page must be of the page's size");
    }

    glGetError(); // what an earlier caller left is not this frame's
    upload(textures_[kPage], layers.page, sizes_[kPage][0], sizes_[kPage][1]);
    if (ownBack)
        upload(textures_[kBack], layers.backPicture, sizes_[kBack][0], sizes_[kBack][1]);
    if (incoming)
        upload(textures_[kIncoming], *incoming, sizes_[kIncoming][0], sizes_[kIncoming][1]);

    glBindTexture(GL_TEXTURE_2D, textures_[kOutput]);
    if (sizes_[kOutput][0] != out.width || sizes_[kOutput][1] != out.height) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, out.width, out.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        sizes_[kOutput][0] = out.width;
        sizes_[kOutput][1] = out.height;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures_[kOutput], 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw Error("the context cannot draw into an 8-bit RGBA texture");
    glViewport(0, 0, out.width, out.height);
    check("preparing the output texture");

    // A filter's frame with nothing drawn is clear; a transition's still shows the incoming picture.
    if (frame.drawing == fold::Drawing::nothing && !incoming) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        glUseProgram(program_);
        const auto at = [this](const char* name) { return glGetUniformLocation(program_, name); };
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, textures_[kPage]);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, textures_[ownBack ? kBack : kPage]);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, textures_[incoming ? kIncoming : kPage]);
        glUniform1i(at("uFront"), 0);
        glUniform1i(at("uBack"), 1);
        glUniform1i(at("uIncoming"), 2);
        glUniform1i(at("uOverIncoming"), incoming != nullptr);
        glUniform2i(at("uLayerSize"), layers.page.width, layers.page.height);
        glUniform2i(at("uOrigin"), region.left, region.top);
        glUniform1i(at("uDrawing"), drawingCode(frame.drawing));
        glUniform1i(at("uPaper"), layers.back == Back::paper);
        glUniform3f(at("uPaperColor"), layers.paper[0], layers.paper[1], layers.paper[2]);
        GLuint words[64];
        opacityTable(frame.backOpacity, words);
        glUniform4uiv(at("uOpacity"), 16, words);
        glUniform2f(at("uFoldNormal"), float(frame.foldNormalX), float(frame.foldNormalY));
        glUniform2f(at("uFoldPoint"), float(frame.foldPointX), float(frame.foldPointY));
        glUniform1f(at("uRadius"), float(frame.radius));
        glUniform1f(at("uInvRadius"), float(frame.invRadius));
        glUniform1f(at("uQuarterWrap"), float(frame.quarterWrap));
        glUniform1f(at("uHalfWrap"), float(frame.halfWrap));
        glUniform1f(at("uLightTerm"), float(frame.lightTerm));
        glUniform1f(at("uEdgeFactor"), float(frame.edgeFactor));
        glUniform2f(at("uUnitsPerPixel"), float(frame.unitsPerPixelX), float(frame.unitsPerPixelY));
        glUniform2f(at("uPixelsPerUnit"), float(frame.pixelsPerUnitX), float(frame.pixelsPerUnitY));
        glUniform1i(at("uHighQuality"), highQuality);
        glBindVertexArray(vertexArray_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        check("drawing the page turn");
    }

    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, out.width, out.height, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    check("reading the frame back");
    return out;
}

} // namespace lw::gpu
