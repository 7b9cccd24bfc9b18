// An output stream on a file descriptor that remembers why a write failed.
//
// A report file can fail long after it was opened (a full disk, a removed
// device). The stream then goes bad like any other; this one also keeps the
// system's error number of the first failing write so the program can say why.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace yieldsim {

// Opens `name` for writing, creating it when it does not exist; an existing
// regular file is emptied only when the first bytes are written to it.
// Returns nullptr when it cannot be opened, or when another open (another
// run) holds its lock.
std::unique_ptr<std::ostream> openFileOutputStream(const std::string& name);

// The system's reason for the first failed write of a stream made by
// openFileOutputStream, such as "No space left on device"; empty for any
// other stream or when no write has failed.
std::string writeFailureReason(const std::ostream& stream);

}  // namespace yieldsim
