// Property lists: the stand-in for NSPropertyListSerialization and the
// plist read/write conveniences of NSDictionary / NSArray.
//
// Reads XML and binary property lists (the format is detected) with readers of our own,
// writes XML (or binary on request) with libplist. The XML reader takes what earlier versions
// wrote and other programs write beside what an XML parser takes (control characters and
// carriage returns in strings kept as they stand, empty numbers, Base64 without padding, dates
// in looser forms, a document in a single-byte encoding such as ISO-8859-1 decoded). Strings
// are UTF-8 throughout: a byte that is no part of UTF-8, read or about to be written, becomes
// U+FFFD, never dropped and never written as it stands;
// a carriage return is written as a character reference, and a file whose strings hold a
// character XML cannot carry at all is written binary. Every Value type except null has a plist form:
// boolean, integer (64-bit signed), real, string, data, date, array,
// dictionary. Dictionaries are written with their keys in byte order, so the
// same content always gives the same bytes.
//
// Limits of the format worth knowing: XML dates carry whole seconds (the
// fraction is dropped, as the platform does); dates must lie within about
// 68 years of 2001 (1933-2069); strings cannot contain NUL.
//
// Reading is linear in what the document expands to and never recurses; the bounds below
// bound its time and memory. Corrupt, truncated, too deeply nested or too large input, a
// binary string holding a NUL character, or an XML document that declares its own document
// type inline gives an error in the NSCocoaErrorDomain with kPropertyListReadCorruptError;
// nothing crashes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Value.h"

namespace zr::platform {

inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
/// The data is not a property list, or is damaged (NSPropertyListReadCorruptError).
inline constexpr long kPropertyListReadCorruptError = 3840;
/// The value cannot be written as a property list (NSPropertyListWriteInvalidError).
inline constexpr long kPropertyListWriteInvalidError = 3851;

enum class PropertyListFormat { XML, Binary };

/// Arrays and dictionaries nested deeper than this are refused as corrupt (the top
/// collection is level 0).
inline constexpr int kPropertyListMaxDepth = 512;
/// A property list larger than this is refused unread (the app's own lists are far smaller).
inline constexpr std::size_t kPropertyListMaxBytes = 32u << 20;
/// A property list holding more values than this is refused. A binary list counts a value,
/// and the bytes of a string or data, each time it is referred to, as each reference is
/// built as a value of its own; strings and data may not expand past kPropertyListMaxBytes.
inline constexpr std::uint64_t kPropertyListMaxValues = 1u << 18;

/// Why the readers would refuse the file writePropertyListFile makes of `value` (past
/// kPropertyListMaxValues, kPropertyListMaxBytes of strings, keys and data, kPropertyListMaxDepth,
/// or a file of more than kPropertyListMaxBytes), in words ("262147 values, past the 262144 a
/// file may hold"); nothing when they would read it. Counted as the readers count, in the format
/// the file would be written in: the one check every writer of files makes before it writes.
std::optional<std::string> propertyListPastReadBounds(const Value& value);

/// Parses an XML or binary property list. Collections in the result are the
/// mutable default implementations.
Result<Value> propertyListFromData(std::span<const std::uint8_t> bytes);

/// Serialises `value`; a null anywhere inside, a string with NUL, a date out
/// of range or two keys of a dictionary that differ only in bytes that are no
/// UTF-8 (which would be one key once written) gives kPropertyListWriteInvalidError.
Result<Data> dataFromPropertyList(const Value& value, PropertyListFormat format = PropertyListFormat::XML);

/// Reads a property-list file (file errors are POSIX-domain errors).
Result<Value> readPropertyListFile(const std::filesystem::path& path);

/// Writes `value` as an XML property list (binary when a string or key holds a control
/// character other than tab, line feed and carriage return, U+FFFE or U+FFFF) with
/// writeFileAtomically(): whole, atomic, and only when the bytes differ from the file's. A value
/// the readers would refuse once written (propertyListPastReadBounds) is not written:
/// kPropertyListWriteInvalidError, saying which bound, and the file stays as it was.
Result<WriteOutcome> writePropertyListFile(const Value& value, const std::filesystem::path& path,
                                           mode_t mode = 0644);

}  // namespace zr::platform
