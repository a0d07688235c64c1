# cmake --install: the program in bin/, a desktop entry, its icon and the README under share/.
#
# The resource pack is appended to the linked program, so the program file is copied as it
# is: never stripped (that would cut the pack off). avrdude and its configuration are
# Debian's, found on the PATH.
include(GNUInstallDirs)

install(PROGRAMS $<TARGET_FILE:zentrim> DESTINATION ${CMAKE_INSTALL_BINDIR})

# The platform layer is always shared, and the display modules beside it are opened by the
# program (src/platform/DisplayModule.h): all go to lib/zentrim and the program is pointed
# at it. A build with shared subsystem libraries installs those there as well.
set(zentrim_installed_libs zentrim_platform zentrim_display zentrim_webkit)
if(ZENTRIM_SHARED_LIBS)
  list(APPEND zentrim_installed_libs zentrim_base zentrim_system zentrim_comm zentrim_gui zentrim_avr zentrim_drivers
       zentrim_workflow zentrim_browser zentrim_fuses zentrim_app)
endif()
foreach(lib ${zentrim_installed_libs})
  get_target_property(kind ${lib} TYPE)
  if(kind STREQUAL "SHARED_LIBRARY")
    set_target_properties(${lib} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${lib} LIBRARY DESTINATION ${ZENTRIM_PRIVATE_LIBDIR})
  endif()
endforeach()
# The copied program still names the build tree's library folders: it gets the installed
# one instead (written in place, the pack behind the program stays where it is).
install(CODE "
  file(RPATH_SET FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zentrim\"
       NEW_RPATH \"\\$ORIGIN/../${ZENTRIM_PRIVATE_LIBDIR}\")
")

# The desktop entry names the installed program by its full path, as the prefix is only
# known when installing.
install(CODE "
  set(exec \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zentrim\")
  file(READ \"${CMAKE_SOURCE_DIR}/cmake/zentrim.desktop.in\" entry)
  string(REPLACE \"@ZENTRIM_EXEC@\" \"\${exec}\" entry \"\${entry}\")
  string(REPLACE \"@ZENTRIM_VERSION@\" \"${PROJECT_VERSION}\" entry \"\${entry}\")
  set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/zentrim.desktop\")
  message(STATUS \"Installing: \${target}\")
  file(WRITE \"\${target}\" \"\${entry}\")
")
install(FILES ${CMAKE_SOURCE_DIR}/resources/zentrim_logo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME zentrim.svg)
# The help the window's Help links open: bin/../share/doc/zentrim/README.md.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zentrim)
