// The page turn drawn by the GPU: the fold model's frame as uniforms, the page and its back (and a
// transition's incoming picture) as textures, one draw into a texture of the output's size, read
// back as 8-bit RGBA.
#pragma once

#include "geometry/FoldModel.h"

#include <array>
#include <cstdint>
#include <vector>

namespace lw::gpu {

/// Straight-alpha pixels, 8 bits a channel in the order red, green, blue, alpha, rows top first and
/// 4 × width bytes apart.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* rgba = nullptr;
};

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
};

/// What shows on the back of the sheet, as "Back Page" chooses it.
enum class Back {
    self,    ///< the layer itself
    paper,   ///< no layer: the paper colour, shaped by the page's alpha
    picture, ///< a picture of its own, of the page's size
};

struct Layers {
    Picture page;
    Back back = Back::self;
    Picture backPicture;                   ///< for Back::picture
    std::array<uint8_t, 3> paper{0, 0, 0}; ///< "Paper Color" (red, green, blue), for Back::paper
};

/// Owns the kernel's program and its textures in the context current when it is made; every call
/// must find that context current. Throws gpu::Error on a context the kernel cannot run on (not
/// OpenGL ES 3.0 or OpenGL 3.3), a picture or output larger than the context allows, or a context
/// lost or failing on the way: never a wrong frame.
class PageTurnRenderer {
public:
    PageTurnRenderer();
    ~PageTurnRenderer();
    PageTurnRenderer(const PageTurnRenderer&) = delete;
    PageTurnRenderer& operator=(const PageTurnRenderer&) = delete;

    /// The frame's `region` of layer pixels (the frame's extent, say), at high quality (the curl's
    /// samples over as many pixels as the sheet is stretched across) or draft.
    Image render(const fold::Frame& frame, const Layers& layers, const fold::Region& region, bool highQuality = true);

    /// A transition's frame, as the frei0r transition and the command's turn draw it: the outgoing
    /// picture (`outgoing.page`, its back as `outgoing` says; the incoming picture as its back is
    /// Back::picture with it) turning away by `controls` and uncovering `incoming`, of the same size,
    /// which is the output's: the turn is cut to the pictures' area and laid over the incoming one.
    Image transition(const fold::Controls& controls, const Layers& outgoing, const Picture& incoming,
                     bool highQuality = true);
    /// The same for a frame the caller computed (at a resolution of its own, say).
    Image transition(const fold::Frame& frame, const Layers& outgoing, const Picture& incoming,
                     bool highQuality = true);

    /// The largest texture side the context allows.
    [[nodiscard]] int32_t largestSide() const { return largestSide_; }

private:
    Image draw(const fold::Frame& frame, const Layers& layers, const fold::Region& region, bool highQuality,
               const Picture* incoming);
    void upload(unsigned texture, const Picture& picture, int32_t& width, int32_t& height);

    unsigned program_ = 0;
    unsigned vertexArray_ = 0;
    unsigned textures_[4] = {0, 0, 0, 0}; ///< page, back picture, incoming picture, output
    unsigned framebuffer_ = 0;
    int32_t sizes_[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    int32_t largestSide_ = 0;
};

} // namespace lw::gpu
