# Build helpers shared by every folder.

# Adds each listed folder that has a CMakeLists.txt; folders fill in as the
# project grows.
function(qd_optional_subdirectories)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
    endif()
  endforeach()
endfunction()

# qd_test(NAME sources... [LIBS libs...] [LABELS labels...])
# One GoogleTest binary; every test case becomes its own CTest test and so runs
# in a process of its own (the debug log is process-wide state).
function(qd_test name)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  # One label per binary: "thread" marks the tests that also run under
  # ThreadSanitizer; the plain and address-sanitizer runs take every test.
  set(labels unit)
  if("thread" IN_LIST T_LABELS)
    set(labels thread)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/test_cwd
    PROPERTIES LABELS "${labels}" ENVIRONMENT "QD_TEST_TMP=${CMAKE_BINARY_DIR}/test_tmp"
    DISCOVERY_TIMEOUT 60)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test_cwd ${CMAKE_BINARY_DIR}/test_tmp)
endfunction()

# qd_plugin(NAME sources...): an effect plug-in, a shared library that the
# host loads with dlopen and that exports EntryPointFunc and nothing else.
function(qd_plugin name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_link_libraries(${name} PRIVATE qd_curves)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/plugin_exports.map -Wl,--no-undefined)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/plugin_exports.map)
endfunction()
