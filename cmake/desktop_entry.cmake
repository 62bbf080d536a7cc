# Writes the desktop entry at install time, naming the program by its installed path.
# In: ZAL_TEMPLATE, ZAL_PROGRAM_DIR (absolute), ZAL_DEST (the file to write, DESTDIR included),
# ZAL_PROGRAM (the program the entry starts; zal-upgrade unless given).
if(NOT ZAL_PROGRAM)
  set(ZAL_PROGRAM zal-upgrade)
endif()
set(ZAL_EXEC "${ZAL_PROGRAM_DIR}/${ZAL_PROGRAM}")
# Exec= splits at spaces: a path with one is quoted, its reserved characters escaped.
if(ZAL_EXEC MATCHES "[ \t\"'`$\\\\]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" ZAL_EXEC "${ZAL_EXEC}")
  set(ZAL_EXEC "\"${ZAL_EXEC}\"")
endif()
file(READ "${ZAL_TEMPLATE}" entry)
string(CONFIGURE "${entry}" entry @ONLY)
message(STATUS "Installing: ${ZAL_DEST}")
file(WRITE "${ZAL_DEST}" "${entry}")
