# cmake --install: the program in bin/, its libraries in <libdir>/zentrim, the desktop entry,
# icon, Intel HEX file type, AppStream metainfo, man pages, README and licence under share/.
#
# Every installed ELF file was linked with its installed RUNPATH (CMakeLists.txt), so the
# install copies it as it is, from a build folder of any path (the resource pack is a section
# of the program, which strip keeps). avrdude and its configuration are Debian's, found on the
# PATH.
include(GNUInstallDirs)

# Every folder the files below go to: those the install makes get mode 0755 at its end.
set(zentrim_install_folders ${CMAKE_INSTALL_BINDIR} ${ZENTRIM_PRIVATE_LIBDIR} ${CMAKE_INSTALL_DATADIR}/applications
    ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps ${CMAKE_INSTALL_DATADIR}/mime/packages
    ${CMAKE_INSTALL_DATADIR}/metainfo
    ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DATADIR}/doc/zentrim)
# The man pages: English in man1, every other language in <language>/man1.
set(zentrim_man_pages man1/zentrim.1)
foreach(language de ${ZENTRIM_TRANSLATION_LANGUAGES})
  list(APPEND zentrim_man_pages ${language}/man1/zentrim.1)
  list(APPEND zentrim_install_folders ${CMAKE_INSTALL_MANDIR}/${language}/man1)
endforeach()

# The platform layer is always shared, and the display modules beside it are opened by the
# program (src/platform/DisplayModule.h). A build with shared subsystem libraries installs
# those as well.
set(zentrim_installed_libs zentrim_platform zentrim_display zentrim_webkit zentrim_report)
if(ZENTRIM_SHARED_LIBS)
  list(APPEND zentrim_installed_libs zentrim_base zentrim_system zentrim_comm zentrim_gui zentrim_avr zentrim_drivers
       zentrim_workflow zentrim_browser zentrim_fuses zentrim_pdf zentrim_app)
endif()
set(zentrim_shared_libs)
foreach(lib ${zentrim_installed_libs})
  get_target_property(kind ${lib} TYPE)
  if(kind STREQUAL "SHARED_LIBRARY")
    list(APPEND zentrim_shared_libs ${lib})
  endif()
endforeach()
# The man pages as the build made them (tools/CMakeLists.txt); the install writes them with the
# README's path under its prefix.
set(zentrim_man_template_dir ${CMAKE_BINARY_DIR}/man-template)
set(zentrim_man_templates)
foreach(page ${zentrim_man_pages})
  list(APPEND zentrim_man_templates ${zentrim_man_template_dir}/${page})
endforeach()

# Before anything is copied: all that the build makes for the install is there (a build of
# the program alone lacks the man pages), or nothing is installed.
set(zentrim_install_built $<TARGET_FILE:zentrim> ${zentrim_man_templates})
foreach(lib ${zentrim_shared_libs})
  list(APPEND zentrim_install_built $<TARGET_FILE:${lib}>)
endforeach()
install(CODE "set(ZENTRIM_INSTALL_BUILT \"${zentrim_install_built}\")
              set(ZENTRIM_BUILD_DIR \"${CMAKE_BINARY_DIR}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/ZentrimInstallCheck.cmake)

install(CODE "set(ZENTRIM_INSTALL_FOLDERS \"${zentrim_install_folders}\")
              set(ZENTRIM_INSTALL_FOLDERS_STEP note)")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/ZentrimInstallFolders.cmake)

install(TARGETS zentrim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(lib ${zentrim_shared_libs})
  install(TARGETS ${lib} LIBRARY DESTINATION ${ZENTRIM_PRIVATE_LIBDIR})
endforeach()

# The desktop entry names the installed program by its full path, which is known only when
# installing (cmake --install --prefix): it is written into the build tree then, and installed
# from there like every other file (listed in install_manifest.txt, mode 0644).
set(zentrim_desktop_entry ${CMAKE_BINARY_DIR}/share/zentrim.desktop)
install(CODE "
  set(ZENTRIM_DESKTOP_TEMPLATE \"${ZENTRIM_DESKTOP_TRANSLATED}\")
  set(ZENTRIM_DESKTOP_ENTRY \"${zentrim_desktop_entry}\")
  set(ZENTRIM_DESKTOP_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zentrim\")
  set(ZENTRIM_VERSION \"${PROJECT_VERSION}\")
")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/ZentrimDesktopEntry.cmake)
install(FILES ${zentrim_desktop_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/zentrim_logo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME zentrim.svg)
# The file type Intel HEX, named in the desktop entry (shared-mime-info reads it once
# update-mime-database has run on the prefix's share/mime; a Debian package's trigger runs it).
install(FILES ${CMAKE_SOURCE_DIR}/cmake/zentrim.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME zentrim.xml)
# AppStream's description of the program, named by its component id, with the translations
# of po/ (src/app/CMakeLists.txt).
install(FILES ${ZENTRIM_METAINFO_TRANSLATED}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME de.quelt.zentrim.metainfo.xml)
# The man pages, made from the built program's --help (tools/CMakeLists.txt), naming the README
# where this install puts it. Written into the build tree at install time, as the desktop entry.
install(CODE "
  set(ZENTRIM_MAN_TEMPLATE_DIR \"${zentrim_man_template_dir}\")
  set(ZENTRIM_MAN_TEMPLATES \"${zentrim_man_templates}\")
  set(ZENTRIM_MAN_OUTPUT \"${CMAKE_BINARY_DIR}/share/man\")
  set(ZENTRIM_README \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/doc/zentrim/README.md\")
")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/ZentrimManPages.cmake)
foreach(page ${zentrim_man_pages})
  get_filename_component(folder ${page} DIRECTORY)
  install(FILES ${CMAKE_BINARY_DIR}/share/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/${folder})
endforeach()
# The help the window's Help links open (bin/../share/doc/zentrim/README.md) and the licence.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/COPYING DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zentrim)
install(CODE "set(ZENTRIM_INSTALL_FOLDERS_STEP open)")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/ZentrimInstallFolders.cmake)
