# Fails unless MODULE's dynamic symbol table defines EntryPointFunc and no
# other symbol: a plug-in shares nothing else with the host or with another
# plug-in loaded into the same process.
#   cmake -DNM=<nm> -DMODULE=<plug-in> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${MODULE}: ${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(exported)
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; absolute symbols (type A) are the version
  # nodes a version script leaves, not code or data.
  if(line MATCHES "^[0-9a-fA-F]* +([A-Za-z]) +([^ ]+)$" AND NOT CMAKE_MATCH_1 STREQUAL "A")
    list(APPEND exported "${CMAKE_MATCH_2}")
  endif()
endforeach()
if(NOT exported STREQUAL "EntryPointFunc")
  message(FATAL_ERROR "${MODULE} exports \"${exported}\"; only EntryPointFunc may be exported.")
endif()
message(STATUS "${MODULE} exports EntryPointFunc only")
