# Provides vexo::sqlite: the system's SQLite 3, or on Windows the amalgamation compiled in.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/sqlite-amalgamation.cmake)
else()
  find_package(SQLite3 REQUIRED)
  add_library(vexo::sqlite ALIAS SQLite::SQLite3)
endif()
