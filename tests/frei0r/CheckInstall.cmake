# Installs the build into a fresh prefix and checks that the plug-ins work from there alone: the
# files land where frei0r hosts and Kdenlive look, they need no library of the build, and melt loads them.
#   -DBUILD=<build folder> -DPREFIX=<empty folder to install into>
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(file lib/frei0r-1/leafwright_turn.so lib/frei0r-1/leafwright_curl.so
             share/kdenlive/transitions/frei0r_leafwright_turn.xml share/kdenlive/effects/frei0r_leafwright_curl.xml
             share/shotcut/qml/filters/leafwright_curl/meta.qml share/shotcut/qml/filters/leafwright_curl/ui.qml)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
foreach(plugin leafwright_turn leafwright_curl)
  execute_process(COMMAND ldd ${PREFIX}/lib/frei0r-1/${plugin}.so OUTPUT_VARIABLE libs RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR libs MATCHES "not found" OR libs MATCHES "Leafwright" OR libs MATCHES "${BUILD}")
    message(FATAL_ERROR "${plugin}.so is not self-contained:\n${libs}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env FREI0R_PATH=${PREFIX}/lib/frei0r-1
                        ${CMAKE_CURRENT_LIST_DIR}/../../scripts/melt-run.sh -query "transition=frei0r.leafwright_turn"
                OUTPUT_VARIABLE query ERROR_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT query MATCHES "identifier: frei0r.leafwright_turn")
  message(FATAL_ERROR "melt does not find the installed transition:\n${query}")
endif()
