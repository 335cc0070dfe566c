// Moving whole files between the disk and the image: the L and S commands, and the load of
// the file named at start.
#pragma once

namespace fenk {

void load_file(const char* path);
void save_file(const char* path);
void load_prompt();
void save_prompt();

// The emergency copy's contents, written to an open file: the whole image over its start,
// cut to the image's length, or for an image opened in place a hex dump of the unsaved
// edits, which `xxd -r` applies to the file; then synced. False on failure, with errno
// telling why.
bool write_image_contents(int fd);

}  // namespace fenk
