// The keys of keyboard shortcuts, which menus write in capitals.
#pragma once

#include "platform/textrecognition/TextLineRecognition.h"

namespace norvale {

// Writes in capitals a key letter after a modifier ("Ctrl+o" as "Ctrl+O", "Shift+Ctrl+s" as
// "Shift+Ctrl+S") where its small and capital forms differ only in size (c o s u v w x z): a lone
// letter beside a "+" shows no x-height to tell them apart, and menus write their shortcuts in
// capitals. Character boxes keep their places.
void writeShortcutKeysInCapitals(LineReading& reading);

// Writes a function key's number in digits ("Press Fll" as "Press F11"): the recognisers read a "1" after
// the "F" as "l" or "I" in some faces, and "F" with one or two such characters, standing apart from
// Latin letters and digits, is a function key, F1 to F24, in running text and menus alike. Character
// boxes keep their places.
void writeFunctionKeysInDigits(LineReading& reading);

} // namespace norvale
