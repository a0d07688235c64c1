# zentrim_library(<name> [LINK libs...] [PKG pkgs...])
# One static library per subsystem folder: every .cpp/.c in the folder (not in subfolders).
# A folder without sources yet becomes an interface library, so later work only adds files.
function(zentrim_library name)
  cmake_parse_arguments(ZL "" "" "LINK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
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
# tests/<subsystem>/display/<name>.cpp likewise; these share one X display, so they run one
# at a time (their screenshots would otherwise catch each other's windows).
function(zentrim_add_test_exe sub file label lock)
  get_filename_component(stem ${file} NAME_WE)
  set(exe test_${sub}_${stem})
  add_executable(${exe} ${file})
  target_link_libraries(${exe} PRIVATE ${ARGN} zentrim_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE
    ZENTRIM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZENTRIM_BINARY_DIR="${CMAKE_BINARY_DIR}"
    ZENTRIM_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(${exe} PROPERTIES LABELS ${label} TIMEOUT 300 RESOURCE_LOCK ${lock}
                       DISCOVERY_TIMEOUT 120 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

function(zentrim_tests sub)
  cmake_parse_arguments(ZT "" "" "LINK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  foreach(f ${srcs})
    zentrim_add_test_exe(${sub} ${f} ${sub} none ${ZT_LINK})
  endforeach()
  file(GLOB dsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/display/*.cpp)
  foreach(f ${dsrcs})
    zentrim_add_test_exe(${sub}_display ${f} ${sub} display ${ZT_LINK})
  endforeach()
endfunction()
