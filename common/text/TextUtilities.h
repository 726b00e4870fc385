// Unicode text helpers over ICU for UTF-8 std::string: trimming, grapheme clusters, scalars, case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

// Unicode white space and line breaks (u_isUWhiteSpace: includes U+3000, NBSP and NEL; not U+200B/U+FEFF).
bool isWhitespaceOrNewline(char32_t scalar);

// Trims white space and line breaks at both ends.
std::string trimWhitespace(std::string_view text);

// The trimmed text, or nullopt when nothing is left. Absent input stays absent.
std::optional<std::string> trimmedNonEmpty(std::string_view text);
std::optional<std::string> trimmedNonEmpty(const std::optional<std::string>& text);
inline std::optional<std::string> trimmedNonEmpty(const std::string& text) { return trimmedNonEmpty(std::string_view(text)); }
inline std::optional<std::string> trimmedNonEmpty(const char* text) { return trimmedNonEmpty(std::string_view(text)); }

// Trims only spaces and tabs at both ends.
std::string trimSpacesAndTabs(std::string_view text);

// Trims every scalar listed in `characters` from both ends.
std::string trimCharacters(std::string_view text, std::u32string_view characters);

// True for the line-break characters: LF, VT, FF, CR, NEL, U+2028 and U+2029.
bool isLineBreak(char32_t scalar);

// Splits at every line-break character and drops the empty pieces (so CR LF counts once).
std::vector<std::string> nonEmptyLines(std::string_view text);

// The text with every occurrence of `target` (not empty) replaced, scanning left to right.
std::string replacingOccurrences(std::string_view text, std::string_view target, std::string_view replacement);

// Reads ASCII decimal digits with an optional leading "+" or "-" (nothing else, not even spaces);
// nullopt when the text is not such a number or does not fit a signed 64-bit integer.
std::optional<std::int64_t> decimalInteger(std::string_view text);

// Decodes UTF-8 into Unicode scalars; each invalid byte becomes U+FFFD.
std::vector<char32_t> unicodeScalars(std::string_view text);

// Encodes one scalar as UTF-8 and appends it.
void appendUTF8(std::string& out, char32_t scalar);

bool isValidUTF8(std::string_view text);

// Number of user-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);

// The first `count` user-perceived characters (the whole text when it has fewer).
std::string graphemePrefix(std::string_view text, std::size_t count);

// Byte offsets of every grapheme cluster boundary, 0 and text.size() included.
std::vector<std::size_t> graphemeBoundaries(std::string_view text);

// Number of UTF-16 code units the text needs (what the platform's string lengths count).
std::size_t utf16Length(std::string_view text);

// The byte offset of a valid UTF-8 text after its first `units` UTF-16 code units; nothing when
// that offset falls inside a surrogate pair or past the end.
std::optional<std::size_t> byteOffsetOfUTF16Offset(std::string_view text, std::size_t units);

// Full Unicode lower-casing and upper-casing (root locale).
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// True when both texts are canonically equivalent (equal after canonical decomposition), the
// platform's string equality: "é" precomposed equals "e" followed by a combining acute accent.
bool canonicallyEquivalent(std::string_view first, std::string_view second);

// The text in canonically composed form (NFC). Two texts are canonically equivalent exactly when
// their composed forms are equal byte for byte; invalid UTF-8 bytes become U+FFFD.
std::string canonicallyComposed(std::string_view text);

} // namespace norvale
