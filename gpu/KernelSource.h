// The kernel's source, made at build time from gpu/PageTurn.glsl: as written (GLSL ES 3.00, for
// OpenGL ES 3.0 and WebGL2) and in the form desktop OpenGL 3.3 takes.
#pragma once

namespace lw::gpu {

extern const char* const kPageTurnEs300;
extern const char* const kPageTurnGl330;

} // namespace lw::gpu
