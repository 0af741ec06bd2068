# For each front end (CHECKS: "target:header it may include" entries, its include path in
# DIR/target.includes): the header it may include compiles, and each of the effect's own headers is
# not found.
set(forbidden render/RenderContext.h controls/Controls.h geometry/FoldGeometry.h host/ParamValues.h
    host/CallContext.h entry/MainEntry.h)
set(failures "")

# Compiles a source that includes `header` with the front end's include path; sets `ok` and `out`.
function(probe front header)
  file(STRINGS ${DIR}/${front}.includes paths)
  set(flags "")
  foreach(path IN LISTS paths)
    list(APPEND flags "-I${path}")
  endforeach()
  string(MAKE_C_IDENTIFIER "${front}_${header}" name)
  set(source ${DIR}/probe_${name}.cpp)
  file(WRITE ${source} "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${flags} ${source}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    set(ok TRUE PARENT_SCOPE)
  else()
    set(ok FALSE PARENT_SCOPE)
  endif()
  set(out "${output}" PARENT_SCOPE)
endfunction()

foreach(check IN LISTS CHECKS)
  string(REPLACE ":" ";" parts ${check})
  list(GET parts 0 front)
  list(GET parts 1 allowed)
  probe(${front} ${allowed})
  if(NOT ok)
    list(APPEND failures "${front} cannot include its own ${allowed}:\n${out}")
  endif()
  foreach(header IN LISTS forbidden)
    # The frei0r plug-ins and the OBS module carry the effect and reach it through its entry point.
    if(front MATCHES "^lw_(frei0r|obs)$" AND header STREQUAL "entry/MainEntry.h")
      continue()
    endif()
    probe(${front} ${header})
    if(ok)
      list(APPEND failures "${front} can include the effect's ${header}")
    elseif(NOT out MATCHES "${header}: No such file|'${header}' file not found")
      list(APPEND failures "${front} including ${header} failed, but not for want of the file:\n${out}")
    endif()
  endforeach()
endforeach()

if(failures)
  string(JOIN "\n" message ${failures})
  message(FATAL_ERROR "${message}")
endif()
