# lw_strip_beside(TARGET): Windows ships TARGET's DLL stripped. The debug information and the
# symbol table, most of the built file, go into <file>.debug beside it, which a debugger finds
# through the library's debug link; the exports live in their own table and stay.
# (A build step of a target can only be added where the target is made: call it there.)
function(lw_strip_beside target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Keeping ${target}'s debug information beside it and stripping it from the library"
    VERBATIM
  )
endfunction()
