# Installs the application's and the helper's folders into PREFIX and checks that Ondara and
# OndaraLoginHelper land side by side in PREFIX/BINDIR.
file(REMOVE_RECURSE ${PREFIX})
foreach(folder app login-helper)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR}/${folder} --prefix ${PREFIX}
    RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "installing ${folder} failed: ${result}")
  endif()
endforeach()
foreach(program Ondara OndaraLoginHelper)
  if(NOT EXISTS ${PREFIX}/${BINDIR}/${program})
    message(FATAL_ERROR "${program} is not installed in ${PREFIX}/${BINDIR}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
