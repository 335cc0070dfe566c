// The fixed part of the editor screen (title, boxes, labels, command menu) and the
// full repaint.
#pragma once

namespace fenk::screen {

// Draws the frame on a freshly cleared screen, then the current sector. Returns in key
// mode, also when called during a prompt.
void draw_frame();
// Clear, frame, sector, file name; leaves the message field empty with the cursor there.
void redraw_screen();

// The repaint after a continue or window-size signal, or after an answer whose echo ran
// past its field: the screen of what the editor waits for (the chart, or the frame with
// the prompt, question or edit mode on it).
void repaint();

}  // namespace fenk::screen
