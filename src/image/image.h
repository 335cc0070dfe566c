// The image behind one small interface, whichever way it is held: a whole copy in memory
// or the file itself opened in place. Every read of the image's bytes and every overwrite
// goes through here; nothing else touches the two kinds. Writes nothing on the screen.
#pragma once

#include <cstdint>
#include <span>

#include "image/image_buffer.h"
#include "image/in_place.h"
#include "image/offset.h"

namespace fenk::image {

// True when the image is the file itself, read on demand; false when it is held whole.
bool held_in_place();
Offset image_size();

// Makes `bytes` (`size` of them) the image, held whole, every byte clean.
void install_whole(ImageBuffer bytes, Offset size);
// Makes the file the image, opened in place with `size` bytes.
void install_in_place(InPlaceFile file, Offset size);
// Releases the image of either kind, leaving an empty whole one.
void release();

// Fills `bytes` with the image's bytes from `first` and `cells` (the same length) with what
// each one is. Returns the first byte that could not be read, if any.
ReadFault read_window(Offset first, std::span<std::uint8_t> bytes, std::span<Cell> cells);
// The byte at `at` in `value`; false when it lies past the end or cannot be read.
bool read_byte(Offset at, std::uint8_t& value);
// Overwrites the byte at `at`, which must lie inside the image and be readable. False
// when the memory to keep the edit cannot be had: nothing changed then.
bool overwrite(Offset at, std::uint8_t value);

// The bytes of an image held whole, for a scan at memory speed; empty for an image opened
// in place.
std::span<const std::uint8_t> whole_bytes();

// Reads the image's bytes [first, first + buffer.size()) straight into `buffer` (no cache:
// the caller passes a large page-aligned buffer), with the unsaved edits laid over. Returns
// the bytes placed, fewer only at the image's end; -1 on a read error with errno set.
std::int64_t read_bulk(Offset first, std::span<std::uint8_t> buffer);
// Kernel hints for a scan: reading goes on forward from `first`; [first, first + length)
// will be needed soon. Nothing for an image held whole.
void advise_forward(Offset first);
void advise_willneed(Offset first, Offset length);

// After a save back to the file of an image opened in place: the file holds every edit
// now, and its new status is its own doing.
void saved_in_place();

// What the file of an image opened in place did since it was last looked at.
enum class FileChange { none, rewritten, resized };
// Looks at the status of an image opened in place: a changed file loses its cached bytes;
// a file of another size gives the image that size, the view kept inside it. Edits are
// kept in every case. Always none for an image held whole, which is a snapshot.
FileChange check_file();

}  // namespace fenk::image
