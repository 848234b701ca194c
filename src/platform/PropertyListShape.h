// The shape of a property list, checked before it is parsed.
//
// The parser underneath builds and frees its tree recursively, so a document nested a few
// hundred thousand levels deep (a few megabytes of "<array>" or of one-byte binary arrays)
// overflows the stack before any check on the built tree could run; a binary list whose
// objects share each other is expanded into a tree exponentially larger than the file. These
// walks look at the bytes only, without recursion and in memory bounded by the limits, and
// say what is wrong with a document that goes beyond them. propertyListFromData() runs them on
// every document, with the size and value bounds below and its nesting bound. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zr::platform {

/// A property list larger than this is refused unread (the app's own lists are far smaller).
inline constexpr std::size_t kPropertyListMaxBytes = 32u << 20;
/// A property list holding more values than this is refused (a binary list counts a value each
/// time it is referred to, as the parser copies shared objects).
inline constexpr std::uint64_t kPropertyListMaxValues = 1u << 18;

/// Limits a document must keep to before it is parsed.
struct PropertyListShapeLimits {
    /// Elements (XML) or collections (binary) open at once.
    std::size_t maximumNesting = 0;
    /// Values in the parsed tree: elements in XML, references followed in a binary list
    /// (an object referred to twice counts twice, as the parser copies it).
    std::uint64_t maximumValues = 0;
};

/// Walks the tags of an XML document: comments, CDATA sections, processing instructions and
/// declarations are skipped; every end tag must close the element open. Returns why the
/// document is refused, or nothing when it keeps to the limits (it may still be damaged in
/// ways the parser refuses).
std::optional<std::string> xmlPropertyListShapeProblem(std::span<const std::uint8_t> bytes,
                                                       const PropertyListShapeLimits& limits);

/// Walks a binary property list ("bplist00") from its top object through its offset table.
/// A reference to an object that is still open (a cycle) is refused; damage the walk does not
/// need to understand is left to the parser.
std::optional<std::string> binaryPropertyListShapeProblem(std::span<const std::uint8_t> bytes,
                                                          const PropertyListShapeLimits& limits);

}  // namespace zr::platform
