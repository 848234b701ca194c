/*
 * Runs libxml2's push parser once over a whole buffer: xmlElementHandler builds the callback
 * table, and parseXmlWithSax feeds the bytes through it and reports whether they were well formed.
 */
#include "webserver/XmlSax.h"

#include <mutex>

#include <libxml/globals.h>

namespace zr {

namespace {

// Passed instead of null, which would bring back libxml2's default handler that prints to stderr.
void silently(void*, const char*, ...) {}

}  // namespace

xmlSAXHandler xmlElementHandler(startElementNsSAX2Func start, endElementNsSAX2Func end, charactersSAXFunc characters,
                                internalSubsetSAXFunc documentType, xmlStructuredErrorFunc error) {
    xmlSAXHandler sax{};
    // Without this mark libxml2 ignores the namespace-aware element callbacks and serror.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = start;
    sax.endElementNs = end;
    sax.characters = characters;
    sax.cdataBlock = characters;
    sax.internalSubset = documentType;
    sax.serror = error;
    return sax;
}

std::optional<bool> parseXmlWithSax(std::span<const std::uint8_t> bytes, const xmlSAXHandler& sax, void* context,
                                    int options, xmlParserCtxtPtr& ctxt) {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // The handler is the thread's own; whoever else parses on this thread gets theirs back.
    struct QuietErrors {
        // Initialised before the constructor body runs, so this still reads the old handler.
        xmlGenericErrorFunc savedFunction = xmlGenericError;
        void* savedContext = xmlGenericErrorContext;
        QuietErrors() { xmlSetGenericErrorFunc(nullptr, silently); }
        ~QuietErrors() { xmlSetGenericErrorFunc(savedContext, savedFunction); }
    } quiet;
    xmlSAXHandler handler = sax;
    // Created without any bytes, so ctxt is set before the first callback can need it.
    ctxt = xmlCreatePushParserCtxt(&handler, context, nullptr, 0, nullptr);
    if (!ctxt) return std::nullopt;
    xmlCtxtUseOptions(ctxt, options);
    // The last argument ends the input, so an unfinished document counts as not well formed.
    xmlParseChunk(ctxt, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 1);
    const bool wellFormed = ctxt->wellFormed != 0;
    xmlFreeParserCtxt(ctxt);
    ctxt = nullptr;
    return wellFormed;
}

}  // namespace zr
