# Writes the kernel's forms into a C++ source: the renderer's shader in GLSL ES 3.00 as gpu/PageTurn.glsl
# holds it, with the shared core put in place of its include line, and in GLSL 3.30, which differs only
# in its version line (3.30 takes and ignores the precision statements); and, when asked, the
# gl-transitions file, the wrapper with the core put in place the same way. Either or both:
# -DCORE=gpu/PageTurnCore.glsl [-DKERNEL=gpu/PageTurn.glsl -DOUT=KernelSource.cpp]
# [-DTRANSITION=gpu/GlTransition.glsl -DTRANSITION_OUT=leafwright-page-turn.glsl]
set(include_line "#include \"PageTurnCore.glsl\"\n")
file(READ ${CORE} core)

# The text of a wrapper with the core in place of its one include line.
function(with_core file out_var)
  file(READ ${file} text)
  string(FIND "${text}" "${include_line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file} does not include PageTurnCore.glsl")
  endif()
  string(REPLACE "${include_line}" "${core}" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

if(KERNEL)
  with_core(${KERNEL} es)
  string(FIND "${es}" "#version 300 es\n" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "${KERNEL} does not begin with #version 300 es")
  endif()
  string(REPLACE "#version 300 es\n" "#version 330 core\n" gl "${es}")
  file(WRITE ${OUT} "// Made from ${KERNEL} and ${CORE} by gpu/KernelSource.cmake.\n#include \"gpu/KernelSource.h\"\n\n"
       "namespace lw::gpu {\n\nconst char* const kPageTurnEs300 = R\"glsl(${es})glsl\";\n\n"
       "const char* const kPageTurnGl330 = R\"glsl(${gl})glsl\";\n\n} // namespace lw::gpu\n")
endif()

if(TRANSITION)
  with_core(${TRANSITION} transition)
  file(WRITE ${TRANSITION_OUT} "${transition}")
endif()
