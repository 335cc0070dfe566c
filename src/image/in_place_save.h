// Saving an image opened in place: back to its own file or device (only the edited bytes,
// after checking that the file still holds what the user saw there), or to another name
// (a whole new file beside the target, renamed over it once complete and synced). Writes
// nothing on the screen; errno tells why a save failed.
#pragma once

#include <functional>

#include "image/in_place.h"
#include "image/offset.h"

namespace fenk {

enum class SaveBack {
    saved,          // every edited byte written and synced
    changed,        // an edited byte holds neither what the user saw nor the edit
    in_use,         // a device mounted or opened exclusively elsewhere
    read_only,      // a device that refuses writing
    not_same_file,  // the name no longer leads to the file the image reads
    failed,         // errno says why
};

// Writes the edits of `file` back to it through `path`, which must name the same file or
// device. With `check`, a file that holds at an edited byte neither the value seen nor the
// edit's (which an earlier failed save may have written) is left untouched and `changed`
// returned. `first_sector` is set when an edit lay in the first 512 bytes.
SaveBack save_back(const InPlaceFile& file, const char* path, bool check, bool& first_sector);

// Called between the chunks of a long copy with the bytes copied so far and the image's
// size: false stops the save, which then fails with errno ECANCELED and leaves the target
// as it was.
using KeepGoing = std::function<bool(Offset done, Offset total)>;

// Writes the image (`size` bytes of the file with the edits laid over) to a new file in the
// directory of `path`, syncs it and renames it over `path`. On success `fd` gets the new
// file, open for reading and writing: it holds the image now.
bool save_copy(const InPlaceFile& file, Offset size, const char* path, const KeepGoing& keep_going,
               int& fd);

}  // namespace fenk
