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
    if(kind STREQUAL "SHARED")
      zentrim_private_library(${name})
    endif()
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ZL_LINK})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ZL_LINK})
  endif()
endfunction()

# A shared library of ours lies with the others in <libdir>/zentrim, in the build tree as
# installed, and finds them there through $ORIGIN alone.
function(zentrim_private_library name)
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${ZENTRIM_MODULE_BUILD_DIR}
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN")
endfunction()

# zentrim_tests(<subsystem> LINK libs... [EACH_TEST])
# The tests of tests/<subsystem>/*.cpp form one program test_<subsystem> (label <subsystem>),
# those of tests/<subsystem>/display/*.cpp the program test_<subsystem>_display (label display
# as well), those of tests/<subsystem>/desktop/*.cpp test_<subsystem>_desktop (run with the
# window manager openbox: labels display and desktop). A few programs instead of one per file:
# each links the libraries once, which is most of an optimised build's time.
# ctest runs each suite of test_<subsystem> in a process of its own (the ctest name is the
# suite's), so suites run side by side: each keeps its files, ports, settings home and TCP
# ports to itself. A process start of a sanitizer build costs about as much as a whole suite of
# unit tests. With EACH_TEST, and in the display programs, every test has its own process: the
# program's settings home is fixed at the first use in a process, and a display test runs on
# an X server of its own (tests/support/own-display.sh).
option(ZENTRIM_TEST_PROGRAM_PER_FILE "One test program per test file" OFF)

option(ZENTRIM_TEST_UNITY "Compile the test files of a program in batches" ON)
# 0: all files of a program in one batch, which shows every name two of its files share.
set(ZENTRIM_TEST_UNITY_BATCH 8 CACHE STRING "Test files compiled together")

function(zentrim_add_test_exe exe files label display each_test)
  add_executable(${exe} ${files})
  # Every test file parses GoogleTest, GoogleMock and the standard library anew (about three
  # seconds each) and emits its own instrumented copy of every template it uses: compiled in
  # batches, a test program's files share that work.
  if(ZENTRIM_TEST_UNITY)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZENTRIM_TEST_UNITY_BATCH})
    # A fixture in a file's anonymous namespace is no longer in the main file of its batch.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  # A test body is one large function full of temporaries (every EXPECT makes some); GCC's
  # use-after-scope instrumentation of them was a third of a test file's compile time. The
  # program and its libraries keep the check.
  if(ZENTRIM_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${exe} PRIVATE -fno-sanitize-address-use-after-scope)
  endif()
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
    ZENTRIM_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    ZENTRIM_MODULE_BUILD_DIR="${ZENTRIM_MODULE_BUILD_DIR}"
    ZENTRIM_MODULE_DIRS="${ZENTRIM_MODULE_DIRS}")
  if(display STREQUAL "DESKTOP")
    set_target_properties(${exe} PROPERTIES
      CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tests/support/own-display.sh;--openbox")
  elseif(display)
    set_target_properties(${exe} PROPERTIES
      CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/own-display.sh)
  endif()
  # A desktop test may start the program several times over, each with its browser.
  if(display STREQUAL "DESKTOP")
    set(timeout 600)
  else()
    set(timeout 300)
  endif()
  if(NOT display AND NOT each_test)
    # One test per suite, listed anew whenever the program is newer than the list. A suite's
    # time limit allows it a few slow tests.
    set(suite_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake)
    add_custom_command(OUTPUT ${suite_file}
      COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${exe}> -D TEST_LIST=${exe}_TESTS
              -D CTEST_FILE=${suite_file} -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}
              -D TIMEOUT=900 -P ${PROJECT_SOURCE_DIR}/cmake/SuiteTests.cmake
      DEPENDS ${exe} ${PROJECT_SOURCE_DIR}/cmake/SuiteTests.cmake
      VERBATIM)
    add_custom_target(${exe}_suites ALL DEPENDS ${suite_file})
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
    file(WRITE ${include_file}
      "if(EXISTS \"${suite_file}\")\n  include(\"${suite_file}\")\nelse()\n"
      "  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  else()
    # Without the printed parameter values in the names: a value holding pointers would give
    # the test another name in every build, and ctest would lose its times for scheduling.
    gtest_discover_tests(${exe} NO_PRETTY_VALUES PROPERTIES LABELS ${label} TIMEOUT ${timeout}
                         DISCOVERY_TIMEOUT 120 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  # Lists cannot pass through the discovery's property list: the second label of a display
  # test and the environment are set after it. Without a language setting the program
  # speaks the locale's language; the tests are written for German messages whatever the
  # locale of the machine that runs them (a test of the locale's choice sets these itself).
  # The toolkit's settings store stays in memory: GLib keeps the first home it was given and
  # would write into it after the test that made it removed it.
  # The window tests are the longest (a suite's COST is its number of tests): where ctest has
  # not measured them yet, they start first rather than leave a tail at the end of the run.
  if(display STREQUAL "DESKTOP")
    set(labels "${label};display;desktop")
    set(cost " COST 60")
  elseif(display)
    set(labels "${label};display")
    set(cost " COST 30")
  else()
    set(labels "${label}")
    set(cost "")
  endif()
  set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_properties.cmake)
  file(WRITE ${properties_file}
    "if(${exe}_TESTS)\n  set_tests_properties(\${${exe}_TESTS} PROPERTIES LABELS \"${labels}\"${cost}\n"
    "    ENVIRONMENT \"LC_ALL=;LC_MESSAGES=de_DE.UTF-8;GSETTINGS_BACKEND=memory\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
endfunction()

function(zentrim_test_group exe sub folder display each_test)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  if(ZENTRIM_TEST_PROGRAM_PER_FILE)
    foreach(f ${srcs})
      get_filename_component(stem ${f} NAME_WE)
      zentrim_add_test_exe(${exe}_${stem} ${f} ${sub} ${display} ${each_test} ${ARGN})
    endforeach()
  else()
    zentrim_add_test_exe(${exe} "${srcs}" ${sub} ${display} ${each_test} ${ARGN})
  endif()
endfunction()

function(zentrim_tests sub)
  cmake_parse_arguments(ZT "EACH_TEST" "" "LINK" ${ARGN})
  zentrim_test_group(test_${sub} ${sub} ${sub} OFF ${ZT_EACH_TEST} ${ZT_LINK})
  zentrim_test_group(test_${sub}_display ${sub} ${sub}/display ON ON ${ZT_LINK})
  zentrim_test_group(test_${sub}_desktop ${sub} ${sub}/desktop DESKTOP ON ${ZT_LINK})
endfunction()

# The test program that holds a given test file: test_<subsystem>, or with one program per file
# test_<subsystem>_<name>.
function(zentrim_test_program_of out sub stem)
  if(ZENTRIM_TEST_PROGRAM_PER_FILE)
    set(${out} test_${sub}_${stem} PARENT_SCOPE)
  else()
    set(${out} test_${sub} PARENT_SCOPE)
  endif()
endfunction()

# zentrim_batch_road(<target>): the target's functions that a batch burn runs lie side by side
# ahead of the rest of its code (cmake/BatchRoad.ld, made by bench/batch-road.sh; the list
# names each function's own section, which -ffunction-sections gives it). A name the list
# holds that the target lacks is passed over.
function(zentrim_batch_road target)
  if(ZENTRIM_BATCH_ROAD)
    set(script ${PROJECT_SOURCE_DIR}/cmake/BatchRoad.ld)
    target_link_options(${target} PRIVATE "LINKER:-T,${script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  endif()
endfunction()
