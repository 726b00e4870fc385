// Lines of a Korean or Japanese page that the PP-OCR model read in Han characters of its own: it knows
// no Hangul and few Japanese forms, and reads such glyphs as Han characters it knows, surely ("23,900원"
// as "23,900是", a lone "홈" as "喜", "18,900円" as "18,900自", "お急ぎ便" as "扩急志便"). Such a
// line is read again with its page's model.
#pragma once

#include "platform/textrecognition/TextLineRecognition.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

enum class PageScript {
    other,
    korean,   // two lines or more of two Hangul syllables or more each
    japanese, // two lines or more of two kana or more each
};

// The script a page whose lines read as `readings` is written in; `other` when it is neither, or
// both.
PageScript pageScriptOf(const std::vector<const LineReading*>& readings);

// The Tesseract models that read a page's script ("kor", "jpn"); empty for `other`.
const char* tesseractModelsFor(PageScript script);

// Whether a line of a page in `script` may hold its script's glyphs read as Han characters: a
// reading with Han characters and neither kana nor Hangul; on a Korean page one or two of them, or a
// whole line of them (a few more are Chinese or Japanese text, which a Korean page may quote, unless
// Latin letters or digits stand among them), kana among them or not (the model takes a syllable for
// one now and then).
bool mayBeReadAsHan(const LineReading& reading, PageScript script);

// Whether `again`, the page model's reading of the line that `model` was read from, replaces it: it
// reads what the model read outside the CJK letters and holds letters of the page's script (Hangul;
// kana, or other Han characters beside Latin letters or digits, such as the yen sign "円"), and it is
// fairly sure of itself; or, where the model read Latin letters or digits beside the Han characters
// (the digits of an amount), at least half sure. On a Japanese page, ASCII signs the model read
// where the page's model reads kana ("開 <" for "開く") need not agree, where that is fairly sure. On
// a Korean page, a reading of more than two Han characters is replaced only as a whole line of
// Hangul: by a reading without Han characters, fairly sure (where kana stand among the Han
// characters, the Japanese model's reading of a Korean line, as sure as a confirmable reading) or at
// least as sure as the model's, that holds at least three syllables for every four of them, whatever it
// reads beside them (the model misreads the Latin and digits of such a line too); and with fewer Han
// characters, where the two differ outside them, by a fairly sure reading without Han characters that
// holds at least three syllables more than the model read Han characters (the model reads syllables
// as Latin letters and digits too: "7H" for "개").
bool replacesTheModelsHan(const LineReading& model, const LineReading& again, PageScript script);

// `model` with each Han character that `again`, the Japanese model's reading of the same line, reads
// as another Han character that the model cannot write (`modelWrites`) written in that form: the
// Japanese forms of characters, which the model reads as others it knows ("搭秉" for "搭乗"). They
// stand however unsure Tesseract was of the rest ("挫乗"): the model could not read them. Nullopt where
// the two readings differ in length, or there is no such character.
std::optional<LineReading> withFormsTheModelCannotWrite(const LineReading& model, const LineReading& again,
                                                        const std::function<bool(const std::string&)>& modelWrites);

} // namespace norvale
