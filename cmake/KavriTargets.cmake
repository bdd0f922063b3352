# The target helpers every folder uses. Sources are always listed by name.
#
#   kavri_qt_generators(TARGET [MOC] [UIC] [RCC])
#   kavri_program(NAME SOURCES src... [LIBS lib...] [MOC] [UIC] [RCC] [INSTALL])
#   kavri_test(NAME SOURCES src... [LIBS lib...] [LABELS label...] [TIMEOUT s] [PRIVATE_NETWORK])
#   kavri_qt_test(NAME SOURCES src... [LIBS lib...] [LABELS label...] [TIMEOUT s] [PRIVATE_NETWORK]
#                 [LINKS link...] [SERIAL_LINK ALL|function...|/link...] [AFTER function:earlier[,earlier...]...])
#   kavri_fuzz_target(NAME SOURCES src... [LIBS lib...] CORPUS dir)
#
# PRIVATE_NETWORK marks a test that sends discovery multicast or any traffic
# beyond loopback: it runs only inside a private network namespace
# (tools/netns) and fails with a message saying so anywhere else. Such tests
# carry the label "private_network", so `ctest -LE private_network` runs the
# rest on the host.
#
# Every test also carries the label of its level, from its folder:
# "window" (tests/*/window, tests/*/form), "e2e" (tests/*/e2e) or "unit".

include_guard(GLOBAL)
include(GoogleTest)

option(KAVRI_TEST_ONE_LINK "Run the window tests that run once per link over their first link only" OFF)

# The label of the level a test of the calling folder runs at.
function(_kavri_test_level out)
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(folder MATCHES "^[^/]+/(window|form)(/|$)")
    set(${out} window PARENT_SCOPE)
  elseif(folder MATCHES "^[^/]+/e2e(/|$)")
    set(${out} e2e PARENT_SCOPE)
  else()
    set(${out} unit PARENT_SCOPE)
  endif()
endfunction()

# Qt's code generators for one target: moc for Q_OBJECT classes, uic for .ui
# forms, rcc for .qrc resources. Never switched on globally.
function(kavri_qt_generators target)
  cmake_parse_arguments(G "MOC;UIC;RCC" "" "" ${ARGN})
  if(NOT (G_MOC OR G_UIC OR G_RCC))
    message(FATAL_ERROR "kavri_qt_generators(${target}): name MOC, UIC or RCC")
  endif()
  foreach(generator MOC UIC RCC)
    if(G_${generator})
      set_property(TARGET ${target} PROPERTY AUTO${generator} ON)
    endif()
  endforeach()
endfunction()

# An executable of the project: a deliverable, the emulator, a benchmark or a
# tool. INSTALL puts it in the installed bin folder.
function(kavri_program name)
  cmake_parse_arguments(P "MOC;UIC;RCC;INSTALL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES} ${P_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  foreach(generator MOC UIC RCC)
    if(P_${generator})
      kavri_qt_generators(${name} ${generator})
    endif()
  endforeach()
  if(P_INSTALL)
    include(GNUInstallDirs)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# The labels of a test of the calling folder: its level, the caller's, and
# "private_network" where it needs one.
function(_kavri_test_labels out labels private_network)
  _kavri_test_level(level)
  list(PREPEND labels ${level})
  if(private_network)
    list(APPEND labels private_network)
  endif()
  set(${out} "${labels}" PARENT_SCOPE)
endfunction()

# Each test executable and the labels its tests must carry, for the check of
# the labels ctest ends up with (tests/support/check_test_labels.py).
function(_kavri_expect_labels name labels)
  string(REPLACE ";" "," labels "${labels}")
  set_property(GLOBAL APPEND PROPERTY KAVRI_TEST_LABELS "$<TARGET_FILE:${name}>\t${labels}")
endfunction()

# A GoogleTest executable with the tests' own main (tests/support/testmain.cpp:
# a network namespace per process); every case runs as its own ctest test.
function(kavri_test name)
  cmake_parse_arguments(T "PRIVATE_NETWORK" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE kavri_gtest_main ${T_LIBS})
  if(T_PRIVATE_NETWORK)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:kavri_gtest_private_network>)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS PROPERTIES TIMEOUT ${T_TIMEOUT})
  # The labels are set once the cases are listed: a list of several passed
  # with the other properties would be split into separate arguments.
  _kavri_test_labels(labels "${T_LABELS}" ${T_PRIVATE_NETWORK})
  _kavri_expect_labels(${name} "${labels}")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${include_file}"
       "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# A QTest executable (moc on for its test classes) on Qt's offscreen
# platform. Its source ends with KAVRI_QTEST_MAIN(TestClass) from
# tests/support/qtestmain.h. Each test function is a ctest test of its own,
# "<exe>.<function>", run as `<exe> <function>` (all rows of a data-driven
# function in that one test), so the functions of one executable run side by
# side; the build lists them (`<exe> -functions`) each time it links the
# executable.
#
# LINKS runs each function once per link, named "<exe>.<function>/<link>",
# with KAVRI_TEST_LINK=<link>; with KAVRI_TEST_ONE_LINK over the first only.
# SERIAL_LINK names the functions (or ALL, or "/<link>" for every function
# run over that link) that time the emulated serial line, where a card must
# answer within 20 ms: they carry the label "serial_link" and never run
# beside each other (resource lock serial_link).
# AFTER names a function that needs what earlier functions left behind: its
# test runs them first, in the order given (`<exe> earlier... function`).
function(kavri_qt_test name)
  cmake_parse_arguments(T "PRIVATE_NETWORK" "TIMEOUT" "SOURCES;LIBS;LABELS;LINKS;SERIAL_LINK;AFTER" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE kavri_testnet kavri_ownfolder Qt5::Test Qt5::Widgets ${T_LIBS})
  kavri_qt_generators(${name} MOC)
  if(T_PRIVATE_NETWORK)
    target_compile_definitions(${name} PRIVATE KAVRI_TEST_PRIVATE_NETWORK)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(T_LINKS AND KAVRI_TEST_ONE_LINK)
    list(GET T_LINKS 0 T_LINKS)
  endif()
  _kavri_test_labels(labels "${T_LABELS}" ${T_PRIVATE_NETWORK})
  _kavri_expect_labels(${name} "${labels}")

  set(functions_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_functions.txt")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -D "EXECUTABLE=$<TARGET_FILE:${name}>" -D "OUTPUT=${functions_file}"
            -P "${KAVRI_QTEST_LIST_SCRIPT}"
    BYPRODUCTS "${functions_file}"
    VERBATIM)
  set(NAME ${name})
  set(FUNCTIONS_FILE ${functions_file})
  set(WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(TIMEOUT ${T_TIMEOUT})
  # QTest's own watchdog ends a function after 5 minutes unless told
  # otherwise: it follows the test's time bound instead, firing shortly before
  # ctest would, so that its stack dump shows where the time went.
  math(EXPR QTEST_TIMEOUT_MS "${T_TIMEOUT} * 950")
  set(LABELS "${labels}")
  set(LINKS "${T_LINKS}")
  set(SERIAL_LINK "${T_SERIAL_LINK}")
  set(AFTER "${T_AFTER}")
  string(CONFIGURE "${KAVRI_QTEST_INCLUDE_TEMPLATE}" content @ONLY)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

set(KAVRI_QTEST_LIST_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/KavriQtTestFunctions.cmake")
# What ctest reads for a QTest executable: its tests from the list the build
# wrote, or one failing test while the executable is not built.
set(KAVRI_QTEST_INCLUDE_TEMPLATE [==[
set(_executable "$<TARGET_FILE:@NAME@>")
set(_functions_file "@FUNCTIONS_FILE@")
set(_links "@LINKS@")
set(_serial_link "@SERIAL_LINK@")
set(_after "@AFTER@")
function(_kavri_add_qtest test serial)
  set(environment QT_QPA_PLATFORM=offscreen QTEST_FUNCTION_TIMEOUT=@QTEST_TIMEOUT_MS@ ${ARGN})
  set(labels "${_labels}")
  if(serial)
    list(APPEND labels serial_link)
  endif()
  add_test("${test}" "${_executable}" ${_command})
  set_tests_properties("${test}" PROPERTIES WORKING_DIRECTORY "@WORKING_DIRECTORY@" TIMEOUT @TIMEOUT@
                       ENVIRONMENT "${environment}" LABELS "${labels}")
  if(serial)
    set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK serial_link)
  endif()
endfunction()
if(NOT EXISTS "${_functions_file}")
  add_test(@NAME@_NOT_BUILT @NAME@_NOT_BUILT)
else()
  file(STRINGS "${_functions_file}" _functions)
  foreach(_function IN LISTS _functions)
    set(_labels "@LABELS@")
    set(_serial FALSE)
    list(FIND _serial_link "${_function}" _listed)
    if(_serial_link STREQUAL "ALL" OR _listed GREATER -1)
      set(_serial TRUE)
    endif()
    set(_command "${_function}")
    foreach(_rule IN LISTS _after)
      if(_rule MATCHES "^${_function}:(.+)$")
        string(REPLACE "," ";" _command "${CMAKE_MATCH_1};${_function}")
      endif()
    endforeach()
    if(_links)
      foreach(_link IN LISTS _links)
        set(_serial_over_link ${_serial})
        list(FIND _serial_link "/${_link}" _listed)
        if(_listed GREATER -1)
          set(_serial_over_link TRUE)
        endif()
        _kavri_add_qtest("@NAME@.${_function}/${_link}" ${_serial_over_link} "KAVRI_TEST_LINK=${_link}")
      endforeach()
    else()
      _kavri_add_qtest("@NAME@.${_function}" ${_serial})
    endif()
  endforeach()
endif()
]==])

# A fuzz target over one parser. With KAVRI_FUZZ (clang) a libFuzzer program
# whose test replays the corpus once (-runs=0); otherwise a program that
# replays every corpus file through the same entry point, run as a test, so
# every target builds and runs in the normal and sanitizer trees too.
add_custom_target(fuzz_targets) # every fuzz target, for building them alone
function(kavri_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_CORPUS)
    message(FATAL_ERROR "kavri_fuzz_target(${name}): CORPUS is required")
  endif()
  if(KAVRI_FUZZ)
    add_executable(${name} ${F_SOURCES} ${F_UNPARSED_ARGUMENTS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${name} COMMAND ${name} -runs=0 ${F_CORPUS})
  else()
    add_executable(${name} ${F_SOURCES} ${F_UNPARSED_ARGUMENTS}
                   ${PROJECT_SOURCE_DIR}/fuzz/support/replaymain.cpp)
    add_test(NAME ${name} COMMAND ${name} ${F_CORPUS})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "unit;fuzz")
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  add_dependencies(fuzz_targets ${name})
endfunction()
