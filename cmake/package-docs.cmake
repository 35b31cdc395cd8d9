# The user's pages in a package: README.md and the pages of docs/ that users read, each copied
# where the package lays it out, with its links made to point where the package puts what they
# name (cmake/packaged-docs.cmake).
#
# vexo_package_docs(NAME PAGES source=package... FILES source=package... PLACED source=package...)
#   PAGES   the Markdown pages, rendered into the build tree at build time
#   FILES   other files the pages link to, installed from the source tree as they are
#   PLACED  files that the package carries already, installed by rules of their own
# Package paths are relative to the package's root. Sets vexo_docs_NAME_pages (rendered file and
# package path, in pairs) and vexo_docs_NAME_files (source file and package path) for
# vexo_install_docs.
function(vexo_package_docs name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PAGES;FILES;PLACED")
  set(shipped ${arg_PAGES} ${arg_FILES} ${arg_PLACED})
  list(JOIN shipped "|" shipped_text)
  set(rendered)
  set(pages)
  foreach(pair IN LISTS arg_PAGES)
    string(REGEX REPLACE "^([^=]+)=(.+)$" "\\1;\\2" fields "${pair}")
    list(GET fields 0 from)
    list(GET fields 1 to)
    set(output ${CMAKE_BINARY_DIR}/package-docs/${name}/${to})
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/${from} -DFROM=${from} -DTO=${to}
              -DSHIPPED=${shipped_text} -DOUTPUT=${output}
              -P ${CMAKE_SOURCE_DIR}/cmake/packaged-docs.cmake
      DEPENDS ${CMAKE_SOURCE_DIR}/${from} ${CMAKE_SOURCE_DIR}/cmake/packaged-docs.cmake
      COMMENT "Laying out ${from} as ${to} for the ${name} package"
      VERBATIM)
    list(APPEND rendered ${output})
    list(APPEND pages ${output} ${to})
  endforeach()
  add_custom_target(package-docs-${name} ALL DEPENDS ${rendered})
  set(files)
  foreach(pair IN LISTS arg_FILES)
    string(REGEX REPLACE "^([^=]+)=(.+)$" "${CMAKE_SOURCE_DIR}/\\1;\\2" fields "${pair}")
    list(APPEND files ${fields})
  endforeach()
  set(vexo_docs_${name}_pages ${pages} PARENT_SCOPE)
  set(vexo_docs_${name}_files ${files} PARENT_SCOPE)
endfunction()

# vexo_install_docs(NAME PREFIX [install() options...]): installs the pages and files of
# vexo_package_docs(NAME) under PREFIX ("" for the package's root, or "usr/").
function(vexo_install_docs name prefix)
  set(pairs ${vexo_docs_${name}_pages} ${vexo_docs_${name}_files})
  list(LENGTH pairs count)
  math(EXPR last "${count} - 1")
  foreach(at RANGE 0 ${last} 2)
    math(EXPR next "${at} + 1")
    list(GET pairs ${at} file)
    list(GET pairs ${next} to)
    cmake_path(GET to PARENT_PATH folder)
    cmake_path(GET to FILENAME named)
    set(destination "${prefix}${folder}")
    if(destination STREQUAL "")
      set(destination .)
    endif()
    install(FILES ${file} DESTINATION ${destination} RENAME ${named} ${ARGN})
  endforeach()
endfunction()
