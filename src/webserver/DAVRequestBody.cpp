#include "webserver/DAVRequestBody.h"

#include <string_view>
#include <vector>

#include <libxml/parser.h>

#include "platform/Utf8.h"
#include "platform/XmlMarkup.h"
#include "webserver/XmlSax.h"
#include "webserver/HTTPLogging.h"

namespace zr {

namespace {

// Nothing beyond the body itself: no entity substitution (XML_PARSE_NOENT), no document type
// loaded (XML_PARSE_DTDLOAD), no default attributes (XML_PARSE_DTDATTR), no network.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Unknown properties are logged by name up to this many a body, then counted.
constexpr int kLoggedUnknownProperties = 8;

/// Follows the elements of one body as the parser reports them. Subclasses see each element
/// with its depth (the root is 1) and the text inside the element they asked for.
class BodyReader {
public:
    virtual ~BodyReader() = default;

    /// Reads `body`; false when it was refused (refusal() says why).
    bool read(const Data& body);
    const std::optional<std::string>& refusal() const { return refusal_; }

protected:
    virtual void element(std::size_t depth, std::string_view name) = 0;
    virtual void ended(std::size_t depth) = 0;
    virtual void text(std::string_view) {}

private:
    static BodyReader& of(void* ctx) { return *static_cast<BodyReader*>(ctx); }
    static void onStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int namespaces,
                        const xmlChar**, int, int, const xmlChar**);
    static void onEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*);
    static void onCharacters(void* ctx, const xmlChar* ch, int len);
    static void onDocumentType(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*);
    static void onError(void* ctx, xmlErrorPtr error);

    void refuse(std::string why) {
        if (!refusal_) refusal_ = std::move(why);
        stop();
    }
    void stop() {
        stopped_ = true;
        xmlStopParser(ctxt_);
    }

    xmlParserCtxtPtr ctxt_ = nullptr;
    std::optional<std::string> refusal_;
    bool stopped_ = false;
    // The namespace declarations of each open element, and their sum.
    std::vector<int> namespaces_;
    int namespacesInScope_ = 0;
};

void BodyReader::onStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int namespaces,
                         const xmlChar**, int, int, const xmlChar**) {
    BodyReader& r = of(ctx);
    if (r.stopped_) return;
    r.namespaces_.push_back(namespaces);
    r.namespacesInScope_ += namespaces;
    if (r.namespaces_.size() > kMaximumDAVBodyDepth) return r.refuse("nesting too deep");
    if (r.namespacesInScope_ > kMaximumDAVBodyNamespaces) return r.refuse("too many namespace declarations");
    r.element(r.namespaces_.size(), reinterpret_cast<const char*>(localname));
}

void BodyReader::onEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    BodyReader& r = of(ctx);
    if (r.stopped_ || r.namespaces_.empty()) return;
    r.ended(r.namespaces_.size());
    r.namespacesInScope_ -= r.namespaces_.back();
    r.namespaces_.pop_back();
}

void BodyReader::onCharacters(void* ctx, const xmlChar* ch, int len) {
    BodyReader& r = of(ctx);
    if (!r.stopped_) r.text(std::string_view(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len)));
}

void BodyReader::onDocumentType(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    // Reported once the name and external identifiers are read, before any declaration in
    // brackets is: the parser stops before it has seen one.
    of(ctx).refuse("a document type");
}

void BodyReader::onError(void* ctx, xmlErrorPtr error) {
    if (error && error->level >= XML_ERR_ERROR) of(ctx).stop();
}

bool BodyReader::read(const Data& body) {
    if (body.size() > kMaximumDAVBodyBytes) {
        refuse("longer than 1 MiB");
        return false;
    }
    // A request names a few properties in a few namespaces; a tag of thousands of attributes
    // would have the parser compare them pairwise.
    if (auto problem =
            platform::xmlDocumentProblem(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
                                       {.maximumAttributes = 32, .namespaceDeclarations = true})) {
        refusal_ = *problem;
        return false;
    }
    const xmlSAXHandler sax = xmlElementHandler(onStart, onEnd, onCharacters, onDocumentType, onError);
    if (!parseXmlWithSax(body, sax, this, kParseOptions, ctxt_)) refusal_ = "out of memory";
    return !refusal_;
}

// <propfind><prop><NAME/>...</prop></propfind>: the children of the root's first "prop".
class PropfindReader : public BodyReader {
public:
    bool isPropfind = false;
    bool sawProp = false;
    unsigned bits = 0;
    int unknown = 0;

protected:
    void element(std::size_t depth, std::string_view name) override {
        if (depth == 1) {
            isPropfind = name == "propfind";
        } else if (depth == 2 && isPropfind && !sawProp && name == "prop") {
            sawProp = inProp_ = true;
        } else if (depth == 3 && inProp_) {
            if (name == "resourcetype")
                bits |= kDAVResourceType;
            else if (name == "creationdate")
                bits |= kDAVCreationDate;
            else if (name == "getlastmodified")
                bits |= kDAVLastModified;
            else if (name == "getcontentlength")
                bits |= kDAVContentLength;
            else if (++unknown <= kLoggedUnknownProperties)
                HTTP_LOG_WARN("Unknown DAV property requested \"%s\"", platform::quotedExcerpt(name, 160).c_str());
        }
    }
    void ended(std::size_t depth) override {
        if (depth == 2) inProp_ = false;
    }

private:
    bool inProp_ = false;
};

// <lockinfo><lockscope><SCOPE/></lockscope><locktype><TYPE/></locktype>
// <owner><href>OWNER</href></owner></lockinfo>: the first of each under the root.
class LockReader : public BodyReader {
public:
    bool isLockinfo = false;
    DAVLockInfo info;

protected:
    void element(std::size_t depth, std::string_view name) override {
        if (depth == 1) {
            isLockinfo = name == "lockinfo";
            return;
        }
        if (!isLockinfo) return;
        if (depth == 2) {
            section_ = None;
            if (name == "lockscope" && !sawScope_) section_ = Scope, sawScope_ = true;
            if (name == "locktype" && !sawType_) section_ = Type, sawType_ = true;
            if (name == "owner" && !sawOwner_) section_ = Owner, sawOwner_ = true;
        } else if (depth == 3) {
            if (section_ == Scope && info.scope.empty()) info.scope = name;
            if (section_ == Type && info.type.empty()) info.type = name;
            if (section_ == Owner && name == "href" && !sawHref_) inHref_ = sawHref_ = true;
        }
    }
    void ended(std::size_t depth) override {
        if (depth == 2) section_ = None;
        if (depth == 3) inHref_ = false;
    }
    void text(std::string_view text) override {
        if (inHref_) info.owner += text;
    }

private:
    enum Section { None, Scope, Type, Owner } section_ = None;
    bool sawScope_ = false, sawType_ = false, sawOwner_ = false, sawHref_ = false, inHref_ = false;
};

}  // namespace

DAVBodyReading<unsigned> parseDAVPropfindBody(const Data& body) {
    PropfindReader reader;
    if (!reader.read(body)) return {std::nullopt, reader.refusal()};
    if (reader.unknown > kLoggedUnknownProperties) HTTP_LOG_WARN("%d unknown DAV properties requested", reader.unknown);
    if (!reader.isPropfind || !reader.sawProp) return {};
    return {reader.bits, std::nullopt};
}

DAVBodyReading<DAVLockInfo> parseDAVLockBody(const Data& body) {
    LockReader reader;
    if (!reader.read(body)) return {std::nullopt, reader.refusal()};
    if (!reader.isLockinfo) return {};
    return {std::move(reader.info), std::nullopt};
}

}  // namespace zr
