# lw_headers(TARGET SCOPE ENTRY...): what TARGET's sources (and, with PUBLIC or INTERFACE, those of
# the targets that link it) may include. Each ENTRY, a folder ("minihost") or one header
# ("host/HostInterface.h") of the source tree, is linked into a directory of TARGET's own in the build
# tree, and that directory alone goes on the include path: an include of any other folder is not
# found, so a library cannot reach past the layers it links.
function(lw_headers target scope)
  set(root ${PROJECT_BINARY_DIR}/include/${target}/${scope})
  foreach(entry IN LISTS ARGN)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${entry})
      message(FATAL_ERROR "lw_headers(${target}): no ${entry} in the source tree")
    endif()
    # A folder linked by an earlier configure (an entry since narrowed to headers inside it) is
    # removed first: making the entry's parents through it would write into the source tree.
    string(REPLACE "/" ";" parts ${entry})
    set(at ${root})
    foreach(part IN LISTS parts)
      set(at ${at}/${part})
      if(IS_SYMLINK ${at})
        file(REMOVE ${at})
        break()
      endif()
    endforeach()
    get_filename_component(parent ${root}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${entry} ${root}/${entry} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
