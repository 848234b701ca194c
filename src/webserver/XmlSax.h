// One run of libxml2's SAX parser over a document in memory, for the readers of WebDAV request
// bodies, which keep only what they need of a body rather than build a tree. libxml2 is made
// ready once per process, and what it would print of its own (encoding errors) goes nowhere:
// the reader's refusal says what is wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <libxml/parser.h>

namespace zr {

/// A handler for a reader of elements and their text: `characters` also takes CDATA; a
/// document type is reported to `documentType`, errors to `error`.
xmlSAXHandler xmlElementHandler(startElementNsSAX2Func start, endElementNsSAX2Func end, charactersSAXFunc characters,
                                internalSubsetSAXFunc documentType, xmlStructuredErrorFunc error);

/// Parses `bytes` with `sax`, whose callbacks get `context`, under `options` (as for
/// xmlCtxtUseOptions). `ctxt` holds the parser's context while it runs (a callback stops the
/// parser through it) and is null again afterwards. Whether the document was well formed as
/// far as it was read; nullopt when no parser could be made.
std::optional<bool> parseXmlWithSax(std::span<const std::uint8_t> bytes, const xmlSAXHandler& sax, void* context,
                                    int options, xmlParserCtxtPtr& ctxt);

}  // namespace zr
