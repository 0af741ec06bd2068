# Writes the kernel's two forms into a C++ source: GLSL ES 3.00 as the file holds it, and GLSL 3.30,
# which differs only in its version line (3.30 takes and ignores the precision statements).
# -DKERNEL=gpu/PageTurn.glsl -DOUT=KernelSource.cpp
file(READ ${KERNEL} es)
string(FIND "${es}" "#version 300 es\n" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "${KERNEL} does not begin with #version 300 es")
endif()
string(REPLACE "#version 300 es\n" "#version 330 core\n" gl "${es}")
file(WRITE ${OUT} "// Made from ${KERNEL} by gpu/KernelSource.cmake.\n#include \"gpu/KernelSource.h\"\n\n"
     "namespace lw::gpu {\n\nconst char* const kPageTurnEs300 = R\"glsl(${es})glsl\";\n\n"
     "const char* const kPageTurnGl330 = R\"glsl(${gl})glsl\";\n\n} // namespace lw::gpu\n")
