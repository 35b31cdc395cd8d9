#pragma once

// What vexo-makedb does with files around the database it writes, the same in effect on every
// system: a file known by its identity rather than its name, a new file put in place in one
// step, and names that SQLite takes as file names. Names are UTF-8, as SQLite reads them.

#include <cstdint>
#include <optional>
#include <string>

namespace Vexo::makedb {

// A file on its volume, whatever the path that names it (a hard link, another spelling):
// device and inode, or on Windows the volume's serial number and the file's index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what the path names once links are followed; nothing when it names nothing
// that can be looked at.
std::optional<FileIdentity> identityOf(const std::string& path);

// Creates an empty file that was not there: fails when anything is at `path` already, so that
// no file or link put there by someone else is ever written through.
bool createNewFile(const std::string& path);

// Writes the file's data through to the disk, so that the file a rename puts in place holds
// its bytes after a crash too.
bool flushFile(const std::string& path);

// Puts `from` in the place of `to` in one step, replacing what was there: a reader that opens
// `to` meanwhile finds the old file or the new one, never neither. On Windows a reader that
// holds the old file open delays this for a moment; false when it could not be done.
bool replaceFile(const std::string& from, const std::string& to);

// The name as SQLite must be given it to take it as a file name and never as a URI:
// "file:x" names a file called "file:x" in the current folder.
std::string sqliteFileName(const std::string& path);

// Whether standard error is a terminal, where a line rewritten in place reads as progress.
bool standardErrorIsTerminal();

}  // namespace Vexo::makedb
