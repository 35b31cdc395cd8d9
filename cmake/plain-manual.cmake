# Renders a manual page as plain text for readers who have no man: ASCII, no overstrike, no
# hyphenation, and CR LF line ends, which every Windows editor shows as lines. Run with
#   cmake -DGROFF=... -DPAGE=docs/vexo.1 -DTEXT=vexo.txt -P plain-manual.cmake
#
# The few characters beyond ASCII that the pages use get ASCII stand-ins first; groff would
# otherwise leave them out.
set(prelude ${TEXT}.prelude)
file(WRITE ${prelude} ".char \\[u2026] ...\n")
execute_process(
  COMMAND ${GROFF} -man -Tascii -P-cbou -rHY=0 -ww ${prelude} ${PAGE}
  OUTPUT_VARIABLE text
  ERROR_VARIABLE warnings
  RESULT_VARIABLE status)
file(REMOVE ${prelude})
if(NOT status EQUAL 0 OR text STREQUAL "" OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE} as plain text: ${warnings}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
