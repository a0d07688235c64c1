# Install script: the folders an install makes are readable by every user, whatever the
# installer's umask (mkdir takes it into account; a private library folder of mode 0700 left
# the program unable to start for anyone else). Folders that were there before keep their mode.
#   ZENTRIM_INSTALL_FOLDERS_STEP=note: remembers which of ZENTRIM_INSTALL_FOLDERS (relative to
#                                      the prefix, with every folder above them) are missing;
#   ZENTRIM_INSTALL_FOLDERS_STEP=open: gives those mode 0755 once the files are in.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
if(ZENTRIM_INSTALL_FOLDERS_STEP STREQUAL "note")
  set(zentrim_made_folders "")
  foreach(folder ${ZENTRIM_INSTALL_FOLDERS})
    set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${folder}")
    while(NOT EXISTS "${path}")
      list(APPEND zentrim_made_folders "${path}")
      get_filename_component(path "${path}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES zentrim_made_folders)
else()
  foreach(path ${zentrim_made_folders})
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
      file(CHMOD "${path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
           WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
endif()
cmake_policy(POP)
