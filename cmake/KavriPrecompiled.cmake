# Precompiled Qt, standard-library and test-framework headers.
#
#   kavri_precompile_headers()   call once, after every folder is added
#
# Almost every unit parses the same Qt (and GoogleTest or QtTest) headers
# again; that parse is a large part of a unit's compile time. Each target is put in
# a group by what decides the meaning of those headers (Qt modules whose
# macros QtTest checks, GoogleTest, hidden visibility), and every group
# reuses the headers one small target of that group precompiles, so a
# header set is compiled once per tree rather than once per target.
#
# Targets with compile options of their own are left alone: a precompiled
# header is only valid under the flags it was made with. GCC only; with
# -Werror a header that does not fit a target fails its build
# (-Winvalid-pch) rather than silently parsing everything again.

include_guard(GLOBAL)

option(KAVRI_PCH "Precompile the Qt and test-framework headers (GCC)" ON)

set(_kavri_pch_std
  <algorithm> <chrono> <cstdint> <cstring> <functional> <map> <memory> <mutex>
  <sstream> <string> <thread> <vector>)
set(_kavri_pch_core
  <QtCore/QByteArray> <QtCore/QCoreApplication> <QtCore/QDateTime> <QtCore/QDir>
  <QtCore/QElapsedTimer> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QObject>
  <QtCore/QString> <QtCore/QStringList> <QtCore/QTextStream> <QtCore/QThread>
  <QtCore/QTimer> <QtCore/QVector>)
set(_kavri_pch_widgets
  <QtWidgets/QApplication> <QtWidgets/QCheckBox> <QtWidgets/QComboBox>
  <QtWidgets/QDoubleSpinBox> <QtWidgets/QGroupBox> <QtWidgets/QHeaderView>
  <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QMainWindow>
  <QtWidgets/QPlainTextEdit> <QtWidgets/QPushButton> <QtWidgets/QRadioButton>
  <QtWidgets/QTabWidget> <QtWidgets/QTableWidget> <QtWidgets/QWidget>)
set(_kavri_pch_qtest <QtTest/QtTest>)
set(_kavri_pch_gtest <gtest/gtest.h> <gmock/gmock.h>)

# Every library a target's compilation sees: its own links and, through
# them, their interface links. Link-only entries add no compile flags.
function(_kavri_pch_links target out)
  set(seen)
  get_target_property(pending ${target} LINK_LIBRARIES)
  if(NOT pending)
    set(pending)
  endif()
  while(pending)
    list(POP_FRONT pending lib)
    if(lib MATCHES "^\\$<LINK_LIBRARY:[^,]+,(.+)>$")
      set(lib ${CMAKE_MATCH_1})
    elseif(lib MATCHES "^\\$<" OR lib MATCHES "^-")
      continue()
    endif()
    if(lib IN_LIST seen OR NOT TARGET ${lib})
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(next ${lib} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND pending ${next})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The group of a target ("" for none) and the libraries that give a
# compilation in that group its meaning.
function(_kavri_pch_group target out_group out_libs out_units)
  set(${out_group} "" PARENT_SCOPE)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_directory_property(common DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
  get_target_property(headers ${target} PRECOMPILE_HEADERS)
  get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(imported OR NOT "${options}" STREQUAL "${common}" OR headers OR reuse)
    return()
  endif()
  # C sources would look for a C header the groups do not make.
  get_target_property(sources ${target} SOURCES)
  set(c_sources ${sources})
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cxx|cc)$")
  list(FILTER c_sources INCLUDE REGEX "\\.c$")
  if(NOT sources OR c_sources)
    return()
  endif()
  _kavri_pch_links(${target} links)
  if(NOT Qt5::Core IN_LIST links)
    return()
  endif()
  set(group core)
  set(libs Qt5::Core)
  set(modules Widgets Test)
  # QtTest's header includes its Gui, Widgets and Network parts as the
  # target links those modules.
  if(Qt5::Test IN_LIST links)
    list(APPEND modules Gui Network)
  endif()
  foreach(module IN LISTS modules)
    if(Qt5::${module} IN_LIST links)
      string(TOLOWER ${module} lower)
      string(APPEND group _${lower})
      list(APPEND libs Qt5::${module})
    endif()
  endforeach()
  if(GTest::gtest IN_LIST links OR GTest::gmock IN_LIST links)
    string(APPEND group _gtest)
    list(APPEND libs GTest::gtest GTest::gmock)
  endif()
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  if(visibility)
    string(APPEND group _${visibility})
  endif()
  get_target_property(inlines ${target} VISIBILITY_INLINES_HIDDEN)
  if(inlines)
    string(APPEND group _inlineshidden)
  endif()
  list(LENGTH sources units)
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    math(EXPR units "${units} + 1") # moc's output, compiled as one unit
  endif()
  set(${out_group} ${group} PARENT_SCOPE)
  set(${out_libs} ${libs} PARENT_SCOPE)
  set(${out_units} ${units} PARENT_SCOPE)
endfunction()

# The target precompiling a group's headers, made like its members.
function(_kavri_pch_target group member libs)
  set(source ${PROJECT_BINARY_DIR}/kavri_pch/${group}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Precompiles the ${group} headers.\n")
  add_library(kavri_pch_${group} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(kavri_pch_${group} PRIVATE ${libs})
  foreach(property CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN)
    get_target_property(value ${member} ${property})
    if(value)
      set_target_properties(kavri_pch_${group} PROPERTIES ${property} ${value})
    endif()
  endforeach()
  set(list ${_kavri_pch_std} ${_kavri_pch_core})
  if(Qt5::Widgets IN_LIST libs)
    list(APPEND list ${_kavri_pch_widgets})
  endif()
  if(Qt5::Test IN_LIST libs)
    list(APPEND list ${_kavri_pch_qtest})
  endif()
  if(GTest::gtest IN_LIST libs)
    list(APPEND list ${_kavri_pch_gtest})
  endif()
  list(TRANSFORM list PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM list APPEND ">")
  target_precompile_headers(kavri_pch_${group} PRIVATE ${list})
endfunction()

# Every target of a folder and the folders below it.
function(_kavri_pch_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _kavri_pch_targets(${subdir} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# A group's header is compiled only for groups with this many units: below
# it, compiling the header costs more than it saves.
set(KAVRI_PCH_MIN_UNITS 10 CACHE STRING "Fewest units of a group that get its headers precompiled")

function(kavri_precompile_headers)
  if(NOT KAVRI_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  _kavri_pch_targets(${PROJECT_SOURCE_DIR} targets)
  set(groups)
  foreach(target IN LISTS targets)
    _kavri_pch_group(${target} group libs units)
    if(group)
      if(NOT group IN_LIST groups)
        list(APPEND groups ${group})
        set(units_${group} 0)
      endif()
      list(APPEND members_${group} ${target})
      set(libs_${group} ${libs})
      math(EXPR units_${group} "${units_${group}} + ${units}")
    endif()
  endforeach()
  foreach(group IN LISTS groups)
    if(units_${group} LESS KAVRI_PCH_MIN_UNITS)
      continue()
    endif()
    list(GET members_${group} 0 first)
    _kavri_pch_target(${group} ${first} "${libs_${group}}")
    foreach(target IN LISTS members_${group})
      target_precompile_headers(${target} REUSE_FROM kavri_pch_${group})
    endforeach()
  endforeach()
endfunction()
