#pragma once

#include <string>
#include <vector>

namespace Vexo {

// Chooses the run mode from the arguments, answers every line and writes the answer once.
// A standard exception that escapes is logged and ends the run with nothing written.
void runProgram(int argc, char* argv[]);

// No arguments: answers the first line of standard input on standard output.
void runInteractive();

// The command file's lines, in order, without their line ends; a CR directly before a LF is
// dropped. Logs "File not found" and gives no lines when the file cannot be read.
std::vector<std::string> readCommandFile(const std::string& path);

// Splits text into lines the way readCommandFile does: the empty rest after a final LF is
// no line.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace Vexo
