# Installs the build into a fresh prefix outside the source and build trees, moves that prefix
# elsewhere, and checks that the command runs from there alone: it loads the effect from the
# prefix's lib/ (as the dynamic loader reports it), and the image module from there too when it
# writes an image file, nothing of the two trees is named or loaded, and its still is the build-tree
# command's byte for byte. The build-tree command, with nothing set, loads both beside itself. The
# command does not link OpenImageIO, and without its image module it still runs, and a run that
# needs the module names the file it tried. The Slurm submitter is installed with it and runs there.
#   -DSOURCE=<source folder> -DBUILD=<build folder> -DCOMMAND=<the build's leafwright> -DPLUGINS=<1 when built>
set(tmp "$ENV{TMPDIR}")
if(NOT tmp)
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 12 tag)
set(work ${tmp}/lw-install-${tag})
set(prefix ${work}/prefix)
set(moved ${work}/elsewhere)
file(MAKE_DIRECTORY ${work}/run)

macro(fail text)
  file(REMOVE_RECURSE ${work})
  message(FATAL_ERROR "${text}")
endmacro()

# names(TEXT PATH OUT): OUT is true when TEXT holds PATH.
function(names text path out)
  string(FIND "${text}" "${path}" at)
  if(at EQUAL -1)
    set(${out} FALSE PARENT_SCOPE)
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("cmake --install failed (${rc}): ${err}")
endif()
file(RENAME ${prefix} ${moved})

set(files bin/leafwright lib/libLeafwright.so lib/libLeafwrightImages.so share/leafwright/slurm-render.sh)
if(PLUGINS)
  list(APPEND files lib/frei0r-1/leafwright_turn.so lib/frei0r-1/leafwright_curl.so)
endif()
foreach(file ${files})
  if(NOT EXISTS ${moved}/${file})
    fail("not installed: ${file}")
  endif()
endforeach()

# The Slurm submitter installed beside the command runs from there: a mistake in its own flags
# exits 2 with its usage.
execute_process(COMMAND ${moved}/share/leafwright/slurm-render.sh -x RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "^usage: ")
  fail("the installed slurm-render.sh -x ended with (${rc}), not 2 with its usage:\n${err}")
endif()

# Nothing that names either tree: no search path recorded in the binaries, no library the loader finds there.
foreach(file bin/leafwright lib/libLeafwright.so lib/libLeafwrightImages.so)
  execute_process(COMMAND readelf -d ${moved}/${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR dynamic MATCHES "R(UN)?PATH")
    fail("${file} carries a library search path:\n${dynamic}")
  endif()
  execute_process(COMMAND ldd ${moved}/${file} OUTPUT_VARIABLE libs RESULT_VARIABLE rc)
  names("${libs}" "${SOURCE}" in_source)
  names("${libs}" "${BUILD}" in_build)
  if(NOT rc EQUAL 0 OR libs MATCHES "not found" OR in_source OR in_build)
    fail("${file} needs a library it cannot find or one of the build:\n${libs}")
  endif()
endforeach()
execute_process(COMMAND readelf -d ${moved}/bin/leafwright OUTPUT_VARIABLE dynamic)
if(dynamic MATCHES "OpenImageIO")
  fail("the command links OpenImageIO itself rather than through its image module:\n${dynamic}")
endif()

# render_still(COMMAND OUT LOADED): a still by COMMAND into OUT, run from a folder of its own with
# nothing telling it where the effect is; LOADED gets the loader's list of the files it opened.
function(render_still command out loaded)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LEAFWRIGHT_EFFECT LD_DEBUG=files
                          ${command} render -o ${out} --fold-position 35%,30% --downsample 2 -q
                  WORKING_DIRECTORY ${work}/run RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    fail("${command} failed (${rc}):\n${log}")
  endif()
  set(${loaded} "${log}" PARENT_SCOPE)
endfunction()

render_still(${moved}/bin/leafwright ${work}/installed.png loaded)
names("${loaded}" "file=${moved}/lib/libLeafwright.so" installed_effect)
names("${loaded}" "file=${moved}/lib/libLeafwrightImages.so" installed_images)
if(NOT installed_effect OR NOT installed_images)
  fail("the installed command did not load the installed effect and image module:\n${loaded}")
endif()
names("${loaded}" "${SOURCE}" in_source)
names("${loaded}" "${BUILD}" in_build)
if(in_source OR in_build)
  fail("the installed command opened a file of the build:\n${loaded}")
endif()

get_filename_component(command_dir ${COMMAND} DIRECTORY)
render_still(${COMMAND} ${work}/built.png loaded)
names("${loaded}" "file=${command_dir}/libLeafwright.so" beside)
names("${loaded}" "file=${command_dir}/libLeafwrightImages.so" images_beside)
if(NOT beside OR NOT images_beside)
  fail("the build-tree command did not load the effect and image module beside it:\n${loaded}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${work}/installed.png ${work}/built.png RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("the installed command's still differs from the build-tree command's")
endif()

file(REMOVE ${moved}/lib/libLeafwrightImages.so)
execute_process(COMMAND ${moved}/bin/leafwright --version RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("without its image module the command does not even tell its version (${rc}):\n${err}")
endif()
execute_process(COMMAND ${moved}/bin/leafwright render -o ${work}/missing.png -q
                WORKING_DIRECTORY ${work}/run RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
names("${err}" "leafwright: error: cannot load image module '${moved}/lib/libLeafwrightImages.so'" named)
if(NOT rc EQUAL 1 OR NOT named OR EXISTS ${work}/missing.png)
  fail("without its image module a still ends with (${rc}):\n${err}")
endif()
file(REMOVE_RECURSE ${work})
