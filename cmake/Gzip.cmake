# zl_gzip(<file> <var>): a rule that makes <file>.gz (gzip -9n, as Debian wants its
# man pages and changelogs) in the current binary folder, and its path in <var>; the
# file itself when gzip is not there.
find_program(GZIP_PROGRAM gzip)
function(zl_gzip file var)
  get_filename_component(name ${file} NAME)
  if(NOT GZIP_PROGRAM)
    set(${var} ${CMAKE_CURRENT_SOURCE_DIR}/${file} PARENT_SCOPE)
    return()
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${file} ${name}
    COMMAND ${GZIP_PROGRAM} -9nf ${name}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${file}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    VERBATIM)
  set(${var} ${out} PARENT_SCOPE)
endfunction()
