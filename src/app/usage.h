/*
 * Keeps the help text as one compile-time constant, joined from adjacent literals, so every line
 * needs its own \n.
 */
#pragma once

// What `vexo --help` prints. The manual page, docs/vexo.1, says the same at length.

namespace Vexo {

// Being inline, the array is one object shared by all sources that include it; its size counts the
// terminating null, so sizeof gives one more than the characters to print.
inline constexpr const char usageText[] =
    "Usage: vexo                     answer the first line of standard input\n"
    "       vexo COMMANDS            answer every line of the file COMMANDS\n"
    "       vexo COMMANDS ANSWER     ... into the file ANSWER, created or replaced\n"
    "       vexo --help | --version\n"
    "\n"
    "Commands, one per line:\n"
    "  players                  every competitor, by country code and last name\n"
    "  result MATCH             each competitor's rank and score in the final of MATCH\n"
    "  result MATCH detail      the ranks and scores of all three stages of MATCH\n"
    "\n"
    "The database is src/data/diving.db under the folder of the vexo executable.\n"
    "A command file named --help or --version is given as ./--help or ./--version.\n";

}  // namespace Vexo
