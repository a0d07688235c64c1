# zentrim_library(<name> [SHARED] [LINK libs...])
# One library per subsystem folder: every .cpp/.c in the folder (not in subfolders); static,
# or shared with ZENTRIM_SHARED_LIBS (the test builds: the test programs stay small instead
# of each carrying its own copy of everything below it).
# SHARED: always shared (the platform layer, which the display modules call into).
# A folder without sources yet becomes an interface library, so later work only adds files.
function(zentrim_library name)
  cmake_parse_arguments(ZL "SHARED" "" "LINK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(ZENTRIM_SHARED_LIBS OR ZL_SHARED)
    set(kind SHARED)
  else()
    set(kind STATIC)
  endif()
  if(srcs)
    add_library(${name} ${kind} ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ZL_LINK})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ZL_LINK})
  endif()
endfunction()

# zentrim_tests(<subsystem> LINK libs...)
# Every tests/<subsystem>/<name>.cpp becomes its own executable test_<subsystem>_<name>
# (label <subsystem>), so one unfinished test file never stops the others from building;
# tests/<subsystem>/display/<name>.cpp likewise, label display as well. Tests run side by
# side: each keeps its files, ports, settings home and TCP ports to itself, and a display
# test runs on an X server of its own (tests/support/own-display.sh).
# tests/<subsystem>/desktop/<name>.cpp runs the same way with the window manager openbox on
# that X server (labels display and desktop).
function(zentrim_add_test_exe sub file label display)
  get_filename_component(stem ${file} NAME_WE)
  set(exe test_${sub}_${stem})
  add_executable(${exe} ${file})
  target_link_libraries(${exe} PRIVATE ${ARGN} zentrim_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  # Test programs link the display module (painting, hosts) and, where they have a display,
  # the browser module, so the program side finds them in the process; kept also where
  # nothing names them directly.
  target_link_options(${exe} PRIVATE LINKER:--no-as-needed)
  target_link_libraries(${exe} PRIVATE zentrim_display)
  if(display)
    target_link_libraries(${exe} PRIVATE zentrim_webkit)
  endif()
  if(ZENTRIM_LINK_MODULES)
    target_compile_definitions(${exe} PRIVATE ZENTRIM_PROGRAM_LINKS_MODULES=1)
  endif()
  target_compile_definitions(${exe} PRIVATE
    ZENTRIM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZENTRIM_BINARY_DIR="${CMAKE_BINARY_DIR}"
    ZENTRIM_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  if(display STREQUAL "DESKTOP")
    set_target_properties(${exe} PROPERTIES
      CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tests/support/own-display.sh;--openbox")
  elseif(display)
    set_target_properties(${exe} PROPERTIES
      CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/own-display.sh)
  endif()
  # Without the printed parameter values in the names: a value holding pointers would give
  # the test another name in every build, and ctest would lose its times for scheduling.
  # A desktop test may start the program several times over, each with its browser.
  if(display STREQUAL "DESKTOP")
    set(timeout 600)
  else()
    set(timeout 300)
  endif()
  gtest_discover_tests(${exe} NO_PRETTY_VALUES PROPERTIES LABELS ${label} TIMEOUT ${timeout}
                       DISCOVERY_TIMEOUT 120 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # Lists cannot pass through the discovery's property list: the second label of a display
  # test and the environment are set after it. Without a language setting the program
  # speaks the locale's language; the tests are written for German messages whatever the
  # locale of the machine that runs them (a test of the locale's choice sets these itself).
  # The toolkit's settings store stays in memory: GLib keeps the first home it was given and
  # would write into it after the test that made it removed it.
  if(display STREQUAL "DESKTOP")
    set(labels "${label};display;desktop")
  elseif(display)
    set(labels "${label};display")
  else()
    set(labels "${label}")
  endif()
  set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_properties.cmake)
  file(WRITE ${properties_file}
    "if(${exe}_TESTS)\n  set_tests_properties(\${${exe}_TESTS} PROPERTIES LABELS \"${labels}\"\n"
    "    ENVIRONMENT \"LC_ALL=;LC_MESSAGES=de_DE.UTF-8;GSETTINGS_BACKEND=memory\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
endfunction()

function(zentrim_tests sub)
  cmake_parse_arguments(ZT "" "" "LINK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  foreach(f ${srcs})
    zentrim_add_test_exe(${sub} ${f} ${sub} OFF ${ZT_LINK})
  endforeach()
  file(GLOB dsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/display/*.cpp)
  foreach(f ${dsrcs})
    zentrim_add_test_exe(${sub}_display ${f} ${sub} ON ${ZT_LINK})
  endforeach()
  file(GLOB wsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/desktop/*.cpp)
  foreach(f ${wsrcs})
    zentrim_add_test_exe(${sub}_desktop ${f} ${sub} DESKTOP ${ZT_LINK})
  endforeach()
endfunction()
