// OAuth 1.0 request signing: query parameters, their escaping, sorting and
// joining, the signature base string, the "oauth_signature" parameter
// (HMAC-SHA1 or PLAINTEXT) and the request that carries it (parameters in the
// query for GET, as a form body for POST).
//
// The base string follows the service's rules, which both sides must share:
// the URL keeps its scheme and host as written and any port, parameters are
// sorted by their unescaped name and value (ordinal), and the signature pair
// is appended after the sorted list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/URLRequest.h"

namespace zr {

/// Misuse of the OAuth and cloud classes (an unsupported signature or HTTP
/// method): an exception with a fixed name. Callers at the library boundary
/// catch it and report an error instead.
class NamedException : public std::runtime_error {
public:
    NamedException(std::string name, const std::string& reason) : std::runtime_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    std::string reason() const { return what(); }

private:
    std::string name_;
};

inline constexpr const char* kSignatureMethodHMACSHA1 = "HMAC-SHA1";
inline constexpr const char* kSignatureMethodPlaintext = "PLAINTEXT";

/// Name to value; keys in sorted order.
using ParameterDictionary = std::map<std::string, std::string>;

/// OAuth escaping of a string's UTF-8 bytes: letters, digits and "-._~" stay,
/// everything else becomes "%XX" with upper-case digits.
std::string stringByAddingURIPercentEscapes(std::string_view s);

/// The URL up to, not including, the first "?".
std::string urlByRemovingQuery(std::string_view url);
/// The URL with "/" appended when its path and query are both empty.
std::string absoluteNormalizedString(std::string_view url);

class URLRequestParameter {
public:
    URLRequestParameter() = default;
    URLRequestParameter(std::string name, std::optional<std::string> value)
        : name_(std::move(name)), value_(std::move(value)) {}

    /// Pairs of name "=" value joined by "&"; names are kept as written,
    /// values are unescaped (a malformed escape gives a missing value).
    static std::vector<URLRequestParameter> parametersFromString(std::string_view s);
    /// One parameter per entry, in the dictionary's key order.
    static std::vector<URLRequestParameter> parametersFromDictionary(const ParameterDictionary& d);
    /// Name to unescaped value; a later equal name replaces an earlier one.
    static ParameterDictionary parameterDictionaryFromString(std::optional<std::string_view> s);
    /// Each parameter's URLEncodedParameterString, in list order, joined by "&".
    static std::string parameterStringForParameters(const std::vector<URLRequestParameter>& list);
    static std::string parameterStringForDictionary(const ParameterDictionary& d);

    /// Escaped name "=" escaped value (a missing value writes nothing after "=").
    std::string URLEncodedParameterString() const;
    /// Ordinal comparison of the unescaped names, then of the values: <0, 0, >0.
    int compare(const URLRequestParameter& other) const;
    bool operator<(const URLRequestParameter& other) const { return compare(other) < 0; }
    bool operator==(const URLRequestParameter& other) const = default;
    std::string description() const;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::optional<std::string>& value() const { return value_; }
    void setValue(std::optional<std::string> value) { value_ = std::move(value); }

private:
    std::string name_;
    std::optional<std::string> value_;
};

/// The URL rebuilt with its existing query's parameters followed by `list` (no sorting).
std::string urlByAddingParameters(std::string_view url, const std::vector<URLRequestParameter>& list);
/// The URL with the entries of `d` added to its query; a key already in the
/// query wins over the given one.
std::string urlByAddingParameterDictionary(std::string_view url, const ParameterDictionary& d);

class OAuthURLRequest;

/// The "oauth_signature" parameter of one request.
class OAuthSignatureParameter : public URLRequestParameter {
public:
    /// METHOD "&" esc(normalized URL) "&" esc(parameter string).
    static std::string signatureBaseStringUsingParameterStringForRequest(std::string_view parameterString,
                                                                        const OAuthURLRequest& request);
    /// Base64 of HMAC-SHA1(key = secret, message = text): 28 characters.
    static std::string HMAC_SHA1SignatureForTextUsingSecret(std::string_view text, std::string_view secret);

    /// The signature for "HMAC-SHA1" or "PLAINTEXT" (whose value is the key
    /// itself). Any other method throws "Unsupported Signature Method".
    OAuthSignatureParameter(std::string_view text, std::string_view secret, const OAuthURLRequest& request,
                            std::string_view method);
};

/// A request under construction.
class OAuthURLRequest {
public:
    /// `url` without query; method "GET".
    explicit OAuthURLRequest(std::string url, std::vector<URLRequestParameter> parameters = {});
    /// From a platform request: its URL without query, the query's parameters, its method.
    explicit OAuthURLRequest(const platform::URLRequest& request);

    /// Sorts the parameters, signs them and returns the request to send (also
    /// kept in urlRequest()). GET carries the parameters in the query, POST in
    /// a form body; the signature pair always comes last. Another method
    /// throws "UnhandledHTTPMethodException".
    platform::URLRequest urlRequestSignedWithSecretUsingMethod(std::string_view secret, std::string_view method);

    void addParameters(const std::vector<URLRequestParameter>& list);

    const std::string& url() const { return url_; }
    const std::string& HTTPMethod() const { return httpMethod_; }
    void setHTTPMethod(std::string method) { httpMethod_ = std::move(method); }
    const platform::URLRequest& urlRequest() const { return urlRequest_; }
    const std::vector<URLRequestParameter>& parameters() const { return parameters_; }
    std::vector<URLRequestParameter>& parameters() { return parameters_; }

private:
    std::string url_;
    std::string httpMethod_ = "GET";
    platform::URLRequest urlRequest_;
    std::vector<URLRequestParameter> parameters_;
};

/// Length of the Base64 text with line breaks for `n` input bytes: the plain
/// length plus CR LF after every full 72 characters.
std::size_t Base64EncodedSize(std::size_t n);
/// Base64 with CR LF after every 72 characters (also at the very end when the
/// last line is full). False, writing nothing, when `*outLength` is smaller
/// than Base64EncodedSize(n); else sets `*outLength` to it. No NUL is written.
bool Base64EncodeWithLineBreaks(const std::uint8_t* in, std::size_t n, char* out, std::size_t* outLength);

}  // namespace zr
