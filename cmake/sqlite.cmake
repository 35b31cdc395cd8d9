# Provides vexo::sqlite: the system's SQLite 3, or on Windows the amalgamation compiled in.
# With VEXO_STATIC_LINK, the system's static library, so that nothing of SQLite is looked up
# when the program starts. Sets VEXO_SQLITE_SNAPSHOT where the library has the snapshot calls
# (sqlite3_snapshot_get and sqlite3_snapshot_open), which only a build of SQLite with
# SQLITE_ENABLE_SNAPSHOT has: its header declares them whatever the build.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/sqlite-amalgamation.cmake)
elseif(VEXO_STATIC_LINK)
  find_path(VEXO_SQLITE_INCLUDE_DIR sqlite3.h)
  find_library(VEXO_SQLITE_STATIC_LIBRARY NAMES libsqlite3.a)
  if(NOT VEXO_SQLITE_INCLUDE_DIR OR NOT VEXO_SQLITE_STATIC_LIBRARY)
    message(FATAL_ERROR "VEXO_STATIC_LINK needs SQLite's static library libsqlite3.a "
                        "(apt-get install libsqlite3-dev), or configure with -DVEXO_STATIC_LINK=OFF")
  endif()
  find_package(Threads REQUIRED)
  add_library(vexo_sqlite_static STATIC IMPORTED)
  # SQLite's own needs: threads, dlopen for extensions, and the math library for its math
  # functions.
  set_target_properties(vexo_sqlite_static PROPERTIES
    IMPORTED_LOCATION "${VEXO_SQLITE_STATIC_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${VEXO_SQLITE_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "Threads::Threads;${CMAKE_DL_LIBS};m")
  add_library(vexo::sqlite ALIAS vexo_sqlite_static)
else()
  find_package(SQLite3 REQUIRED)
  add_library(vexo::sqlite ALIAS SQLite::SQLite3)
endif()

if(NOT WIN32)
  include(CheckSourceCompiles)
  if(VEXO_STATIC_LINK)
    set(CMAKE_REQUIRED_LIBRARIES
        "${VEXO_SQLITE_STATIC_LIBRARY};Threads::Threads;${CMAKE_DL_LIBS};m")
    set(CMAKE_REQUIRED_INCLUDES "${VEXO_SQLITE_INCLUDE_DIR}")
  else()
    set(CMAKE_REQUIRED_LIBRARIES SQLite::SQLite3)
  endif()
  check_source_compiles(C [[
#include <sqlite3.h>
int main(void) {
  sqlite3_snapshot* snapshot = 0;
  return sqlite3_snapshot_get(0, "main", &snapshot) + sqlite3_snapshot_open(0, "main", snapshot);
}]] VEXO_SQLITE_SNAPSHOT)
  unset(CMAKE_REQUIRED_LIBRARIES)
  unset(CMAKE_REQUIRED_INCLUDES)
endif()
