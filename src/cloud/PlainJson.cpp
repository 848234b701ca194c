/*
 * Turns JSON text into Value trees with a recursive descent parser, and Value trees back into text
 * with a writer that appends to one string. A step that fails records an error in the trace kept
 * by the common base and returns false, and its callers may add their own context, so the trace
 * runs from the innermost cause to the outermost. The parser and writer entry points start with a
 * fresh trace and depth, which makes an instance reusable after a failure. PlainJSON forwards to
 * one parser and one writer and takes over the trace of a failed call. The free functions at the
 * end use a temporary parser or writer and log failures.
 */
#include "cloud/PlainJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "cloud/CloudLog.h"
#include "platform/Hex.h"
#include "platform/Utf8.h"

namespace zr {

using platform::Error;
using platform::Value;

namespace {

// Vertical tab and form feed count as well, so text with them between tokens still parses.
bool isJsonWhitespace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
// The digits are not padded: byte 0x0a gives "0xa". The buffer has room for "0x", eight digits and
// the NUL.
std::string hexByte(int c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", c);
    return buf;
}

}  // namespace

// ---- PlainJsonBase ------------------------------------------------------------

void PlainJsonBase::addErrorWithCodeDescription(long code, std::string description) {
    // Appends, so the newest error is last; finish() relies on this when it reports
    // errorTrace_.back().
    auto info = std::make_shared<platform::MapDictionary>();
    info->setObjectForKey(Value(description), platform::kLocalizedDescriptionKey);
    // The link to the previous error is its description text, not the error object. For "[tru]"
    // the array's error carries "Expected 'true'" as its underlying error.
    if (!errorTrace_.empty())
        info->setObjectForKey(Value(errorTrace_.back().localizedDescription()), platform::kUnderlyingErrorKey);
    errorTrace_.emplace_back(kPlainJsonErrorDomain, code, Value(info));
}

// Counts one more open array or object, for parser and writer alike. A maxDepth_ of 0 sets no
// limit of its own, but kAbsoluteMaxDepth still applies and bounds the recursion. With maxDepth_
// 2, "[[1]]" passes and the third "[" of "[[[1]]]" fails, as depth_ is then 3. A failure leaves
// depth_ raised; the containers call leaveLevel() on success alone, and the entry points set
// depth_ back to 0.
bool PlainJsonBase::enterLevel() {
    ++depth_;
    if ((maxDepth_ != 0 && depth_ > maxDepth_) || depth_ > kAbsoluteMaxDepth) {
        addErrorWithCodeDescription(kPlainJsonErrorDepth, "Nested too deep");
        return false;
    }
    return true;
}

// ---- PlainJsonParser ----------------------------------------------------------

std::optional<Value> PlainJsonParser::fragmentWithString(std::optional<std::string_view> text) {
    // A missing text and an empty one fail differently: the first stops here with
    // kPlainJsonErrorNoInput, the second reaches scanValue and gives kPlainJsonErrorEndOfInput.
    clearErrorTrace();
    if (!text) {
        addErrorWithCodeDescription(kPlainJsonErrorNoInput, "Input was 'nil'");
        return std::nullopt;
    }
    depth_ = 0;
    text_ = *text;
    pos_ = 0;
    Value result;
    if (!scanValue(result)) return std::nullopt;
    // One value must fill the whole text. Trailing whitespace is fine, but "1 2" stops at the "2"
    // and the value already read is dropped.
    skipWhitespace();
    if (!atEnd()) {
        addErrorWithCodeDescription(kPlainJsonErrorGarbage, "Garbage after JSON");
        return std::nullopt;
    }
    return result;
}

// The text is parsed in full before the type is checked, so "5" gives kPlainJsonErrorFragment
// while a malformed scalar such as "tru" keeps its own parse error.
std::optional<Value> PlainJsonParser::objectWithString(std::optional<std::string_view> text) {
    auto result = fragmentWithString(text);
    if (result && !result->isDictionary() && !result->isArray()) {
        addErrorWithCodeDescription(kPlainJsonErrorFragment, "Valid fragment, but not JSON");
        return std::nullopt;
    }
    return result;
}

void PlainJsonParser::skipWhitespace() {
    while (!atEnd() && isJsonWhitespace(peek())) ++pos_;
}

// Dispatches on the first character after whitespace. That character is consumed before the
// switch, so the scanRestOf methods and scanLiteral start just behind it. `out` is assigned only
// when the value is complete.
bool PlainJsonParser::scanValue(Value& out) {
    skipWhitespace();
    if (atEnd()) {
        addErrorWithCodeDescription(kPlainJsonErrorEndOfInput, "Unexpected end of string");
        return false;
    }
    const int ch = peek();
    ++pos_;
    switch (ch) {
        case '"': {
            std::string s;
            if (!scanRestOfString(s)) return false;
            out = Value(std::move(s));
            return true;
        }
        case '[': return scanRestOfArray(out);
        case '{': return scanRestOfObject(out);
        case 't':
            if (!scanLiteral("rue", "Expected 'true'")) return false;
            out = Value(true);
            return true;
        case 'f':
            if (!scanLiteral("alse", "Expected 'false'")) return false;
            out = Value(false);
            return true;
        case 'n':
            if (!scanLiteral("ull", "Expected 'null'")) return false;
            out = Value();
            return true;
        case '+':
            addErrorWithCodeDescription(kPlainJsonErrorNumber, "Leading + disallowed in number");
            return false;
        default:
            if (ch == '-' || isDigit(ch)) {
                // A minus sign or first digit belongs to the number's text, so step back and let
                // scanNumber see it.
                --pos_;
                return scanNumber(out);
            }
            addErrorWithCodeDescription(kPlainJsonErrorParse, "Unrecognised leading character");
            return false;
    }
}

// substr shortens its result near the end of the text, so "tr" compares "r" with "rue" and fails
// without reading past the end. The character after the word is not looked at here: for "truex"
// fragmentWithString finds the "x" and reports garbage.
bool PlainJsonParser::scanLiteral(std::string_view rest, const char* message) {
    if (text_.substr(pos_, rest.size()) != rest) {
        addErrorWithCodeDescription(kPlainJsonErrorParse, message);
        return false;
    }
    pos_ += rest.size();
    return true;
}

// Runs with pos_ just behind the "[". Each pass either meets the "]" or reads one value and a
// comma that may follow it. Input that ends between items leaves the loop and shares the error at
// the bottom.
bool PlainJsonParser::scanRestOfArray(Value& out) {
    if (!enterLevel()) return false;
    auto array = std::make_shared<platform::VectorArray>();
    array->items().reserve(8);
    while (!atEnd()) {
        skipWhitespace();
        if (atEnd()) break;
        if (peek() == ']') {
            ++pos_;
            leaveLevel();
            out = Value(array);
            return true;
        }
        Value v;
        if (!scanValue(v)) {
            // Adds context to the error scanValue has already recorded, so nested arrays
            // contribute one entry per level.
            addErrorWithCodeDescription(kPlainJsonErrorParse, "Expected value while parsing array");
            return false;
        }
        array->addObject(std::move(v));
        skipWhitespace();
        if (peek() == ',' && !atEnd()) {
            ++pos_;
            // Look past the comma now: at the top of the loop a "]" would simply close the array,
            // and "[1,]" would be accepted.
            skipWhitespace();
            if (peek() == ']' && !atEnd()) {
                addErrorWithCodeDescription(kPlainJsonErrorTrailingComma, "Trailing comma disallowed in array");
                return false;
            }
        }
    }
    addErrorWithCodeDescription(kPlainJsonErrorEndOfInput, "End of input while parsing array");
    return false;
}

// Same scheme as scanRestOfArray, with a key and ":" before each value. An error inside a value
// gains an entry naming its key at each enclosing object, so the trace of {"a":{"b":x}} names "b"
// first and then "a".
bool PlainJsonParser::scanRestOfObject(Value& out) {
    if (!enterLevel()) return false;
    auto dict = std::make_shared<platform::MapDictionary>();
    while (!atEnd()) {
        skipWhitespace();
        if (atEnd()) break;
        if (peek() == '}') {
            ++pos_;
            leaveLevel();
            out = Value(dict);
            return true;
        }
        std::string key;
        if (peek() != '"') {
            addErrorWithCodeDescription(kPlainJsonErrorParse, "Object key string expected");
            return false;
        }
        // Step over the opening quote, since scanRestOfString expects to start behind it.
        ++pos_;
        if (!scanRestOfString(key)) {
            addErrorWithCodeDescription(kPlainJsonErrorParse, "Object key string expected");
            return false;
        }
        skipWhitespace();
        if (atEnd() || peek() != ':') {
            addErrorWithCodeDescription(kPlainJsonErrorParse, "Expected ':' separating key and value");
            return false;
        }
        ++pos_;
        Value v;
        if (!scanValue(v)) {
            addErrorWithCodeDescription(kPlainJsonErrorParse, "Object value expected for key: " + key);
            return false;
        }
        dict->setObjectForKey(std::move(v), key);  // a repeated key keeps the last value
        skipWhitespace();
        if (peek() == ',' && !atEnd()) {
            ++pos_;
            // As in arrays, a "}" right after a comma must be caught here, before the top of the
            // loop takes it for a normal close.
            skipWhitespace();
            if (peek() == '}' && !atEnd()) {
                addErrorWithCodeDescription(kPlainJsonErrorTrailingComma, "Trailing comma disallowed in object");
                return false;
            }
        }
    }
    addErrorWithCodeDescription(kPlainJsonErrorEndOfInput, "End of input while parsing object");
    return false;
}

// Starts behind the opening quote and, on success, leaves pos_ behind the closing one. Plain runs
// are copied whole and escapes are decoded one at a time. On failure `out` may hold part of the
// string, so callers must not use it.
bool PlainJsonParser::scanRestOfString(std::string& out) {
    out.reserve(16);
    while (!atEnd()) {
        // The longest run up to the next quote, backslash or control byte, in one piece.
        std::size_t end = pos_;
        // Stopping at these bytes cannot cut a character in two: all of them are ASCII, and the
        // bytes of a multi-byte UTF-8 sequence are 0x80 or above. Each run can therefore be
        // validated on its own.
        while (end < text_.size()) {
            const auto b = static_cast<unsigned char>(text_[end]);
            if (b == '"' || b == '\\' || b < 0x20) break;
            ++end;
        }
        if (end > pos_) {
            std::string_view run = text_.substr(pos_, end - pos_);
            if (!platform::isValidUtf8(run)) {
                addErrorWithCodeDescription(kPlainJsonErrorParse, "Invalid UTF-8 in string");
                return false;
            }
            out.append(run);
            pos_ = end;
        }
        // The run reached the end of the text without a closing quote; the error below the loop
        // reports it.
        if (atEnd()) break;
        const int ch = peek();
        if (ch == '"') {
            ++pos_;
            return true;
        }
        if (ch == '\\') {
            ++pos_;
            // A backslash as the last character has no escape letter to read, and gets its own
            // end-of-input error.
            if (atEnd()) {
                addErrorWithCodeDescription(kPlainJsonErrorEndOfInput, "Unexpected EOF while parsing string");
                return false;
            }
            const int esc = peek();
            switch (esc) {
                case '"':
                case '\\':
                case '/': out += static_cast<char>(esc); break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u':
                    // Step over the "u", because scanUnicodeChar expects pos_ at the first hex
                    // digit.
                    ++pos_;
                    if (!scanUnicodeChar(out)) {
                        addErrorWithCodeDescription(kPlainJsonErrorUnicode, "Broken unicode character");
                        return false;
                    }
                    continue;  // scanUnicodeChar has advanced past the escape
                default:
                    addErrorWithCodeDescription(kPlainJsonErrorEscape, "Illegal escape sequence '" + hexByte(esc) + "'");
                    return false;
            }
            // The escapes of a single letter still have that letter under pos_; step over it.
            ++pos_;
            continue;
        }
        // A control byte.
        addErrorWithCodeDescription(kPlainJsonErrorControlCharacter, "Unescaped control character '" + hexByte(ch) + "'");
        return false;
    }
    // The end of the input counts as the terminating NUL, itself a control byte.
    addErrorWithCodeDescription(kPlainJsonErrorControlCharacter, "Unescaped control character '0x0'");
    return false;
}

// Reads exactly four digits, most significant first: "00e9" runs through 0, 0, 14 to 233, which is
// 0xE9. Input that ends early counts as a bad digit. On failure pos_ stays at the offending place.
bool PlainJsonParser::scanHexQuad(unsigned& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
        const int h = atEnd() ? -1 : platform::hexDigitValue(peek());
        if (h < 0) {
            addErrorWithCodeDescription(kPlainJsonErrorUnicode, "Missing hex digit in quad");
            return false;
        }
        out = out * 16 + static_cast<unsigned>(h);
        ++pos_;
    }
    return true;
}

bool PlainJsonParser::scanUnicodeChar(std::string& out) {
    unsigned hi = 0;
    if (!scanHexQuad(hi)) {
        addErrorWithCodeDescription(kPlainJsonErrorUnicode, "Missing hex quad");
        return false;
    }
    // A low surrogate has a meaning only as the second half of a pair, so it cannot come first.
    if (hi >= 0xDC00 && hi <= 0xDFFF) {
        addErrorWithCodeDescription(kPlainJsonErrorUnicode, "Invalid high character in surrogate pair");
        return false;
    }
    char32_t cp = hi;
    if (hi >= 0xD800 && hi <= 0xDBFF) {
        if (text_.substr(pos_, 2) != "\\u") {
            addErrorWithCodeDescription(kPlainJsonErrorUnicode, "Missing low character in surrogate pair");
            return false;
        }
        pos_ += 2;
        unsigned lo = 0;
        if (!scanHexQuad(lo)) {
            addErrorWithCodeDescription(kPlainJsonErrorUnicode, "Missing hex quad");
            return false;
        }
        if (lo < 0xDC00 || lo > 0xDFFF) {
            addErrorWithCodeDescription(kPlainJsonErrorUnicode, "Invalid low surrogate char");
            return false;
        }
        cp = 0x10000 + (hi - 0xD800) * 0x400 + (lo - 0xDC00);
    }
    platform::appendUtf8(out, cp);
    return true;
}

// Walks the JSON number grammar to find where the number ends, then builds the value from that
// piece of text. In "-12.5e3" it passes the sign, "12", ".5" and "e3" in turn. The first character
// that cannot continue the number is left for the caller.
bool PlainJsonParser::scanNumber(Value& out) {
    const std::size_t start = pos_;
    const auto digitHere = [&] { return !atEnd() && isDigit(peek()); };
    if (peek() == '-') ++pos_;
    if (!atEnd() && peek() == '0') {
        // A leading zero must stand alone before a point or exponent: "0", "-0" and "0.5" pass,
        // "01" fails.
        ++pos_;
        if (digitHere()) {
            addErrorWithCodeDescription(kPlainJsonErrorNumber, "Leading 0 disallowed in number");
            return false;
        }
    } else if (digitHere()) {
        while (digitHere()) ++pos_;
    } else {
        addErrorWithCodeDescription(kPlainJsonErrorNumber, "No digits after initial minus");
        return false;
    }
    if (!atEnd() && peek() == '.') {
        // Digits are required on both sides of the point, so "1." fails here, and ".5" never gets
        // this far because scanValue rejects its first character.
        ++pos_;
        if (!digitHere()) {
            addErrorWithCodeDescription(kPlainJsonErrorNumber, "No digits after decimal point");
            return false;
        }
        while (digitHere()) ++pos_;
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
        ++pos_;
        if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
        if (!digitHere()) {
            addErrorWithCodeDescription(kPlainJsonErrorNumber, "No digits after exponent");
            return false;
        }
        while (digitHere()) ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    // The number keeps its exact text: 64-bit sizes and revisions, and longer numbers too,
    // survive without rounding.
    auto number = Value::decimal(std::string_view(first, static_cast<std::size_t>(last - first)));
    // The grammar does not limit the exponent, so the size is checked here: a number whose value
    // as a double is not finite is refused, even though its text would be kept.
    if (!number || !std::isfinite(number->doubleValue())) {
        addErrorWithCodeDescription(kPlainJsonErrorNumber, "Failed creating decimal instance");
        return false;
    }
    out = std::move(*number);
    return true;
}

// ---- PlainJsonWriter ----------------------------------------------------------

std::optional<std::string> PlainJsonWriter::stringWithObject(const Value& value) {
    // The type is checked before any output, unlike in the parser. This path does not reach
    // stringWithFragment, so it has to clear the old trace itself.
    if (!value.isDictionary() && !value.isArray()) {
        clearErrorTrace();
        addErrorWithCodeDescription(kPlainJsonErrorFragment, "Not valid type for JSON");
        return std::nullopt;
    }
    return stringWithFragment(value);
}

std::optional<std::string> PlainJsonWriter::stringWithFragment(const Value& value) {
    clearErrorTrace();
    depth_ = 0;
    std::string out;
    out.reserve(128);
    // A failure part way leaves incomplete JSON in `out`; returning nothing keeps it from the
    // caller.
    if (!appendValue(value, out)) return std::nullopt;
    return out;
}

// Appends the text of one value and recurses for containers. On failure `out` keeps what was
// written so far, which stringWithFragment throws away.
bool PlainJsonWriter::appendValue(const Value& value, std::string& out) {
    switch (value.type()) {
        case Value::Type::Dictionary: return appendDictionary(*value.asDictionary(), out);
        case Value::Type::Array: return appendArray(*value.asArray(), out);
        case Value::Type::String: return appendString(*value.asString(), out);
        case Value::Type::Boolean: out += *value.asBool() ? "true" : "false"; return true;
        case Value::Type::Integer: out += value.description(); return true;
        case Value::Type::Real: {
            // A number read from text is written back as that exact text.
            if (const std::string* text = value.decimalText()) {
                out += *text;
                return true;
            }
            const double d = *value.asReal();
            // NaN and the infinities have no JSON text.
            if (!std::isfinite(d)) {
                addErrorWithCodeDescription(kPlainJsonErrorUnsupported,
                                            std::string("JSON serialisation not supported for ") +
                                                (std::isnan(d) ? "NaN" : "infinity"));
                return false;
            }
            // to_chars writes the shortest text that reads back as the same double, whatever the
            // locale: 0.1 gives "0.1" and 100000.0 gives "1e+05". That is far below 64 characters.
            // It adds no NUL, so r.ptr marks the end.
            char buf[64];
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            out.append(buf, r.ptr);
            return true;
        }
        case Value::Type::Null: out += "null"; return true;
        // Binary data and dates have no JSON form and fall through to the error below the switch.
        case Value::Type::Data:
        case Value::Type::Date: break;
    }
    addErrorWithCodeDescription(kPlainJsonErrorUnsupported,
                                std::string("JSON serialisation not supported for ") + Value::typeName(value.type()));
    return false;
}

void PlainJsonWriter::appendIndent(std::string& out) const {
    // Two spaces per open level. The caller's order of enterLevel, leaveLevel and this call
    // therefore decides the column.
    out += '\n';
    out.append(2 * static_cast<std::size_t>(depth_), ' ');
}

bool PlainJsonWriter::appendArray(const platform::Array& array, std::string& out) {
    if (!enterLevel()) return false;
    out += '[';
    const std::size_t n = array.count();
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        // depth_ already counts this array, so the items of a top-level array are indented by two
        // spaces.
        if (humanReadable_) appendIndent(out);
        if (!appendValue(array.objectAtIndex(i), out)) return false;
    }
    // Leave the level before the closing indent, so that "]" lines up with the line that opened
    // the array. An empty array gets no line break and stays "[]".
    leaveLevel();
    if (humanReadable_ && n) appendIndent(out);
    out += ']';
    return true;
}

bool PlainJsonWriter::appendDictionary(const platform::Dictionary& dict, std::string& out) {
    if (!enterLevel()) return false;
    out += '{';
    std::vector<std::string> keys = dict.keys();
    // Sorting is by bytes, so "B" comes before "a". Without it the order is whatever keys()
    // returns.
    if (sortKeys_) std::sort(keys.begin(), keys.end());
    bool first = true;
    for (const auto& key : keys) {
        if (!first) out += ',';
        first = false;
        if (humanReadable_) appendIndent(out);
        if (!appendString(key, out)) return false;
        out += humanReadable_ ? " : " : ":";
        // The failing key is added to the trace at each enclosing object; appendArray adds
        // nothing, so an item's index is not reported.
        if (!appendValue(dict.objectForKey(key), out)) {
            addErrorWithCodeDescription(kPlainJsonErrorUnsupported, "Unsupported value for key " + key + " in object");
            return false;
        }
    }
    // Same order as in appendArray: the closing brace belongs to the outer level, and an empty
    // object stays "{}".
    leaveLevel();
    if (humanReadable_ && !keys.empty()) appendIndent(out);
    out += '}';
    return true;
}

// Writes a quoted string, for keys and values alike. Validity is checked before the opening quote,
// so a bad string adds nothing to `out`. Non-ASCII characters and "/" are written as they are.
bool PlainJsonWriter::appendString(std::string_view s, std::string& out) {
    if (!platform::isValidUtf8(s)) {
        addErrorWithCodeDescription(kPlainJsonErrorUnsupported, "JSON serialisation not supported for invalid UTF-8 text");
        return false;
    }
    out += '"';
    // Most of the work can be skipped when nothing needs an escape: the text is then copied in one
    // piece.
    const bool plain = std::none_of(s.begin(), s.end(), [](char c) {
        return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
    if (plain) {
        out.append(s);
    } else {
        for (char c : s) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20) {
                        char buf[8];
                        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                        out += buf;
                    } else {
                        out += c;
                    }
            }
        }
    }
    out += '"';
    return true;
}

// ---- PlainJSON ----------------------------------------------------------------

template <class T>
std::optional<T> PlainJSON::finish(std::optional<T> result, const PlainJsonBase& inner, Error* error) {
    // On failure, takes over the worker's trace and hands out its last entry, the outermost
    // context; the root cause is at the front of errorTrace_. On success neither errorTrace_ nor
    // `*error` is touched, so judge a call by its result and not by the error. `error` may be
    // null.
    if (!result) {
        errorTrace_ = inner.errorTrace();
        if (error && !errorTrace_.empty()) *error = errorTrace_.back();
    }
    return result;
}

void PlainJSON::setMaxDepth(unsigned maxDepth) {
    // The parser and the writer each test their own limit in enterLevel, so a new value has to
    // reach both as well as this object.
    PlainJsonBase::setMaxDepth(maxDepth);
    jsonParser_.setMaxDepth(maxDepth);
    jsonWriter_.setMaxDepth(maxDepth);
}

std::optional<std::string> PlainJSON::stringWithObject(const Value& value) {
    return stringWithObjectAllowScalarError(value, false, nullptr);
}

std::optional<std::string> PlainJSON::stringWithObjectError(const Value& value, Error* error) {
    return stringWithObjectAllowScalarError(value, false, error);
}

std::optional<std::string> PlainJSON::stringWithFragmentError(const Value& value, Error* error) {
    return stringWithObjectAllowScalarError(value, true, error);
}

std::optional<std::string> PlainJSON::stringWithObjectAllowScalarError(const Value& value, bool allowScalar,
                                                                      Error* error) {
    // The public string methods end up here. allowScalar picks the entry point that accepts a bare
    // value such as 5 or "a" at the top level.
    auto r = allowScalar ? jsonWriter_.stringWithFragment(value) : jsonWriter_.stringWithObject(value);
    return finish(std::move(r), jsonWriter_, error);
}

std::optional<Value> PlainJSON::objectWithString(std::optional<std::string_view> text) {
    return objectWithStringAllowScalarError(text, false, nullptr);
}

std::optional<Value> PlainJSON::objectWithStringError(std::optional<std::string_view> text, Error* error) {
    return objectWithStringAllowScalarError(text, false, error);
}

std::optional<Value> PlainJSON::fragmentWithStringError(std::optional<std::string_view> text, Error* error) {
    return objectWithStringAllowScalarError(text, true, error);
}

std::optional<Value> PlainJSON::objectWithStringAllowScalarError(std::optional<std::string_view> text,
                                                                 bool allowScalar, Error* error) {
    // Counterpart for parsing: with allowScalar the text "5" gives a value, without it
    // kPlainJsonErrorFragment.
    auto r = allowScalar ? jsonParser_.fragmentWithString(text) : jsonParser_.objectWithString(text);
    return finish(std::move(r), jsonParser_, error);
}

// ---- conveniences -------------------------------------------------------------

std::string describeErrorTrace(const std::vector<Error>& trace) {
    // Lists the errors in trace order, cause first, as "({code N: text}, {code M: text})". An
    // empty trace gives "()".
    std::string s = "(";
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (i) s += ", ";
        s += "{code " + std::to_string(trace[i].code) + ": " + trace[i].localizedDescription() + "}";
    }
    return s + ")";
}

namespace {
// Calls one method of a fresh Codec, so the settings are the defaults and no state carries over
// between calls. The codec and its trace are gone on return, which is why the trace is logged
// here. Callers name the template arguments because Arg would be deduced differently from `fn` and
// `arg`.
template <class Codec, class R, class Arg>
std::optional<R> runLogged(std::optional<R> (Codec::*fn)(Arg), Arg arg, const char* name) {
    Codec codec;
    auto r = (codec.*fn)(arg);
    if (!r) cloudLog(std::string("-") + name + " failed. Error trace is: " + describeErrorTrace(codec.errorTrace()));
    return r;
}
}  // namespace

// A string_view is wrapped in an optional that is always set, so the missing-input error cannot
// occur; empty text fails as end of input.
std::optional<Value> JSONValue(std::string_view text) {
    return runLogged<PlainJsonParser, Value, std::optional<std::string_view>>(&PlainJsonParser::objectWithString, text,
                                                                              "JSONValue");
}

std::optional<Value> JSONFragmentValue(std::string_view text) {
    return runLogged<PlainJsonParser, Value, std::optional<std::string_view>>(&PlainJsonParser::fragmentWithString,
                                                                              text, "JSONFragmentValue");
}

std::optional<std::string> JSONRepresentation(const Value& value) {
    // Arg is a reference type here, so the value is passed through without a copy.
    return runLogged<PlainJsonWriter, std::string, const Value&>(&PlainJsonWriter::stringWithObject, value,
                                                                 "JSONRepresentation");
}

std::optional<std::string> JSONFragment(const Value& value) {
    return runLogged<PlainJsonWriter, std::string, const Value&>(&PlainJsonWriter::stringWithFragment, value,
                                                                 "JSONFragment");
}

}  // namespace zr
