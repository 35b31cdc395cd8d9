#pragma once

// The file layer of every connection that openDatabase makes: SQLite's own, with its sleeps
// taken out of the run's wait, and for files made elsewhere guarded against changing the files
// beside the database.

namespace Vexo {

// The layers, made and registered once; the name of the one asked for (`guard`: the guarded
// layer, of files made elsewhere), for sqlite3_open_v2. Null when SQLite has no layer of its own.
const char* waitingLayer(bool guard);

}  // namespace Vexo
