#pragma once
// What a path names when it is not a regular file. Plotpick reads and writes
// regular files only: reading a named pipe blocks until another program
// writes into it, reading a device such as /dev/zero never ends, and what is
// written into /dev/null is lost while the window takes it as saved.

#include <QString>

namespace plotpick {

// "a named pipe", "a device", "a folder", "a socket" or "not a regular file"
// when Path is there but is not a regular file (a link counts as what it
// points at); empty when it is a regular file or is not there.
QString NotAFileKind(const QString& Path);

// The user's message for such a path: "it is a named pipe, not a file", or
// "it is not a regular file"; empty when Path may be used.
QString NotAFileReason(const QString& Path);

}  // namespace plotpick
