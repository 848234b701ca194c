// A general OAuth 1.0 client beside the cloud client's own signing: an API
// object that owns a credential store, an authentication method and a base
// URL, and performs signed calls through request loaders over signed URL
// connections, with the three-legged token dance (request token, the user's
// authorisation in the browser, access token, refresh).
//
// Everything runs on the creating thread's run loop, except the synchronous
// loads, which block their caller.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/OAuthCredentialStore.h"
#include "cloud/OAuthSigning.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/URLConnection.h"

namespace zr {

inline constexpr const char* OAuthNotificationRequestTokenReceived = "OAuthNotificationRequestTokenReceived";
inline constexpr const char* OAuthNotificationRequestTokenRejected = "OAuthNotificationRequestTokenRejected";
inline constexpr const char* OAuthNotificationAccessTokenReceived = "OAuthNotificationAccessTokenReceived";
inline constexpr const char* OAuthNotificationAccessTokenRejected = "OAuthNotificationAccessTokenRejected";
inline constexpr const char* OAuthNotificationAccessTokenRefreshed = "OAuthNotificationAccessTokenRefreshed";
inline constexpr const char* OAuthNotificationErrorHasOccurred = "OAuthNotificationErrorHasOccurred";
/// User-defaults key of the access token's expiry (seconds since 2001-01-01).
inline constexpr const char* kOAuthAutomaticTokenRefreshLastExpiryDate = "OAuthAutomaticTokenRefreshLastExpiryDate";
/// Credential names under which the request token is kept during the dance.
inline constexpr const char* kOAuthRequestTokenCredential = "oauth_token_request";
inline constexpr const char* kOAuthRequestTokenSecretCredential = "oauth_token_request_secret";

/// Four decimal parts separated by ".", each 0 to 255.
bool isIPAddress(std::string_view s);
/// Whether the URL's host lies in `domain`, written with a leading dot: ".example.com" is
/// matched by "example.com" and "a.example.com", not by "evilexample.com". A host of the
/// domain's own length does not match, except an IP address equal to it. Case-insensitive.
bool urlDomainMatches(std::string_view url, std::string_view domain);
/// The response body as text in the response's encoding (UTF-8 when none is
/// named or the name is unknown; ISO-8859-1 and US-ASCII are understood).
std::string responseString(const platform::Data& data, const platform::URLResponse& response);

struct OAuthURLResponse {
    platform::URLResponse urlResponse;
    /// The OAuth parameters of the body, when it held some.
    ParameterDictionary oauthParameters;
};

/// Signed URL connections: the store's OAuth parameters are added to the
/// request and it is signed with the store's key and method.
class OAuthConnection {
public:
    static platform::URLRequest signedRequest(const platform::URLRequest& request,
                                              const OAuthCredentialConcreteStore& credentials);
    static std::shared_ptr<platform::URLConnection> connectionWithRequestDelegateCredentials(
        const platform::URLRequest& request, std::shared_ptr<platform::URLConnectionDelegate> delegate,
        const OAuthCredentialConcreteStore& credentials);
    static platform::Result<platform::Data> sendSynchronousRequestUsingCredentialsReturningResponse(
        const platform::URLRequest& request, const OAuthCredentialConcreteStore& credentials,
        OAuthURLResponse* response);
};

/// One signed call and its reply.
class OAuthAPIRequestLoader : public std::enable_shared_from_this<OAuthAPIRequestLoader> {
public:
    /// Called with the loader and the body when the load completes.
    using Action = std::function<void(OAuthAPIRequestLoader&, const platform::Data&)>;
    using Failure = std::function<void(OAuthAPIRequestLoader&, const platform::Error&)>;
    /// The action of a target that is not one of the library's own clients: it hears the
    /// request's URL and the response decoded as text instead of the loader and the bytes.
    using ExternalAction = std::function<void(const std::string& url, const std::string& responseString)>;
    static Action actionForExternalTarget(ExternalAction action);

    /// A GET request for `url` (its query becomes parameters).
    static std::shared_ptr<OAuthAPIRequestLoader> initWithURL(const std::string& url);
    static std::shared_ptr<OAuthAPIRequestLoader> initWithRequest(OAuthURLRequest request);

    /// Throws NamedException when there are no credentials or no consumer key.
    void loadSynchronously(bool synchronously);
    void cancel();

    void setCredentials(std::shared_ptr<OAuthCredentialConcreteStore> c) { credentials_ = std::move(c); }
    const std::shared_ptr<OAuthCredentialConcreteStore>& credentials() const { return credentials_; }
    OAuthURLRequest& oauthRequest() { return oauthRequest_; }
    const OAuthURLResponse& oauthResponse() const { return oauthResponse_; }
    const platform::Data& data() const { return data_; }
    std::string responseString() const;
    const std::optional<platform::Error>& error() const { return error_; }
    void setAction(Action action) { action_ = std::move(action); }
    void setFailure(Failure failure) { failure_ = std::move(failure); }

    // Connection events.
    void connectionDidReceiveResponse(const platform::URLResponse& response);
    void connectionDidReceiveData(const platform::Data& data);
    void connectionDidSendBodyData(std::int64_t, std::int64_t) {}
    void connectionDidFinishLoading();
    void connectionDidFailWithError(const platform::Error& error);

private:
    explicit OAuthAPIRequestLoader(OAuthURLRequest request) : oauthRequest_(std::move(request)) {}
    /// Reads OAuth tokens out of the body and updates the credentials.
    void interrogateResponseForOAuthData();
    void completed();

    std::shared_ptr<OAuthCredentialConcreteStore> credentials_;
    OAuthURLRequest oauthRequest_;
    OAuthURLResponse oauthResponse_;
    platform::Data data_;
    std::optional<platform::Error> error_;
    Action action_;
    Failure failure_;
    std::shared_ptr<platform::URLConnection> connection_;
};

class OAuthAPI;

/// How an API authenticates; the concrete class comes from the configuration.
class OAuthAuthenticationMethod : public std::enable_shared_from_this<OAuthAuthenticationMethod> {
public:
    virtual ~OAuthAuthenticationMethod();

    /// The method for `url` as the "oauthDefaults" configuration chooses it.
    /// Throws NamedException when the chosen method's configuration is unusable.
    static std::shared_ptr<OAuthAuthenticationMethod> initWithAPIForURL(std::weak_ptr<OAuthAPI> api,
                                                                       const std::string& url);
    /// The class name for `url` ("OAuthAuthenticationMethodOAuth" unless the
    /// configuration names another existing one) and, in `*configuration`,
    /// the configuration handed to it.
    static std::string authorizationMethodClassForURLWithConfiguration(const std::string& url,
                                                                       platform::Value* configuration);
    /// The content of the "oauthDefaults" resource: domain -> configuration.
    /// The application ships none; the simulator and tests may set one.
    static void setOAuthDefaults(platform::Value defaults);

    /// Throws "Not Implemented" in this base class.
    virtual void authenticate();
    /// Starts a repeating refresh when none runs and the interval is above 0.
    void setTokenRefreshInterval(double seconds);
    /// Asks for a fresh access token with the stored session handle.
    void refreshAccessToken();
    void automaticallyRefreshAccessToken();

    const std::string& oauthGetAccessTokenURL() const { return oauthGetAccessTokenURL_; }
    bool refreshTimerRunning() const { return refreshTimer_ && refreshTimer_->isValid(); }

protected:
    explicit OAuthAuthenticationMethod(std::weak_ptr<OAuthAPI> api) : oauthAPI_(std::move(api)) {}
    void stopRefreshTimer();

    std::weak_ptr<OAuthAPI> oauthAPI_;
    std::string oauthGetAccessTokenURL_;
    std::shared_ptr<platform::Timer> refreshTimer_;
};

/// Optional operations of the token dance's delegate (nullopt = not implemented).
class OAuthAuthenticationMethodOAuthDelegate {
public:
    virtual ~OAuthAuthenticationMethodOAuthDelegate() = default;
    virtual std::optional<std::string> callbackURLForCompletedUserAuthorization() { return std::nullopt; }
    /// false: the delegate shows the authorisation page itself.
    virtual std::optional<bool> automaticallyRequestAuthenticationFromURLWithCallbackURL(
        const std::string& /*url*/, const std::optional<std::string>& /*callbackURL*/) {
        return std::nullopt;
    }
    virtual std::optional<std::string> oauthVerifierForCompletedUserAuthorization() { return std::nullopt; }
    virtual void authenticationDidFailWithError(const platform::Error&) {}
};

/// The three-legged OAuth 1.0 dance.
class OAuthAuthenticationMethodOAuth : public OAuthAuthenticationMethod {
public:
    ~OAuthAuthenticationMethodOAuth() override;
    void authenticate() override;

    void setDelegate(std::weak_ptr<OAuthAuthenticationMethodOAuthDelegate> d) { delegate_ = std::move(d); }
    bool oauth10aModeActive() const { return oauth10aModeActive_; }
    const std::string& oauthRequestTokenURL() const { return oauthRequestTokenURL_; }
    const std::string& oauthAuthorizeTokenURL() const { return oauthAuthorizeTokenURL_; }

    /// Opens a URL in the system browser (xdg-open); tests replace it.
    static void setURLOpener(std::function<void(const std::string&)> opener);

private:
    friend class OAuthAuthenticationMethod;
    OAuthAuthenticationMethodOAuth(std::weak_ptr<OAuthAPI> api, const platform::Value& configuration);
    void observe();
    void authenticationRequestForRequestToken();
    void authenticationRequestForRequestTokenSuccessfulLoad(OAuthAPIRequestLoader& loader);
    void authenticationRequestForUserPermissionsConfirmationAtURL(const std::string& url);
    void authenticationRequestForAccessToken();
    void loaderDidFailWithError(OAuthAPIRequestLoader& loader, const platform::Error& error);
    void requestTokenReceived(const platform::Notification& n);
    void requestTokenRejected(const platform::Notification& n);
    void accessTokenReceived(const platform::Notification& n);

    std::string oauthRequestTokenURL_;
    std::string oauthAuthorizeTokenURL_;
    bool oauth10aModeActive_ = false;
    std::weak_ptr<OAuthAuthenticationMethodOAuthDelegate> delegate_;
    std::vector<platform::NotificationCenter::ObserverId> observers_;
};

class OAuthAPI : public std::enable_shared_from_this<OAuthAPI> {
public:
    enum SignatureScheme { kPlaintext = 0, kHMACSHA1 = 1, kRSASHA1 = 2 };
    enum AuthenticationState { kUnauthenticated = 0, kAuthenticated = 2 };

    static std::shared_ptr<OAuthAPI> initWithCredentialsAndBaseURL(CredentialDictionary credentials,
                                                                  const std::string& baseURL);
    static std::shared_ptr<OAuthAPI> initWithCredentialsAuthenticationURLAndBaseURL(CredentialDictionary credentials,
                                                                                   const std::string& authenticationURL,
                                                                                   const std::string& baseURL);
    static std::shared_ptr<OAuthAPI> initWithCredentialsAuthenticationURLAndBaseURLAutoStart(
        CredentialDictionary credentials, const std::string& authenticationURL, const std::string& baseURL,
        bool autoStart);

    void setSignatureScheme(int scheme);
    int signatureScheme() const { return signatureScheme_; }
    /// Throws NamedException without a consumer key.
    void authenticate();
    bool isAuthenticated() const { return authenticationState_ == kAuthenticated; }
    int authenticationState() const { return authenticationState_; }
    void setAuthenticationState(int state) { authenticationState_ = state; }

    using Action = OAuthAPIRequestLoader::Action;
    void performMethodWithTargetAndAction(const std::optional<std::string>& method, Action action);
    void performMethodAtURLWithParametersWithTargetAndAction(const std::optional<std::string>& method,
                                                             const std::string& url, const ParameterDictionary& params,
                                                             Action action);
    void performPOSTMethodAtURLWithParametersWithTargetAndAction(const std::optional<std::string>& method,
                                                                 const std::string& url,
                                                                 const ParameterDictionary& params, Action action);
    /// Throws "OAuthNilMethodRequestException" for a nil method on a URL without path and query.
    void performMethodAtURLWithParametersWithTargetAndActionUsingHTTPMethod(const std::optional<std::string>& method,
                                                                            const std::string& url,
                                                                            const ParameterDictionary& params,
                                                                            Action action,
                                                                            const std::string& httpMethod);
    void performURLRequestWithTargetAndAction(const platform::URLRequest& request, Action action);
    platform::Data dataForMethod(const std::string& method);
    platform::Data dataForMethodWithParameters(const std::string& method, const ParameterDictionary& params);
    platform::Data dataForURLAndMethodWithParameters(const std::string& url, const std::optional<std::string>& method,
                                                     const ParameterDictionary& params);

    std::optional<std::string> credentialNamed(std::string_view name) const { return credentials_->credentialNamed(name); }
    void setCredentialWithName(std::string value, std::string_view name) {
        credentials_->setCredentialWithName(std::move(value), name);
    }
    void removeCredentialNamed(std::string_view name) { credentials_->removeCredentialNamed(name); }
    void discardCredentials();

    const std::shared_ptr<OAuthCredentialConcreteStore>& credentials() const { return credentials_; }
    const std::string& baseURL() const { return baseURL_; }
    const std::string& authenticationURL() const { return authenticationURL_; }
    const std::shared_ptr<OAuthAuthenticationMethod>& authenticationMethod() const { return authenticationMethod_; }
    std::size_t activeLoaderCount() const { return activeLoaders_.size(); }

    /// Runs a loader asynchronously and keeps it until it has completed;
    /// `action` runs on success, `failure` when the load fails.
    void startLoader(const std::shared_ptr<OAuthAPIRequestLoader>& loader, Action action,
                     OAuthAPIRequestLoader::Failure failure);

private:
    OAuthAPI() = default;
    std::shared_ptr<OAuthAPIRequestLoader> loaderFor(const std::optional<std::string>& method, const std::string& url,
                                                     const ParameterDictionary& params, const std::string& httpMethod);

    std::shared_ptr<OAuthCredentialConcreteStore> credentials_;
    std::string baseURL_;
    std::string authenticationURL_;
    std::shared_ptr<OAuthAuthenticationMethod> authenticationMethod_;
    int signatureScheme_ = kHMACSHA1;
    std::vector<std::shared_ptr<OAuthAPIRequestLoader>> activeLoaders_;
    int authenticationState_ = kUnauthenticated;
};

/// `reference` resolved against the absolute URL `base` (RFC 3986).
std::string resolveURL(const std::string& base, const std::string& reference);

}  // namespace zr
