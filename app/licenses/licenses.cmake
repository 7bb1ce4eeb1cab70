# The licences sheet's list (resource licenses/licenses.json), made by make_licenses.py from the
# libraries the shipped programs link and the packages scripts/deps.txt marks.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Ondara carries the list itself, so a program with Ondara's link line stands in for it: linked
# without --as-needed, it names every library that line names.
get_target_property(ondara_link_line OndaraAppLib LINK_LIBRARIES)
list(FILTER ondara_link_line EXCLUDE REGEX "resources|TARGET_OBJECTS")
add_executable(ondara-link-line ${CMAKE_CURRENT_LIST_DIR}/link_line_main.cpp)
target_link_libraries(ondara-link-line PRIVATE ${ondara_link_line})
target_link_options(ondara-link-line PRIVATE -Wl,--no-as-needed)

set(ONDARA_LICENSES_JSON ${CMAKE_CURRENT_BINARY_DIR}/generated/licenses/licenses.json)
file(GLOB ONDARA_LICENSE_TEXTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/texts/*.txt)
add_custom_command(OUTPUT ${ONDARA_LICENSES_JSON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated/licenses
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/make_licenses.py
    --program Ondara=$<TARGET_FILE:ondara-link-line>
    --program ondara-sidecar=$<TARGET_FILE:ondara-sidecar>
    --program ondara-mcp-desk=$<TARGET_FILE:ondara-mcp-desk>
    --program OndaraMCP=$<TARGET_FILE:OndaraMCP>
    --program OndaraLoginHelper=$<TARGET_FILE:OndaraLoginHelper>
    --deps ${CMAKE_SOURCE_DIR}/scripts/deps.txt
    --overrides ${CMAKE_CURRENT_LIST_DIR}/copyright_overrides.tsv
    --texts ${CMAKE_CURRENT_LIST_DIR}/texts
    --output ${ONDARA_LICENSES_JSON}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_licenses.py ${CMAKE_CURRENT_LIST_DIR}/copyright_overrides.tsv
    ${ONDARA_LICENSE_TEXTS} ${CMAKE_SOURCE_DIR}/scripts/deps.txt
    ondara-link-line ondara-sidecar ondara-mcp-desk OndaraMCP OndaraLoginHelper
  COMMENT "Listing the licences of what the programs link"
  VERBATIM)
set_source_files_properties(${ONDARA_LICENSES_JSON} PROPERTIES GENERATED TRUE)
qt_add_resources(OndaraAppLib ondara_app_licenses PREFIX "/" BASE ${CMAKE_CURRENT_BINARY_DIR}/generated
  FILES ${ONDARA_LICENSES_JSON})

if(ONDARA_BUILD_TESTS)
  add_test(NAME licenses_generator_test
    COMMAND Python3::Interpreter -m unittest discover -s ${CMAKE_CURRENT_LIST_DIR}/tests -p "*_test.py")
  set_tests_properties(licenses_generator_test PROPERTIES LABELS app TIMEOUT 120
    ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
endif()
