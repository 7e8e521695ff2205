# Builds the test binaries' precompiled headers with clang (cmake -P): the
# compile of SOURCE as compile_commands.json gives it, of the headers listed
# in HEADERS read from standard input, in /, into OUTPUT (ROOT: the project's
# folder). So the file names none of the build's own files or folders and
# comes out the same from every clone, and the compiler cache can reuse what
# was compiled on it. OUTPUT is only replaced when it changes.
file(READ ${COMMANDS} commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(command "")
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  if(file STREQUAL SOURCE)
    string(JSON command GET "${commands}" ${i} command)
    break()
  endif()
endforeach()
if(NOT command)
  message(FATAL_ERROR "${COMMANDS} has no compile of ${SOURCE}")
endif()

# The compiler and its flags, without the launcher before it (the compiler
# cache cannot take standard input), the file names after it, or the project's
# include folders (the precompiled headers are the system's, and clang keeps a
# sum of the folders searched).
separate_arguments(arguments UNIX_COMMAND "${command}")
list(FIND arguments ${COMPILER} at)
list(SUBLIST arguments ${at} -1 arguments)
set(flags "")
set(skip_next OFF)
foreach(argument ${arguments})
  if(skip_next)
    set(skip_next OFF)
  elseif(argument MATCHES "^-(o|c|MT|MF)$")
    set(skip_next ON)
  elseif(NOT argument STREQUAL "-MD" AND NOT argument MATCHES "^-I${ROOT}(/|$)")
    list(APPEND flags "${argument}")
  endif()
endforeach()

execute_process(
  COMMAND ${flags} -Xclang -fno-pch-timestamp -x c++-header - -o - -MD -MF ${OUTPUT}.d -MT ${OUTPUT}
  INPUT_FILE ${HEADERS} OUTPUT_FILE ${OUTPUT}.new WORKING_DIRECTORY / RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.new)
  message(FATAL_ERROR "Precompiling ${HEADERS} failed")
endif()
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
