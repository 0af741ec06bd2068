# Installs the build into a fresh prefix and checks that the OBS module lands where OBS looks for
# it, with its text beside it, and needs no library of the build; the module tests then load it
# from there (LEAFWRIGHT_OBS_PREFIX).
#   -DBUILD=<build folder> -DPREFIX=<empty folder to install into> -DLIBDIR=<lib/<triplet>/obs-plugins>
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(file ${LIBDIR}/leafwright.so share/obs/obs-plugins/leafwright/locale/en-US.ini)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND ldd ${PREFIX}/${LIBDIR}/leafwright.so OUTPUT_VARIABLE libs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR libs MATCHES "not found" OR libs MATCHES "Leafwright" OR libs MATCHES "${BUILD}")
  message(FATAL_ERROR "leafwright.so is not self-contained:\n${libs}")
endif()
