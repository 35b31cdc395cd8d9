/*
 * Holds the whole help text of the command line as one compile-time string, with no function and
 * no state. Its first five forms stand in the same order as the values of Mode in build.h, the
 * plain one being create, while --list, --check, --help and --version have no Mode because they
 * write no database. The wording repeats behaviour that is coded elsewhere, and nothing ties the
 * two together at compile time, so a changed option, limit or exit status has to be changed here
 * by hand as well.
 */
#pragma once

// What vexo-makedb --help prints.

namespace Vexo::makedb {

// The compiler joins the adjacent literals into one, so each line carries its own \n; leave one
// out and two lines of help run together, and a lone "\n" makes the blank line between paragraphs.
// The text already ends in a newline. Being an array and not a pointer, it knows its size:
// sizeof(usage) - 1 is the length without the closing null. With inline, every source file that
// includes this header shares one copy.
inline constexpr char usage[] =
    "Usage: vexo-makedb OUTPUT FILE...\n"
    "       vexo-makedb --replace OUTPUT FILE...\n"
    "       vexo-makedb --add OUTPUT FILE...\n"
    "       vexo-makedb --update OUTPUT FILE...\n"
    "       vexo-makedb --remove OUTPUT MATCH... [--stage STAGE]\n"
    "       vexo-makedb --list DATABASE\n"
    "       vexo-makedb --check DATABASE\n"
    "       vexo-makedb --help | --version\n"
    "\n"
    "Builds the database OUTPUT for vexo from FILE..., taken in order. A results file (CSV or\n"
    "TAB-separated text, UTF-8 or UTF-16) is checked row by row and written into vexo's\n"
    "tables, which are made first when the database has none of them. A FILE is a results\n"
    "file when its first line is a header naming the columns, or when its name ends in .csv,\n"
    ".tsv or .txt; a workbook (.xlsx, .ods, .xls) is refused; any other FILE is an SQL\n"
    "script, run as the sqlite3 shell runs it. A file with faults is refused whole, each\n"
    "fault named (ten of a kind at most), and OUTPUT is left as it was. An existing OUTPUT is\n"
    "replaced only with --replace, which also rebuilds one that SQLite finds damaged (kept as\n"
    "it was as OUTPUT.previous); --add adds the results to it, checked together with the\n"
    "rows it holds: a stage of a match it holds goes in beside the others, a stage it holds\n"
    "already is refused. --update replaces each stage FILE... holds with the files' rows and\n"
    "keeps the match's other stages (what is not there yet is added); a diver whose every\n"
    "result it replaces takes the files' spelling, gender and country. --remove takes out\n"
    "each MATCH, named as vexo's result command takes it, or with --stage that stage of it;\n"
    "divers left without a result go with them. Names that differ only in letter case or\n"
    "spaces, with the same gender and country, are one diver, written as first read. Each\n"
    "write ends in one line on standard output saying what was added, replaced or removed,\n"
    "what OUTPUT holds now, and that the database it replaced is kept as OUTPUT.previous.\n"
    "\n"
    "A results file has a header naming its columns, in any order: match_name, stage\n"
    "(Preliminary, Semifinal or Final), rank (1 or more), score, last_name, first_name,\n"
    "gender (M or F) and country_code (three letters); other columns are ignored.\n"
    "\n"
    "--list opens DATABASE read-only and writes one line per match: its name and its stages\n"
    "with the number of divers in each. --check opens DATABASE read-only and says whether\n"
    "vexo can answer every command from it, and what to change where it cannot. Exit status\n"
    "0 when it can, 1 when it cannot.\n"
    "\n"
    "Every argument that begins with '-' before a -- is an option: a FILE, MATCH or DATABASE\n"
    "whose name begins with '-' goes after --. A mistake in the arguments is said in one line,\n"
    "and the exit status is 2.\n";

}  // namespace Vexo::makedb
