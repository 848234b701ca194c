// What a PROPFIND or LOCK request body says. The body streams through libxml2's SAX parser
// and only what the reply needs is kept: no tree is built (building one costs the parser far
// more than reading, up to minutes for a megabyte of nested namespaces), and the parser is
// given nothing the body did not spell out: no document type, no entities but the five
// predefined ones and character references, no default attributes, no external file.
//
// A body is refused (the request answered 400) when it holds what no WebDAV body needs and
// what makes a parser work hard: a document type (and with it any entity or attribute
// declaration), tags of many attributes, nesting deeper than kMaximumDAVBodyDepth, or more
// than kMaximumDAVBodyNamespaces namespace declarations in scope at once (the parser looks a
// prefix up among all of them). Reading stops at the first error; what came before it is
// what the body says.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace zr {

using platform::Data;

/// What reading a body came to: what it says (`value`), or why it is refused (`refusal`), or
/// neither when it does not parse or is another document (answered as if no body had come).
template <class T>
struct DAVBodyReading {
    std::optional<T> value;
    std::optional<std::string> refusal;
};

inline constexpr std::size_t kMaximumDAVBodyBytes = 1u << 20;
/// A propfind names its properties three levels down, a lock's owner may hold a little XML.
inline constexpr std::size_t kMaximumDAVBodyDepth = 32;
inline constexpr int kMaximumDAVBodyNamespaces = 64;

/// The properties named in a PROPFIND body (bit set) when the body is a propfind/prop
/// document. An empty set means all four.
enum DAVProperty : unsigned { kDAVResourceType = 1, kDAVCreationDate = 2, kDAVLastModified = 4, kDAVContentLength = 8 };
DAVBodyReading<unsigned> parseDAVPropfindBody(const Data& body);

/// The scope, type and owner of a LOCK body.
struct DAVLockInfo {
    std::string scope, type, owner;
};
DAVBodyReading<DAVLockInfo> parseDAVLockBody(const Data& body);

}  // namespace zr
