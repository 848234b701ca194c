// The cloud client's own small JSON codec. It is deliberately separate from
// the application's main JSON codec: the cloud service's replies are read
// with this one alone, it reports its failures with its own numbered codes,
// and it produces plain property-list values (platform::Value).
//
// Everything it reads is untrusted: invalid UTF-8, unescaped control
// characters, broken escapes and over-deep nesting fail with an error in the
// trace; nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/Value.h"

namespace zr {

/// Error domain of the codec's errors.
inline constexpr const char* kPlainJsonErrorDomain = "PlainJsonErrorDomain";

/// The codec's error codes.
enum PlainJsonErrorCode : long {
    kPlainJsonErrorUnsupported = 1,      // unsupported value when writing
    kPlainJsonErrorNumber = 2,           // malformed number
    kPlainJsonErrorParse = 3,            // parse error
    kPlainJsonErrorFragment = 4,         // fragment where an object or array is required
    kPlainJsonErrorControlCharacter = 5, // unescaped control character in a string
    kPlainJsonErrorUnicode = 6,          // broken \u escape
    kPlainJsonErrorDepth = 7,            // nesting deeper than maxDepth
    kPlainJsonErrorEscape = 8,           // illegal escape
    kPlainJsonErrorTrailingComma = 9,
    kPlainJsonErrorGarbage = 10,         // text after the value
    kPlainJsonErrorEndOfInput = 11,      // end of input inside a value
    kPlainJsonErrorNoInput = 12,
};

/// What parser and writer share: the error trace and the depth limit.
class PlainJsonBase {
public:
    /// The default nesting limit.
    static constexpr unsigned kDefaultMaxDepth = 512;
    /// With maxDepth 0 ("no limit") nesting still stops here, because every
    /// level costs stack both while parsing and when the result is destroyed.
    static constexpr unsigned kAbsoluteMaxDepth = 2000;

    virtual ~PlainJsonBase() = default;

    /// The errors of the last top-level call, oldest first.
    const std::vector<platform::Error>& errorTrace() const { return errorTrace_; }
    /// Appends an error; its user info holds the description and, when the
    /// trace already held one, the previous last error's description as the
    /// underlying error.
    void addErrorWithCodeDescription(long code, std::string description);
    void clearErrorTrace() { errorTrace_.clear(); }

    unsigned maxDepth() const { return maxDepth_; }
    /// 0 means no configured limit.
    void setMaxDepth(unsigned maxDepth) { maxDepth_ = maxDepth; }

protected:
    /// Enters one nesting level; false (with code 7 in the trace) when too deep.
    bool enterLevel();
    void leaveLevel() { --depth_; }

    std::vector<platform::Error> errorTrace_;
    unsigned depth_ = 0;
    unsigned maxDepth_ = kDefaultMaxDepth;
};

/// Text to values. Objects become dictionaries, arrays arrays, strings
/// strings, true/false booleans, null the null value. A number whose text is
/// an integer that fits 64 bits (signed or unsigned) becomes an exact integer;
/// any other number a decimal number that keeps its exact text.
class PlainJsonParser : public PlainJsonBase {
public:
    /// A dictionary or array; nullopt with errors in the trace otherwise.
    /// nullopt input stands for a missing text (code 12).
    std::optional<platform::Value> objectWithString(std::optional<std::string_view> text);
    /// Any JSON value; nullopt with errors in the trace on failure.
    std::optional<platform::Value> fragmentWithString(std::optional<std::string_view> text);

private:
    int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : 0; }
    bool atEnd() const { return pos_ >= text_.size(); }
    void skipWhitespace();
    bool scanValue(platform::Value& out);
    bool scanRestOfArray(platform::Value& out);
    bool scanRestOfObject(platform::Value& out);
    bool scanRestOfString(std::string& out);
    bool scanUnicodeChar(std::string& out);
    bool scanHexQuad(unsigned& out);
    bool scanNumber(platform::Value& out);
    bool scanLiteral(std::string_view rest, const char* message);

    std::string_view text_;
    std::size_t pos_ = 0;
};

/// An object that is not a value itself but stands for one when written (`proxyForJson`).
class PlainJsonProxy {
public:
    virtual ~PlainJsonProxy() = default;
    virtual platform::Value proxyForJson() const = 0;
};

/// Values to text.
class PlainJsonWriter : public PlainJsonBase {
public:
    /// An object written as its proxy (which must then be a dictionary or array).
    std::optional<std::string> stringWithObject(const PlainJsonProxy& object) {
        return stringWithObject(object.proxyForJson());
    }
    /// Any object written as its proxy value.
    std::optional<std::string> stringWithFragment(const PlainJsonProxy& object) {
        return stringWithFragment(object.proxyForJson());
    }
    /// A dictionary or array as JSON text; anything else fails with code 4.
    std::optional<std::string> stringWithObject(const platform::Value& value);
    /// Any supported value as JSON text.
    std::optional<std::string> stringWithFragment(const platform::Value& value);

    bool sortKeys() const { return sortKeys_; }
    void setSortKeys(bool v) { sortKeys_ = v; }
    bool humanReadable() const { return humanReadable_; }
    void setHumanReadable(bool v) { humanReadable_ = v; }

private:
    bool appendValue(const platform::Value& value, std::string& out);
    bool appendArray(const platform::Array& array, std::string& out);
    bool appendDictionary(const platform::Dictionary& dict, std::string& out);
    bool appendString(std::string_view s, std::string& out);
    void appendIndent(std::string& out) const;

    bool sortKeys_ = false;
    bool humanReadable_ = false;
};

/// Facade over one parser and one writer. On failure its own error trace
/// becomes a copy of the inner one, and the optional error out-argument
/// receives the last error.
class PlainJSON : public PlainJsonBase {
public:
    std::optional<std::string> stringWithObject(const platform::Value& value);
    std::optional<std::string> stringWithObjectError(const platform::Value& value, platform::Error* error);
    std::optional<std::string> stringWithFragmentError(const platform::Value& value, platform::Error* error);
    std::optional<std::string> stringWithObjectAllowScalarError(const platform::Value& value, bool allowScalar,
                                                                platform::Error* error);
    std::optional<platform::Value> objectWithString(std::optional<std::string_view> text);
    std::optional<platform::Value> objectWithStringError(std::optional<std::string_view> text, platform::Error* error);
    std::optional<platform::Value> fragmentWithStringError(std::optional<std::string_view> text,
                                                           platform::Error* error);
    std::optional<platform::Value> objectWithStringAllowScalarError(std::optional<std::string_view> text,
                                                                    bool allowScalar, platform::Error* error);

    /// The parser's limit; setting it sets parser and writer.
    unsigned maxDepth() const { return jsonParser_.maxDepth(); }
    void setMaxDepth(unsigned maxDepth);
    bool humanReadable() const { return jsonWriter_.humanReadable(); }
    void setHumanReadable(bool v) { jsonWriter_.setHumanReadable(v); }
    bool sortKeys() const { return jsonWriter_.sortKeys(); }
    void setSortKeys(bool v) { jsonWriter_.setSortKeys(v); }

private:
    template <class T>
    std::optional<T> finish(std::optional<T> result, const PlainJsonBase& inner, platform::Error* error);

    PlainJsonParser jsonParser_;
    PlainJsonWriter jsonWriter_;
};

// The string and object conveniences: a fresh parser or writer per call, so
// they may run on any thread. On failure each logs the error trace and
// returns nullopt.

/// A dictionary or array parsed from `text`.
std::optional<platform::Value> JSONValue(std::string_view text);
/// Any JSON value parsed from `text`.
std::optional<platform::Value> JSONFragmentValue(std::string_view text);
/// A dictionary or array as JSON text.
std::optional<std::string> JSONRepresentation(const platform::Value& value);
/// Any supported value as JSON text.
std::optional<std::string> JSONFragment(const platform::Value& value);

/// The error trace as one line, for logs.
std::string describeErrorTrace(const std::vector<platform::Error>& trace);

}  // namespace zr
