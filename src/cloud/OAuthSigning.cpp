/*
 * Signs requests the OAuth way and holds the query-string and Base64 helpers this needs. An
 * OAuthURLRequest keeps the URL apart from its parameters, and the OAuth ones have to be added
 * before signing. Signing sorts the parameters and joins them into one escaped string, which goes
 * with the method and URL into the base string for HMAC-SHA1. That same string, followed by the
 * signature, becomes the query of a GET or the body of a POST, so what is sent matches what was
 * signed.
 */
#include "cloud/OAuthSigning.h"

#include <algorithm>
#include <cstdio>

#include "platform/Base64.h"
#include "platform/Crypto.h"
#include "platform/URL.h"

namespace zr {

// Besides letters and digits, these four are the characters RFC 3986 calls unreserved. OAuth
// signatures depend on this exact set, since a receiver that escapes differently computes another
// signature.
std::string stringByAddingURIPercentEscapes(std::string_view s) { return platform::percentEscape(s, "-._~"); }

// Cuts at the first "?", so a fragment behind the query goes too.
std::string urlByRemovingQuery(std::string_view url) {
    const auto q = url.find('?');
    return std::string(q == std::string_view::npos ? url : url.substr(0, q));
}

// A URL that ends right after its host gets the "/" that stands for its empty path in the base
// string. One with a path or query, or one that does not parse, comes back unchanged.
std::string absoluteNormalizedString(std::string_view url) {
    auto parsed = platform::URL::parse(url);
    if (parsed && parsed->path.empty() && !parsed->query) return std::string(url) + "/";
    return std::string(url);
}

// ---- URLRequestParameter --------------------------------------------------------

std::vector<URLRequestParameter> URLRequestParameter::parametersFromString(std::string_view s) {
    std::vector<URLRequestParameter> out;
    out.reserve(10);
    std::size_t pos = 0;
    // For "a=1&b" the first pass reads name "a" and value "1" and moves to "b"; the second finds
    // no "=", takes the rest as the name and gives it an empty value. A trailing "&" adds no
    // parameter, because the position is then already at the end.
    while (pos < s.size()) {
        std::size_t eq = s.find('=', pos);
        if (eq == std::string_view::npos) eq = s.size();
        std::string name(s.substr(pos, eq - pos));
        // The clamp matters when no "=" was found: eq is then s.size(), and a substr starting one
        // past that would throw std::out_of_range.
        pos = std::min(eq + 1, s.size());
        std::size_t amp = s.find('&', pos);
        if (amp == std::string_view::npos) amp = s.size();
        std::string_view raw = s.substr(pos, amp - pos);
        pos = std::min(amp + 1, s.size());
        out.emplace_back(std::move(name), platform::percentUnescape(raw));
        if (amp == s.size()) break;
    }
    return out;
}

std::vector<URLRequestParameter> URLRequestParameter::parametersFromDictionary(const ParameterDictionary& d) {
    std::vector<URLRequestParameter> out;
    out.reserve(d.size());
    for (const auto& [k, v] : d) out.emplace_back(k, v);
    return out;
}

ParameterDictionary URLRequestParameter::parameterDictionaryFromString(std::optional<std::string_view> s) {
    ParameterDictionary d;
    if (!s) return d;
    // When a name is repeated, its last value wins.
    for (auto& p : parametersFromString(*s)) d[p.name()] = p.value().value_or("");
    return d;
}

std::string URLRequestParameter::parameterStringForParameters(const std::vector<URLRequestParameter>& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += '&';
        out += list[i].URLEncodedParameterString();
    }
    return out;
}

std::string URLRequestParameter::parameterStringForDictionary(const ParameterDictionary& d) {
    return parameterStringForParameters(parametersFromDictionary(d));
}

std::string URLRequestParameter::URLEncodedParameterString() const {
    // A missing value is written like an empty one, as "name=". Names and values are escaped
    // apart, so the "=" between them stays the one literal equals sign.
    return stringByAddingURIPercentEscapes(name_) + "=" + stringByAddingURIPercentEscapes(value_.value_or(""));
}

// The name decides and the value breaks ties, with a missing value equal to an empty one. The
// result is reduced to -1, 0 or 1: "b=1" against "a=2" gives 1.
int URLRequestParameter::compare(const URLRequestParameter& other) const {
    if (int c = name_.compare(other.name_)) return c < 0 ? -1 : 1;
    const int c = value_.value_or("").compare(other.value_.value_or(""));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string URLRequestParameter::description() const {
    char addr[32];
    std::snprintf(addr, sizeof addr, "%p", static_cast<const void*>(this));
    return "<URLRequestParameter: " + std::string(addr) + " " + URLEncodedParameterString() + ">";
}

std::string urlByAddingParameters(std::string_view url, const std::vector<URLRequestParameter>& list) {
    const auto q = url.find('?');
    std::vector<URLRequestParameter> all;
    // The URL's own parameters are decoded here and escaped again below together with the new
    // ones, which follow them. Repeated names are all kept, unlike in the dictionary variant.
    if (q != std::string_view::npos) all = URLRequestParameter::parametersFromString(url.substr(q + 1));
    all.insert(all.end(), list.begin(), list.end());
    return urlByRemovingQuery(url) + "?" + URLRequestParameter::parameterStringForParameters(all);
}

std::string urlByAddingParameterDictionary(std::string_view url, const ParameterDictionary& d) {
    const auto q = url.find('?');
    if (q == std::string_view::npos) {
        // Returns early so that an empty dictionary does not leave a bare "?" at the end.
        if (d.empty()) return std::string(url);
        return std::string(url) + "?" + URLRequestParameter::parameterStringForDictionary(d);
    }
    // Starts from the new entries and lets the URL's own overwrite them: "a=1" in the URL and "a"
    // set to "2" in the dictionary give "a=1".
    ParameterDictionary merged = d;
    for (auto& [k, v] : URLRequestParameter::parameterDictionaryFromString(url.substr(q + 1))) merged[k] = v;
    return urlByRemovingQuery(url) + "?" + URLRequestParameter::parameterStringForDictionary(merged);
}

// ---- OAuthSignatureParameter ----------------------------------------------------

std::string OAuthSignatureParameter::signatureBaseStringUsingParameterStringForRequest(
    std::string_view parameterString, const OAuthURLRequest& request) {
    // The parameter string is already escaped and is escaped once more here, as OAuth 1.0 asks. A
    // value "b c" for "a" arrives as "a=b%20c" and ends up as "a%3Db%2520c".
    return request.HTTPMethod() + "&" + stringByAddingURIPercentEscapes(absoluteNormalizedString(request.url())) +
           "&" + stringByAddingURIPercentEscapes(parameterString);
}

std::string OAuthSignatureParameter::HMAC_SHA1SignatureForTextUsingSecret(std::string_view text,
                                                                         std::string_view secret) {
    const platform::Data digest = platform::hmacSha1(secret, text);
    // A SHA-1 digest has 20 bytes, which make 28 Base64 characters. That fits the buffer and stays
    // below the 72 where a line break would be put in.
    char buf[32];
    std::size_t len = sizeof buf;
    Base64EncodeWithLineBreaks(digest.data(), digest.size(), buf, &len);
    return std::string(buf, len);
}

OAuthSignatureParameter::OAuthSignatureParameter(std::string_view text, std::string_view secret,
                                                 const OAuthURLRequest& request, std::string_view method) {
    setName("oauth_signature");
    // HMAC-SHA1 signs the base string made from text and request. The plaintext method ignores
    // both and uses the secret itself as the signature, and any other method name throws.
    if (method == kSignatureMethodHMACSHA1) {
        setValue(HMAC_SHA1SignatureForTextUsingSecret(signatureBaseStringUsingParameterStringForRequest(text, request),
                                                      secret));
    } else if (method == kSignatureMethodPlaintext) {
        setValue(std::string(secret));
    } else {
        throw NamedException("Unsupported Signature Method", "The signature method \"" + std::string(method) +
                                                                 "\" is not currently support by OAuthConnection");
    }
}

// ---- OAuthURLRequest ------------------------------------------------------------

OAuthURLRequest::OAuthURLRequest(std::string url, std::vector<URLRequestParameter> parameters)
    : url_(std::move(url)), parameters_(std::move(parameters)) {}

OAuthURLRequest::OAuthURLRequest(const platform::URLRequest& request)
    : url_(urlByRemovingQuery(request.url)), httpMethod_(request.httpMethod) {
    // The query becomes parameters, because they must be sorted and signed together with the OAuth
    // ones, while the base string takes the URL without a query.
    const auto q = request.url.find('?');
    if (q != std::string::npos)
        parameters_ = URLRequestParameter::parametersFromString(std::string_view(request.url).substr(q + 1));
}

void OAuthURLRequest::addParameters(const std::vector<URLRequestParameter>& list) {
    parameters_.insert(parameters_.end(), list.begin(), list.end());
}

platform::URLRequest OAuthURLRequest::urlRequestSignedWithSecretUsingMethod(std::string_view secret,
                                                                            std::string_view method) {
    // Must come before the string is built, since the signature covers its exact order. This
    // reorders the member itself; equal parameters keep their relative order.
    std::stable_sort(parameters_.begin(), parameters_.end());
    platform::URLRequest out;
    std::string parameterString = URLRequestParameter::parameterStringForParameters(parameters_);
    const OAuthSignatureParameter signature(parameterString, secret, *this, method);
    // Appended after signing, as a signature cannot cover itself. It is not added to parameters_,
    // so signing again does not pick up the old one.
    parameterString += "&" + signature.URLEncodedParameterString();
    out.httpMethod = httpMethod_;
    if (httpMethod_ == "GET") {
        // A GET without parameters of its own (never the case for a signed
        // request, which carries at least the OAuth ones) goes out bare.
        out.url = parameters_.empty() ? url_ : url_ + "?" + parameterString;
    } else if (httpMethod_ == "POST") {
        out.url = url_;
        out.httpBody = platform::dataFromString(parameterString);
        // Read from the finished body, so the length counts bytes and includes the signature.
        out.setValueForHTTPHeaderField(std::to_string(out.httpBody.size()), "Content-Length");
        out.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
    } else {
        throw NamedException("UnhandledHTTPMethodException",
                             "The requested HTTP method, " + httpMethod_ + ", is not supported");
    }
    // Reached for GET and POST alone; after an exception the request stored earlier stays in
    // place.
    urlRequest_ = out;
    return out;
}

// ---- Base64 with line breaks ----------------------------------------------------

std::size_t Base64EncodedSize(std::size_t n) {
    // Every 3 bytes or part of them make 4 characters, and each full line of 72 gains 2 for CR and
    // LF. 20 bytes give 28; 57 bytes give 76 characters, so 74 + 4 = 78.
    const std::size_t q = 4 * ((n + 2) / 3);
    return 74 * (q / 72) + (q % 72);
}

bool Base64EncodeWithLineBreaks(const std::uint8_t* in, std::size_t n, char* out, std::size_t* outLength) {
    const std::size_t size = Base64EncodedSize(n);
    // A buffer that is too small is refused before anything is written, and *outLength keeps its
    // old value.
    if (!outLength || *outLength < size) return false;
    const std::string plain = platform::base64Encode(std::span<const std::uint8_t>(in, n));
    std::size_t w = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        out[w++] = plain[i];
        // A last line of exactly 72 characters gets its break too, which Base64EncodedSize counts
        // as well: 54 bytes fill 74 characters.
        if ((i + 1) % 72 == 0) {
            out[w++] = '\r';
            out[w++] = '\n';
        }
    }
    *outLength = size;
    // No terminating zero is written, so callers must go by *outLength.
    return true;
}

}  // namespace zr
