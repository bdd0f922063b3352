# The target helpers every folder uses. Sources are always listed by name.
#
#   kavri_qt_generators(TARGET [MOC] [UIC] [RCC])
#   kavri_program(NAME SOURCES src... [LIBS lib...] [MOC] [UIC] [RCC] [INSTALL])
#   kavri_test(NAME SOURCES src... [LIBS lib...] [LABELS label...] [TIMEOUT s] [PRIVATE_NETWORK])
#   kavri_qt_test(NAME SOURCES src... [LIBS lib...] [LABELS label...] [TIMEOUT s] [PRIVATE_NETWORK])
#   kavri_fuzz_target(NAME SOURCES src... [LIBS lib...] CORPUS dir)
#
# PRIVATE_NETWORK marks a test that sends discovery multicast or any traffic
# beyond loopback: it runs only inside a private network namespace
# (tools/netns) and fails with a message saying so anywhere else. Such tests
# carry the label "private_network", so `ctest -LE private_network` runs the
# rest on the host.

include_guard(GLOBAL)
include(GoogleTest)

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

# Labels and limits shared by both kinds of test.
function(_kavri_test_properties out timeout labels private_network)
  if(NOT timeout)
    set(timeout 300)
  endif()
  if(private_network)
    list(APPEND labels private_network)
  endif()
  set(props TIMEOUT ${timeout})
  if(labels)
    list(APPEND props LABELS "${labels}")
  endif()
  set(${out} ${props} PARENT_SCOPE)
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
  _kavri_test_properties(props "${T_TIMEOUT}" "${T_LABELS}" ${T_PRIVATE_NETWORK})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# A QTest executable (moc on for its test classes), run as one ctest test on
# Qt's offscreen platform. Its source ends with KAVRI_QTEST_MAIN(TestClass)
# from tests/support/qtestmain.h.
function(kavri_qt_test name)
  cmake_parse_arguments(T "PRIVATE_NETWORK" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE kavri_testnet Qt5::Test Qt5::Widgets ${T_LIBS})
  kavri_qt_generators(${name} MOC)
  if(T_PRIVATE_NETWORK)
    target_compile_definitions(${name} PRIVATE KAVRI_TEST_PRIVATE_NETWORK)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # The labels go in a call of their own: a list of several would be split
  # into separate arguments in the property list.
  _kavri_test_properties(props "${T_TIMEOUT}" "" OFF)
  set_tests_properties(${name} PROPERTIES ${props} ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  set(labels ${T_LABELS})
  if(T_PRIVATE_NETWORK)
    list(APPEND labels private_network)
  endif()
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
endfunction()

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
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  add_dependencies(fuzz_targets ${name})
endfunction()
