# Run after a QTest executable links: writes its test functions, one a line,
# to OUTPUT; ctest makes a test of each (kavri_qt_test).
#   cmake -D EXECUTABLE=path -D OUTPUT=file -P KavriQtTestFunctions.cmake
set(ENV{QT_QPA_PLATFORM} offscreen)
# Qt keeps allocations until exit that the leak checker of a sanitizer build
# would report when the listing ends.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND "${EXECUTABLE}" -functions
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} -functions failed (${result}):\n${listing}${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(text "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    string(APPEND text "${CMAKE_MATCH_1}\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}.new" "${text}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
