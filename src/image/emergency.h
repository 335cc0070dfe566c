// The emergency copy of unsaved edits, written when the editor ends without being asked
// to (a lost terminal, a terminating signal, a failure of its own).
#pragma once

namespace fenk {

// Writes the image to a new file, never over an existing one: beside `file_name` as
// NAME.save (then NAME.save.1 to NAME.save.999), created 0600 and given the file's group
// and read bits only as the file had them when it was opened; failing that, a private
// (0600) NAME.save.XXXXXX in $HOME, then in $TMPDIR, then in /tmp. Returns the name written
// (valid until the next call), or null when no place could take the copy; a copy that
// could not be written whole is removed. Allocates nothing, so it also serves an ending
// for want of memory.
const char* save_emergency_copy();

}  // namespace fenk
