/*
 * Keeps one client's OAuth credentials in a name-to-value map and turns them into request
 * parameters and a signing key. The named getters read through credentialNamed, so an entry given
 * at construction counts the same as one set later. Token setters touch the secure store just on
 * removal, whereas setCredentialWithName and removeCredentialNamed change both places.
 * oauthParameters and signingKey both prefer the access token to the request token, so a request
 * should take both with no token change in between.
 */
#include "cloud/OAuthCredentialStore.h"

#include <cmath>

#include "platform/Clock.h"
#include "platform/Uuid.h"

namespace zr {

// baseURL is passed twice as a copy, not moved, since both the server and the security domain need
// it.
OAuthCredentialConcreteStore::OAuthCredentialConcreteStore(CredentialDictionary credentials,
                                                           std::optional<std::string> baseURL)
    : OAuthCredentialConcreteStore(std::move(credentials), baseURL, baseURL) {}

OAuthCredentialConcreteStore::OAuthCredentialConcreteStore(CredentialDictionary credentials,
                                                           std::optional<std::string> baseURL,
                                                           std::optional<std::string> authenticationURL)
    : store_(std::move(credentials)), baseURL_(std::move(baseURL)), authenticationURL_(std::move(authenticationURL)) {}

std::optional<std::string> OAuthCredentialConcreteStore::credentialNamed(std::string_view name) const {
    // The map has no transparent comparator, so the lookup needs a real std::string.
    auto it = store_.find(std::string(name));
    if (it == store_.end()) return std::nullopt;
    return it->second;
}

// Consumer key and secret, user name, password and signature method stay, so a new token can be
// requested afterwards. Passing nullopt also deletes the secure items.
void OAuthCredentialConcreteStore::discardOAuthCredentials() {
    setRequestToken(std::nullopt);
    setRequestTokenSecret(std::nullopt);
    setAccessToken(std::nullopt);
    setAccessTokenSecret(std::nullopt);
    setSessionHandle(std::nullopt);
}

void OAuthCredentialConcreteStore::setOrRemove(const char* name, std::optional<std::string> value) {
    if (value) {
        store_[name] = std::move(*value);
        return;
    }
    // Memory goes first, so the entry is gone even when removing the secure item throws.
    store_.erase(name);
    removeValueFromKeychainUsingName(name);
}

void OAuthCredentialConcreteStore::setCredentialWithName(std::string value, std::string_view name) {
    // Copied, not moved, because the next line still needs the value. It stays in memory if the
    // secure store throws.
    store_[std::string(name)] = value;
    addToKeychainUsingNameAndValue(name, value);
}

void OAuthCredentialConcreteStore::removeCredentialNamed(std::string_view name) {
    store_.erase(std::string(name));
    removeValueFromKeychainUsingName(name);
}

// ---- parameters -----------------------------------------------------------------

std::vector<URLRequestParameter> OAuthCredentialConcreteStore::oauthParameters() const {
    std::vector<URLRequestParameter> out;
    out.reserve(6);
    out.push_back(oauthConsumerKeyParameter());
    if (auto token = oauthTokenParameter()) out.push_back(std::move(*token));
    out.push_back(oauthSignatureMethodParameter());
    out.push_back(oauthTimestampParameter());
    out.push_back(oauthNonceParameter());
    out.push_back(oauthVersionParameter());
    return out;
}

URLRequestParameter OAuthCredentialConcreteStore::oauthConsumerKeyParameter() const {
    return {"oauth_consumer_key", consumerKey()};
}

std::optional<URLRequestParameter> OAuthCredentialConcreteStore::oauthTokenParameter() const {
    // Tests the tokens in the same order as tokenSecret; changing one alone would pair a token
    // with the other token's secret.
    if (auto t = accessToken()) return URLRequestParameter("oauth_token", std::move(t));
    if (auto t = requestToken()) return URLRequestParameter("oauth_token", std::move(t));
    return std::nullopt;
}

URLRequestParameter OAuthCredentialConcreteStore::oauthSignatureMethodParameter() const {
    return {"oauth_signature_method", signatureMethod()};
}

URLRequestParameter OAuthCredentialConcreteStore::oauthTimestampParameter() const {
    return {"oauth_timestamp", timestamp()};
}

URLRequestParameter OAuthCredentialConcreteStore::oauthNonceParameter() const {
    // A fresh nonce per call means two calls to oauthParameters differ, so the list that is signed
    // must also be the one sent.
    return {"oauth_nonce", nonceSource_ ? nonceSource_() : platform::newUUIDString()};
}

URLRequestParameter OAuthCredentialConcreteStore::oauthVersionParameter() const {
    return {"oauth_version", credentialNamed(kOAuthVersionParameter).value_or("1.0")};
}

std::string OAuthCredentialConcreteStore::signatureMethod() const {
    return credentialNamed(kOAuthSignatureMethod).value_or("");
}

void OAuthCredentialConcreteStore::setSignatureMethod(std::string method) { store_[kOAuthSignatureMethod] = method; }

std::string OAuthCredentialConcreteStore::timestamp() const {
    if (timeSource_) return std::to_string(timeSource_());
    const double now = platform::Clock::current().wallNow().unixTime();
    // Goes through an integer so that the text has no decimals: 1000.9 becomes "1000". floor
    // rounds down before 1970 too, where the cast alone would turn -0.5 into 0.
    return std::to_string(static_cast<std::int64_t>(std::floor(now)));
}

std::string OAuthCredentialConcreteStore::tokenSecret() const {
    // An access token without a stored secret gives "" and does not fall back to the request
    // token's secret.
    if (accessToken()) return accessTokenSecret().value_or("");
    if (requestToken()) return requestTokenSecret().value_or("");
    return "";
}

std::string OAuthCredentialConcreteStore::signingKey() const {
    // Escaping both halves leaves the joining "&" as the one literal ampersand: secrets "a&b" and
    // "c" give "a%26b&c". The "&" stays when a half is empty, as OAuth 1.0 requires.
    return stringByAddingURIPercentEscapes(consumerSecret().value_or("")) + "&" +
           stringByAddingURIPercentEscapes(tokenSecret());
}

}  // namespace zr
