# Writes the desktop entry (cmake install script; ZentrimInstall.cmake sets the variables):
# ZENTRIM_DESKTOP_TEMPLATE with @ZENTRIM_EXEC@ and @ZENTRIM_VERSION@ filled in, into
# ZENTRIM_DESKTOP_ENTRY.
#
# The program's path is one argument of Exec=: quoted, with '"', '`', '$' and '\' escaped by a
# backslash inside the quotes and '%' doubled (a field code otherwise), and then every
# backslash doubled again, as the key's value is a string.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
set(arg "${ZENTRIM_DESKTOP_PROGRAM}")
if(arg MATCHES "[\n\r\t]")
  message(FATAL_ERROR "A desktop entry cannot name a program whose path holds a line break or tab: ${arg}")
endif()
string(REPLACE "\\" "\\\\" arg "${arg}")
string(REPLACE "\"" "\\\"" arg "${arg}")
string(REPLACE "`" "\\`" arg "${arg}")
string(REPLACE "$" "\\$" arg "${arg}")
string(REPLACE "%" "%%" arg "${arg}")
string(REPLACE "\\" "\\\\" arg "${arg}")
file(READ "${ZENTRIM_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@ZENTRIM_EXEC@" "\"${arg}\"" entry "${entry}")
string(REPLACE "@ZENTRIM_VERSION@" "${ZENTRIM_VERSION}" entry "${entry}")
file(WRITE "${ZENTRIM_DESKTOP_ENTRY}" "${entry}")
cmake_policy(POP)
