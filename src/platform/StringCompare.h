// Comparing user-visible text: case-insensitive ordering of names (the
// stand-in for NSString's localizedCaseInsensitiveCompare:) and searching
// that ignores case and accents (rangeOfString: with the case- and
// diacritic-insensitive options).
#pragma once

#include <string_view>

namespace zr::platform {

/// Compares two UTF-8 strings by their case-folded code points (Unicode
/// simple case mapping to lower case), so "A" < "b" < "C". Returns <0, 0 or >0.
/// Invalid UTF-8 bytes compare by their byte value.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

/// Whether `needle` occurs in `text` when case and diacritics are ignored
/// ("cafe" finds "CAFÉ", "resume" finds "Résumé", "STRASSE" finds "Straße":
/// ß folds to "ss"; "Ø" is a letter of its own, not an accented "O"). Text is
/// compared by full Unicode case folding after canonical decomposition with
/// the combining marks removed.
/// An empty needle is found nowhere, as on the platform. Invalid UTF-8 is
/// read with replacement characters. Any thread.
bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view needle);

}  // namespace zr::platform
