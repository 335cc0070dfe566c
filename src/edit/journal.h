// The undo journal of the latest editing pass and the U command.
#pragma once

#include <cstdint>

namespace fenk {

// Discards the current journal and starts an empty one: a new editing pass.
void restart_journal();
// Records `old_byte`, the byte at cursor_offset (which must lie inside the image), before
// an edit overwrites it. False when the memory for the entry cannot be had: the edit must
// then be refused, so that no byte is ever changed without being journalled.
bool record_edit(std::uint8_t old_byte);
// Takes back the entry just recorded, for an edit that could not be made after all.
void drop_last_edit();
// The U command: reverts every edit of the latest pass and shows the first one. The
// image stays modified when the pass began with unsaved edits of earlier passes.
void undo_edits();

}  // namespace fenk
