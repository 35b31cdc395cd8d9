# Writes a copy of one Markdown page as a package lays it out, its links made to point where the
# package puts what they name. Run with cmake -P:
#   SOURCE   the page in the source tree
#   FROM     its path in the source tree (docs/database.md)
#   TO       its path in the package (share/doc/vexo/docs/database.md)
#   SHIPPED  what the package carries: "source path=package path" pairs, separated by "|"
#   OUTPUT   the copy to write
# A link to a file that the package does not carry (a source file, a page for those who work on
# the code) keeps its text and loses its target, so that every link in the package leads
# somewhere inside it. A link to a place on the web or within the page stays as it is.

foreach(name SOURCE FROM TO SHIPPED OUTPUT)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "packaged-docs.cmake needs -D${name}=...")
  endif()
endforeach()

string(REPLACE "|" ";" pairs "${SHIPPED}")
foreach(pair IN LISTS pairs)
  string(REGEX REPLACE "^([^=]+)=(.+)$" "\\1;\\2" fields "${pair}")
  list(GET fields 0 source_path)
  list(GET fields 1 package_path)
  set(shipped_${source_path} "${package_path}")
endforeach()

file(READ "${SOURCE}" page)
cmake_path(GET FROM PARENT_PATH from_folder)
cmake_path(GET TO PARENT_PATH to_folder)

# Every link target once, "](target)" found in a copy without square brackets, which would
# keep a CMake list from parting at its semicolons.
string(ASCII 1 close)
string(REPLACE "[" "" unbracketed "${page}")
string(REPLACE "]" "${close}" unbracketed "${unbracketed}")
string(REGEX MATCHALL "${close}\\([^) ]+\\)" links "${unbracketed}")
list(REMOVE_DUPLICATES links)
foreach(link IN LISTS links)
  string(REGEX REPLACE "^${close}\\((.*)\\)$" "\\1" target "${link}")
  if(target MATCHES "^[a-z]+:" OR target MATCHES "^#")
    continue()
  endif()
  string(REGEX REPLACE "#.*$" "" file_part "${target}")
  string(REGEX MATCH "#.*$" anchor "${target}")
  set(named "${file_part}")
  if(from_folder)
    set(named "${from_folder}/${file_part}")
  endif()
  cmake_path(NORMAL_PATH named)
  # A folder is named with a slash at its end, which the table does not spell.
  string(REGEX REPLACE "/$" "" named "${named}")
  string(REGEX REPLACE "([][.*+?^$()|\\\\])" "\\\\\\1" quoted "${target}")
  if(DEFINED shipped_${named})
    set(placed "${shipped_${named}}")
    cmake_path(RELATIVE_PATH placed BASE_DIRECTORY "${to_folder}")
    string(REGEX REPLACE "\\]\\(${quoted}\\)" "](${placed}${anchor})" page "${page}")
  else()
    # The text within one pair of brackets: a "[" before it is no link's.
    string(REGEX REPLACE "\\[([^][]*)\\]\\(${quoted}\\)" "\\1" page "${page}")
  endif()
endforeach()

file(WRITE "${OUTPUT}" "${page}")
