# Build helpers shared by every folder.

include(CheckLinkerFlag)

# Every compile goes through ccache where it is installed (QD_CCACHE=OFF
# leaves it out), into ccache's own cache folder outside the tree, so that a
# fresh clone in another folder reuses what earlier builds on the machine
# compiled. For that the cache takes the paths under the project root as
# relative ones and leaves the build folder out of what it compares; the
# precompiled headers carry no time stamps and the cache trusts them.
option(QD_CCACHE "Compile through ccache where it is installed" ON)
if(QD_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(QD_CCACHE_PROGRAM ccache)
  if(QD_CCACHE_PROGRAM)
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${QD_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  endif()
endif()

# Finds a package that an option asks for, or stops with a message naming the
# option that leaves it out: "<purpose> <package>".
macro(qd_require_package package purpose option)
  find_package(${package} ${ARGN})
  if(NOT ${package}_FOUND)
    message(FATAL_ERROR "${purpose} ${package}: install it (scripts/setup) "
                        "or configure with -D${option}=OFF.")
  endif()
endmacro()

# A plug-in exports EntryPointFunc and nothing else, and resolves every symbol
# when it is linked. Only some linkers (GNU ld, gold, lld) take these flags;
# elsewhere hidden visibility keeps the exports down and the export test
# tells. Sanitizer runtimes are the loading program's, so a sanitized plug-in
# is left with undefined symbols on purpose.
check_linker_flag(CXX "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/plugin_exports.map"
                  QD_LINKER_VERSION_SCRIPT)
check_linker_flag(CXX "LINKER:--no-undefined" QD_LINKER_NO_UNDEFINED)
if(QD_SANITIZE OR QD_TSAN OR QD_FUZZ)
  set(QD_LINKER_NO_UNDEFINED OFF)
endif()

# Adds each listed folder that has a CMakeLists.txt; folders fill in as the
# project grows.
function(qd_optional_subdirectories)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
    endif()
  endforeach()
endfunction()

# The test binaries' own code at QD_TEST_OPTIMIZE (for example -O0) in place
# of the build type's level; the code under test, in the project's libraries,
# keeps the build type's. The tests' own code is mostly GoogleTest's
# expansions and runs briefly, and optimising it under the sanitizers costs
# more than it saves. A test marked OPTIMIZED (its own code works through
# large frames) keeps the build type's level, and so builds without the
# precompiled headers, which are made at the other.
set(QD_TEST_OPTIMIZE "" CACHE STRING "Optimisation option of the test binaries' own code (empty: the build type's)")
function(qd_test_optimize target)
  if(QD_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE ${QD_TEST_OPTIMIZE})
  endif()
endfunction()

# qd_test(NAME sources... [OPTIMIZED] [LIBS libs...] [LABELS labels...] [SHARDS n])
# One GoogleTest binary, run whole by CTest in n processes (default 1), each
# taking every n-th case (GoogleTest's own sharding). Starting a process costs
# more than most cases: a binary that loads OpenImageIO takes a second or more
# to start, several under the sanitizers, which made up most of the suite's
# time when every case ran alone. The cases of one process share the debug
# log, so each test leaves it as it found it. A long binary gets shards so
# that no core waits alone on it at the end of a run.
function(qd_test name)
  cmake_parse_arguments(T "OPTIMIZED" "SHARDS" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  # Test files keep file-local helpers of the same names, so a unity build
  # (scripts/test's sanitized trees) leaves the test binaries file by file.
  set_property(TARGET ${name} PROPERTY UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(NOT T_OPTIMIZED OR NOT QD_TEST_OPTIMIZE)
    if(QD_TEST_PCH)
      target_precompile_headers(${name} REUSE_FROM qd_test_pch)
    endif()
    qd_test_optimize(${name})
  endif()
  # One label per binary: "thread" marks the tests that also run under
  # ThreadSanitizer; the plain and address-sanitizer runs take every test.
  set(labels unit)
  if("thread" IN_LIST T_LABELS)
    set(labels thread)
    # The ThreadSanitizer run builds only these (target qd_thread_tests).
    set_property(GLOBAL APPEND PROPERTY QD_THREAD_TESTS ${name})
  endif()
  # The tests that read or write pictures load OpenImageIO, and some run the
  # tool many times; a binary in shards is long by its nature. ctest starts
  # these first, so that at the end no core waits alone on a long one (a
  # fresh tree has no timings of its own to go by).
  set(cost 0)
  if("qd_host_tool" IN_LIST T_LIBS OR T_SHARDS GREATER 1)
    set(cost 10)
  endif()
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(test ${name})
    if(T_SHARDS GREATER 1)
      set(test ${name}.${shard})
    endif()
    add_test(NAME ${test} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/test_cwd)
    set_tests_properties(${test} PROPERTIES LABELS "${labels}" COST ${cost}
      ENVIRONMENT "QD_TEST_TMP=${CMAKE_BINARY_DIR}/test_tmp;GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test_cwd ${CMAKE_BINARY_DIR}/test_tmp)
endfunction()

# qd_plugin(NAME sources...): an effect plug-in, a shared library that the
# host loads with dlopen and that exports EntryPointFunc and nothing else;
# with the tests on, NAME_exports checks that it does.
function(qd_plugin name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_link_libraries(${name} PRIVATE qd_curves)
  if(QD_LINKER_VERSION_SCRIPT)
    target_link_options(${name} PRIVATE "LINKER:--version-script=${CMAKE_SOURCE_DIR}/cmake/plugin_exports.map")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/plugin_exports.map)
  endif()
  if(QD_LINKER_NO_UNDEFINED)
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
  if(qd_with_tests)
    add_test(NAME ${name}_exports
             COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DMODULE=$<TARGET_FILE:${name}>
                     -P ${CMAKE_SOURCE_DIR}/cmake/check_exports.cmake)
    set_tests_properties(${name}_exports PROPERTIES LABELS unit)
  endif()
endfunction()
