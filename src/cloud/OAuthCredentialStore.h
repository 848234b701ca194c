// The OAuth credentials of one client (consumer key and secret, request and
// access tokens with their secrets, session handle, user name, password,
// signature method) and the OAuth parameters and signing key made from them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/OAuthSigning.h"
#include "platform/SecureStore.h"
#include "platform/Value.h"

namespace zr {

inline constexpr const char* kOAuthCredentialConsumerKey = "kOAuthCredentialConsumerKey";
inline constexpr const char* kOAuthCredentialConsumerSecret = "kOAuthCredentialConsumerSecret";
inline constexpr const char* kOAuthCredentialUsername = "kOAuthCredentialUsername";
inline constexpr const char* kOAuthCredentialPassword = "kOAuthCredentialPassword";
inline constexpr const char* kOAuthCredentialRequestToken = "kOAuthCredentialRequestToken";
inline constexpr const char* kOAuthCredentialRequestTokenSecret = "kOAuthCredentialRequestTokenSecret";
inline constexpr const char* kOAuthCredentialAccessToken = "kOAuthCredentialAccessToken";
inline constexpr const char* kOAuthCredentialAccessTokenSecret = "kOAuthCredentialAccessTokenSecret";
inline constexpr const char* kOAuthCredentialSessionHandle = "kOAuthCredentialSessionHandle";
inline constexpr const char* kOAuthSignatureMethod = "kOAuthSignatureMethod";
/// Entry whose value replaces the "oauth_version" value when present.
inline constexpr const char* kOAuthVersionParameter = "versionParameter";

/// Item type of the secure-store items: the four letters "oaut" read as one
/// big-endian 32-bit number.
inline constexpr std::uint32_t kOAuthKeychainItemType = 1868658036;

/// Credential name to value.
using CredentialDictionary = std::map<std::string, std::string>;

/// Reading and changing credentials.
class OAuthCredentialStore {
public:
    virtual ~OAuthCredentialStore() = default;
    virtual std::optional<std::string> credentialNamed(std::string_view name) const = 0;
    virtual void discardOAuthCredentials() = 0;
    virtual std::optional<std::string> consumerKey() const = 0;
    virtual std::optional<std::string> consumerSecret() const = 0;
    virtual std::optional<std::string> username() const = 0;
    virtual std::optional<std::string> password() const = 0;
    virtual std::optional<std::string> requestToken() const = 0;
    virtual std::optional<std::string> requestTokenSecret() const = 0;
    virtual std::optional<std::string> accessToken() const = 0;
    virtual std::optional<std::string> accessTokenSecret() const = 0;
};

/// What the signing layer reads from the credentials.
class OAuthParameterFactory {
public:
    virtual ~OAuthParameterFactory() = default;
    /// Consumer key, token (only when there is one), signature method,
    /// timestamp, nonce, version - in this order.
    virtual std::vector<URLRequestParameter> oauthParameters() const = 0;
    virtual URLRequestParameter oauthConsumerKeyParameter() const = 0;
    virtual std::optional<URLRequestParameter> oauthTokenParameter() const = 0;
    virtual URLRequestParameter oauthSignatureMethodParameter() const = 0;
    virtual URLRequestParameter oauthTimestampParameter() const = 0;
    virtual URLRequestParameter oauthNonceParameter() const = 0;
    virtual URLRequestParameter oauthVersionParameter() const = 0;
    virtual std::string signatureMethod() const = 0;
    virtual void setSignatureMethod(std::string method) = 0;
    virtual std::string signingKey() const = 0;
    virtual std::string timestamp() const = 0;
};

class OAuthCredentialConcreteStore : public OAuthCredentialStore, public OAuthParameterFactory {
public:
    /// A store holding a copy of `credentials` (later changes stay in the
    /// store). The base URL's host names the secure items' server, the
    /// authentication URL's host their security domain; with one URL it
    /// serves as both, with none the items are identified by name alone.
    explicit OAuthCredentialConcreteStore(CredentialDictionary credentials,
                                          std::optional<std::string> baseURL = std::nullopt);
    OAuthCredentialConcreteStore(CredentialDictionary credentials, std::optional<std::string> baseURL,
                                 std::optional<std::string> authenticationURL);

    // OAuthCredentialStore
    std::optional<std::string> credentialNamed(std::string_view name) const override;
    void discardOAuthCredentials() override;
    std::optional<std::string> consumerKey() const override { return credentialNamed(kOAuthCredentialConsumerKey); }
    std::optional<std::string> consumerSecret() const override {
        return credentialNamed(kOAuthCredentialConsumerSecret);
    }
    std::optional<std::string> username() const override { return credentialNamed(kOAuthCredentialUsername); }
    std::optional<std::string> password() const override { return credentialNamed(kOAuthCredentialPassword); }
    std::optional<std::string> requestToken() const override { return credentialNamed(kOAuthCredentialRequestToken); }
    std::optional<std::string> requestTokenSecret() const override {
        return credentialNamed(kOAuthCredentialRequestTokenSecret);
    }
    std::optional<std::string> accessToken() const override { return credentialNamed(kOAuthCredentialAccessToken); }
    std::optional<std::string> accessTokenSecret() const override {
        return credentialNamed(kOAuthCredentialAccessTokenSecret);
    }
    std::optional<std::string> sessionHandle() const { return credentialNamed(kOAuthCredentialSessionHandle); }

    // Setters: a value is kept in memory only; nullopt removes the entry and
    // then the secure item of that name.
    void setRequestToken(std::optional<std::string> v) { setOrRemove(kOAuthCredentialRequestToken, std::move(v)); }
    void setRequestTokenSecret(std::optional<std::string> v) {
        setOrRemove(kOAuthCredentialRequestTokenSecret, std::move(v));
    }
    void setAccessToken(std::optional<std::string> v) { setOrRemove(kOAuthCredentialAccessToken, std::move(v)); }
    void setAccessTokenSecret(std::optional<std::string> v) {
        setOrRemove(kOAuthCredentialAccessTokenSecret, std::move(v));
    }
    void setSessionHandle(std::optional<std::string> v) { setOrRemove(kOAuthCredentialSessionHandle, std::move(v)); }
    /// Stores the value and writes it to the secure store.
    void setCredentialWithName(std::string value, std::string_view name);
    /// Removes the entry and the secure item.
    void removeCredentialNamed(std::string_view name);

    // OAuthParameterFactory
    std::vector<URLRequestParameter> oauthParameters() const override;
    URLRequestParameter oauthConsumerKeyParameter() const override;
    std::optional<URLRequestParameter> oauthTokenParameter() const override;
    URLRequestParameter oauthSignatureMethodParameter() const override;
    URLRequestParameter oauthTimestampParameter() const override;
    URLRequestParameter oauthNonceParameter() const override;
    URLRequestParameter oauthVersionParameter() const override;
    std::string signatureMethod() const override;
    void setSignatureMethod(std::string method) override;
    std::string signingKey() const override;
    /// Whole seconds since 1970 (64-bit, so it does not wrap in 2038).
    std::string timestamp() const override;
    /// The access-token secret when there is an access token, else the
    /// request-token secret when there is a request token, else "".
    std::string tokenSecret() const;

    // Mirror of single credentials in the platform's secure store, as
    // internet-password items identified by (security domain, server,
    // account = the credential name). Failures the caller must know of throw
    // NamedException: "Keychain Not Available", "Keychain duplicate item
    // exception", "Keychain parameter error", "Keychain memory error".
    void addToKeychainUsingNameAndValue(std::string_view name, std::string_view value);
    std::optional<std::string> findValueFromKeychainUsingName(std::string_view name) const;
    /// As above; `*item` receives the item's attributes (nullopt when there is none).
    std::optional<std::string> findValueFromKeychainUsingNameReturningItem(
        std::string_view name, std::optional<platform::SecureItemAttributes>* item) const;
    void removeValueFromKeychainUsingName(std::string_view name);

    const CredentialDictionary& store() const { return store_; }
    const std::optional<std::string>& baseURL() const { return baseURL_; }
    const std::optional<std::string>& authenticationURL() const { return authenticationURL_; }

    /// Replaces the source of nonces (default: a new UUID per call); for tests.
    void setNonceSource(std::function<std::string()> source) { nonceSource_ = std::move(source); }
    /// Replaces the source of Unix seconds (default: the platform clock's wall time); for tests.
    void setTimeSource(std::function<std::int64_t()> source) { timeSource_ = std::move(source); }

private:
    void setOrRemove(const char* name, std::optional<std::string> value);
    platform::SecureItemAttributes keychainQuery(std::string_view name) const;

    CredentialDictionary store_;
    std::optional<std::string> baseURL_;
    std::optional<std::string> authenticationURL_;
    std::function<std::string()> nonceSource_;
    std::function<std::int64_t()> timeSource_;
};

}  // namespace zr
