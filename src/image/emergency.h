// The emergency copy of unsaved edits, written when the editor ends without being asked
// to (a lost terminal, a terminating signal, a failure of its own).
#pragma once

namespace fenk {

// Writes the image to a new file next to `file_name`, named after it with ".save" (then
// ".save.1", ".save.2", ... so that no existing file is overwritten), created with mode
// 0600 and then given the permission bits of the file it copies. Returns the name
// written (valid until the next call), or null when no copy could be written. Allocates
// nothing, so it also serves an ending for want of memory.
const char* save_emergency_copy();

}  // namespace fenk
