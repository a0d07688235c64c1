# Writes the installed man pages (cmake install script; ZentrimInstall.cmake sets the
# variables): each of ZENTRIM_MAN_TEMPLATES, with the placeholder @ZENTRIM_README@ replaced by
# ZENTRIM_README (the README's path under the install's prefix), into the same place under
# ZENTRIM_MAN_OUTPUT. The path stands in a text line after a font change: a backslash and a
# minus are escaped, as roff shows them literally.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
cmake_path(SET readme NORMALIZE "${ZENTRIM_README}")
if(readme MATCHES "[\n\r]")
  message(FATAL_ERROR "A man page cannot name a README whose path holds a line break: ${readme}")
endif()
string(REPLACE "\\" "\\e" readme "${readme}")
string(REPLACE "-" "\\-" readme "${readme}")
foreach(template ${ZENTRIM_MAN_TEMPLATES})
  file(RELATIVE_PATH page "${ZENTRIM_MAN_TEMPLATE_DIR}" "${template}")
  file(READ "${template}" text)
  string(REPLACE "@ZENTRIM_README@" "${readme}" text "${text}")
  file(WRITE "${ZENTRIM_MAN_OUTPUT}/${page}" "${text}")
endforeach()
cmake_policy(POP)
