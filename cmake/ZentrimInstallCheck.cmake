# Install script, run before anything is copied: every file of the build that the install
# copies is there. Otherwise nothing is installed, and one line says what to build.
#   ZENTRIM_INSTALL_BUILT  the build's files the install copies
#   ZENTRIM_BUILD_DIR      the build folder
foreach(file ${ZENTRIM_INSTALL_BUILT})
  if(NOT EXISTS "${file}")
    # The leading blank keeps CMake from breaking the line.
    message(FATAL_ERROR " Nothing was installed: ${file} is not built; build everything first with "
                        "cmake --build '${ZENTRIM_BUILD_DIR}'")
  endif()
endforeach()
