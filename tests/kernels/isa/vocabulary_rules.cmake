# Keeps the vector code written one way: the compilers' target marks, the
# intrinsics and the questions to the processor only in kernels/isa/, every
# choice of set through its dispatch, no function named for a set outside
# it, and the kernels' files short enough to hold.
#   cmake -DSOURCE=<source tree> -P vocabulary_rules.cmake
file(GLOB_RECURSE sources RELATIVE ${SOURCE}
  ${SOURCE}/kernels/*.h ${SOURCE}/kernels/*.cpp ${SOURCE}/gui/*.h ${SOURCE}/gui/*.cpp
  ${SOURCE}/base/*.h ${SOURCE}/base/*.cpp ${SOURCE}/util/*.h ${SOURCE}/util/*.cpp
  ${SOURCE}/Ostrova/*.h ${SOURCE}/Ostrova/*.cpp ${SOURCE}/Kelvaro/*.h ${SOURCE}/Kelvaro/*.cpp)

# What the code may not hold outside kernels/isa/, as "what => pattern".
set(rules
  "target marks => __attribute__\\(\\(target|pragma GCC target|clang attribute push|QD_(SIMD|ISA)_[A-Z0-9_]*BEGIN"
  "intrinsics or their vector types => _mm(256|512)?_[a-z0-9_]+|__m(128|256|512)[a-z]*"
  "questions to the processor => __builtin_cpu_(supports|init)"
  "functions named for a set => [a-z0-9_]+_(sse2|avx2|avx512|vbmi) *\\("
  "choices of set outside the dispatch => use_avx(2|512) *\\(")
set(longest 900)
set(failures "")
foreach(source ${sources})
  file(READ ${SOURCE}/${source} content)
  string(REGEX MATCHALL "\n" ends "${content}")
  list(LENGTH ends count)
  if(source MATCHES "^(kernels|Ostrova|Kelvaro)/" AND count GREATER longest)
    string(APPEND failures "${source}: ${count} lines, more than ${longest}\n")
  endif()
  if(source MATCHES "^kernels/isa/")
    continue()
  endif()
  # Comments may name what the code may not hold.
  string(REGEX REPLACE "//[^\n]*" "" code "${content}")
  foreach(rule ${rules})
    string(REGEX REPLACE " => .*" "" what "${rule}")
    string(REGEX REPLACE ".* => " "" pattern "${rule}")
    string(REGEX MATCHALL "${pattern}" found "${code}")
    if(found)
      list(REMOVE_DUPLICATES found)
      string(REPLACE ";" ", " found "${found}")
      string(APPEND failures "${source}: ${what}: ${found}\n")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "the vector code is written outside its vocabulary:\n${failures}")
endif()
