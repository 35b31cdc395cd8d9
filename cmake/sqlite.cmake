# Provides vexo::sqlite: the system's SQLite 3.
find_package(SQLite3 REQUIRED)
add_library(vexo::sqlite ALIAS SQLite::SQLite3)
