// Latin letters, digits and signs inside a Japanese, Korean or Chinese line: Tesseract's models for
// those scripts read them poorly ("会議メモbt" for "会議メモ.txt", "2096" for "20%", "『1" for "F1"),
// the PP-OCR model well.
#pragma once

#include "common/Geometry.h"
#include "platform/textlines/TextLineRecognizer.h"
#include "platform/textrecognition/TextLineRecognition.h"

namespace norvale {

// `other`, another model's reading of the line that `model` was read from, with each run of ASCII
// characters that the model read surely (two or more; its spaces in them, then each word of it alone)
// put in for the characters of `other` over the same columns, where those are ASCII too and there are
// some; the word breaks of `other` among them stay, and a run that matches them leaves them settled.
// Where kana or Han characters were read over the run, or Hangul beside ASCII, the run is left as
// `other` reads it; but Hangul and signs, with or without ASCII among them, over a word of three
// characters or more, two of them letters, are Latin letters the Korean model read as its own ("PDF" as
// "『매", "Firefox" as "『1『하0/") and make way for it.
// An ASCII character of `other` whose box reaches from inside the run more than two of its pitches
// out is taken for one inside it; a letter or digit at an end of the run that stands inside the box
// of a syllable of `other` beside it is the model's reading of that syllable ("0" for "에") and
// stays out, unless `other` read it there too and not the run's character beside it. ASCII
// characters of `other` just past either end of the run that only repeat the run's own end (a
// character whose box the other model drew wider than its glyph, or one glyph read as two; a
// full-width mark repeats its ASCII form) go with the characters it replaces, unless the
// model read a character like them there itself; a sign at an end that the model read less surely
// beside the run stays. A letter or digit the model read surely alone between characters of other
// scripts ("C槽") goes in for a sign that `other` holds alone between its readings of those
// characters ("（槽"), or where it holds nothing between them ("最低度"); so does a CJK bracket the
// model read surely ("「" where `other` read "["). A comma or full stop between two sure digits of
// one number is part of their run, and so is a full stop between two sure letters or digits of one
// word ("kestrelrail.com"); ink the model left unread ends a run. In a Korean line, the model's word
// space before a run goes in where `other` has none ("주문 FD-20261218-0042"). `ink` is the box the model
// read, whose top and bottom its characters' boxes take. Where the model's characters went in, the
// reading is as sure as `other` was of its Han characters, kana and Hangul, if that is surer than
// `other` as a whole.
LineReading withTheModelsLatin(const LineReading& other, const RecognizedTextLine& model, const Rect& ink);

} // namespace norvale
