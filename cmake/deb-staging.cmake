# Run by CPack on its staging folder before it packs the .deb, for what Debian's
# policy asks beyond cmake --install: manual pages compressed, with no name or
# time inside (gzip -n) so that the same page always gives the same bytes; and
# the programs, already stripped of their symbols, without the compiler's notes
# (.comment), as dh_strip leaves them.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/*.[1-9]")
foreach(page ${pages})
  execute_process(COMMAND gzip -9n "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()

find_program(strip NAMES strip REQUIRED)
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*")
foreach(program ${programs})
  execute_process(COMMAND ${strip} --remove-section=.comment --remove-section=.note "${program}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${program} failed")
  endif()
endforeach()
