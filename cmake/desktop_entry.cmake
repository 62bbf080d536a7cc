# Writes the desktop entry at install time, naming the program by its installed path.
# In: ZAL_TEMPLATE, ZAL_PROGRAM_DIR (absolute), ZAL_DEST (the file to write, DESTDIR included).
set(ZAL_EXEC "${ZAL_PROGRAM_DIR}/zal-upgrade")
# Exec= splits at spaces: a path with one is quoted, its reserved characters escaped.
if(ZAL_EXEC MATCHES "[ \t\"'`$\\\\]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" ZAL_EXEC "${ZAL_EXEC}")
  set(ZAL_EXEC "\"${ZAL_EXEC}\"")
endif()
file(READ "${ZAL_TEMPLATE}" entry)
string(CONFIGURE "${entry}" entry @ONLY)
message(STATUS "Installing: ${ZAL_DEST}")
file(WRITE "${ZAL_DEST}" "${entry}")
