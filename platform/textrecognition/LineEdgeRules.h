// Window and pane borders that a line's box takes in at its ends: thin upright strokes far taller than
// the text beside them, and the corners of fields beside labels. Left in a line image they read as "|",
// and they stretch the ink box that the recogniser scales to its input height, so the letters come out
// too small to read.
#pragma once

#include "common/PixelImage.h"

namespace norvale {

// Paints white, in a dark-on-light grey line image (dark: below 128), each run of inked columns at
// either end of the ink that is set apart from the rest by a blank column, is thin (2 pixels, or a
// fifth of the text's height), at least half again as tall as the text and past it above and below.
// The text's rows are those of the runs wider than 2 pixels. Before them, the corner of a field's frame
// at an end (an entry's focus ring beside its label, with its caret): up to three runs whose thin
// upright edge on the text's side crosses the box in one stroke, hollow beside the text, with an
// unbroken edge along a row above or below the text. Some ink is always left. Other formats are left
// as they are. Gives how many runs were painted out.
int whitenEdgeRules(PixelImage& line);

// Paints white, in a dark-on-light grey line image, each dotted row above or below the text (the focus
// rectangle round a selected row, drawn in dots a pixel or two apart): a band of one or two rows
// between blank ones, along most of the line in short marks close together. Gives how many bands were
// painted out.
int whitenDottedRows(PixelImage& line);

// Paints white, in a dark-on-light grey line image (dark: below 128), each band of rows at the top or
// bottom that blank rows set apart from the text and that is a solid block (the edge of a highlighted
// menu item or a bar below the line): at least a fifth as high as the text, half again as wide as the
// text is high, and inked over four fifths of its box. Some ink is always left. Gives how many bands
// were painted out.
int whitenEdgeAreas(PixelImage& line);

} // namespace norvale
