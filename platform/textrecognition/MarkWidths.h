// Marks written in the width that the text around them gives them. Full-width and ASCII marks have one
// shape and differ in the blank beside them, which the recognisers tell apart poorly after a Latin
// letter or digit, or after a space.
#pragma once

#include "platform/textrecognition/TextLineRecognition.h"

namespace norvale {

// Chinese and Japanese text writes its round brackets full-width, around Latin letters and digits too
// ("3個（42 MB/96 MB）"); Latin and Korean text writes them half-width. Each pair of brackets on the line
// is written full-width, without spaces beside it, where a Han character or kana stands next to either
// of them: inside (spaces aside) or right outside (Latin text sets a bracket apart from a word by a
// space: "カート (3)"); half-width otherwise. A bracket without its pair is left as read.
void writeBracketPairsInTheirTextsWidth(LineReading& reading);

// Chinese text writes its commas, colons, semicolons, question and exclamation marks full-width, after
// digits too ("10:30，在"), inside its full-width brackets between Latin words ("（PDF，1.1 MB）"), and
// after a Latin word set close in it ("访客Wi-Fi：HomeNet"). In a line of Han characters without kana or
// Hangul, such a mark read in its ASCII form right after a Han character, or before one (spaces aside),
// inside full-width brackets, or after a Latin word set close after a Han character (but for the colon
// of an address or a path: "https://", "C:\"), is written full-width without spaces beside it; one
// between two digits ("06:42") is left as read. A degree sign after anything but
// a digit (spaces aside) is the full stop's small circle ("晨雨°", "2.5% °"), and written as one.
void writeChineseMarksFullWidth(LineReading& reading);

// Japanese text writes the colon, semicolon, question and exclamation mark after a Latin word set close
// in it full-width too ("ゲスト用Wi-Fi：HomeNet"; its comma is "、"). In a line with kana, such a mark read
// in its ASCII form after a Latin word set close after a kana or Han character is written full-width
// without spaces beside it, as in Chinese lines.
void writeJapaneseMarksAfterLatinWordsFullWidth(LineReading& reading);

// Chinese and Japanese text sets its ellipsis ("……") close after the text, its glyph holding its own
// blank; the recognisers part it from the text before it as a word of its own ("输入消息 ……"). A space
// between a Han character or kana and an ellipsis after it is dropped.
void closeEllipsesUpToCjkText(LineReading& reading);

// Japanese text sets a number close up to the kana or kanji after it ("5,000ドル", "28日") and to the
// particle before it ("昨日より12%"), but for a number written in groups (a telephone number:
// "または 0800 123 456 まで"); the recognisers take the change of script for a word space. In a line with
// kana, the spaces between a number and a kana or Han character after it are dropped, unless a group of
// digits and a space come before the number; and so are those between a hiragana character and a number
// after it, unless a space and a group of digits follow the number (a name or a quantity may stand
// apart from its number: "数量 1", "タンブラー 500ml").
void closeNumbersUpToJapaneseText(LineReading& reading);

// The recognisers read "..." set on the baseline after Korean or Latin text as a full stop and an
// ellipsis (".…"); those are written as the three dots they are. After a Han character or kana, whose
// text sets its ellipsis mid-height, they are left as read. The ellipsis's box holds the two dots it
// becomes.
void writeThreeDotsReadAsADotAndAnEllipsis(LineReading& reading);

// Each takes character boxes along with their characters.

} // namespace norvale
