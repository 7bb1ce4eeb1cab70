# Test programs. A plain tree builds one program per folder of a tests/ tree, named
# <program>_<folder>_tests; each test case stays a CTest entry of its own, run in a process of its
# own. A sanitizer tree builds only the suites its list names, one program per suite file, named
# after the file.

# The programs of one test folder: sets <out> to their names and <name>_sources to each one's
# sources, in the caller's scope.
function(ondara_test_folder_programs out prefix folder)
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  get_filename_component(folder_name ${folder} NAME)
  set(programs)
  if(tests AND ONDARA_SUITE_SANITIZER STREQUAL "")
    set(programs ${prefix}_${folder_name}_tests)
    set(${prefix}_${folder_name}_tests_sources ${tests} PARENT_SCOPE)
  else()
    foreach(test ${tests})
      get_filename_component(name ${test} NAME_WE)
      if(name IN_LIST ONDARA_SANITIZED_SUITES)
        list(APPEND programs ${name})
        set(${name}_sources ${test} PARENT_SCOPE)
      endif()
    endforeach()
  endif()
  set(${out} ${programs} PARENT_SCOPE)
endfunction()

# One test program of `tree` (engine, core or app), its cases discovered when CTest runs.
# Labels: the tree's sanitizer, or `tree` in a plain tree.
function(ondara_add_test_program name tree)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  set(label ${tree})
  # Test code compiles in two thirds of the time at -O1; the code under test keeps its -O2.
  target_compile_options(${name} PRIVATE -O1)
  if(NOT ONDARA_SUITE_SANITIZER STREQUAL "")
    set(label ${ONDARA_SUITE_SANITIZER})
  endif()
  set(properties TIMEOUT 300 LABELS ${label})
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT ${ARG_ENVIRONMENT})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()
