// Moving whole files between the disk and the image: the L and S commands, and the load of
// the file named at start.
#pragma once

namespace fenk {

void load_file(const char* path);
void save_file(const char* path);
void load_prompt();
void save_prompt();

// Writes the whole image over the start of an open file, cuts the file to the image's
// length and syncs it; false on failure, with errno telling why.
bool write_image_contents(int fd);

}  // namespace fenk
