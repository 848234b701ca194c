// The process-wide link between the application and one cloud account: owns
// the OAuth credential store with which every request is signed, keeps the
// link across launches, and tells its delegate when the service refuses the
// stored credentials.
//
// What survives a restart: the user-defaults entry "kCloudSavedCredentialsKey"
// names the consumer key the link belongs to; the access token and its secret
// themselves live in the secure item store under their credential names
// ("kOAuthCredentialAccessToken", "kOAuthCredentialAccessTokenSecret"), never
// in the plain defaults file. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cloud/OAuthCredentialStore.h"
#include "platform/Value.h"

namespace zr {

inline constexpr const char* kCloudSavedCredentialsKey = "kCloudSavedCredentialsKey";
/// User-defaults keys of the service's host names (host[:port]).
inline constexpr const char* kCloudAPIHostKey = "CloudAPIHost";
inline constexpr const char* kCloudContentHostKey = "CloudContentHost";
/// The hosts used when the settings name none.
inline constexpr const char* kCloudDefaultAPIHost = "api.skyfold.com";
inline constexpr const char* kCloudDefaultContentHost = "api-content.skyfold.com";
/// The first segment of every URL path.
inline constexpr const char* CloudAPIVersion = "0";

/// The service's API host (metadata, token, file operations, account).
std::string CloudAPIHost();
/// The service's content host (download, upload, thumbnails).
std::string CloudContentHost();

class CloudSession;

class CloudSessionDelegate {
public:
    virtual ~CloudSessionDelegate() = default;
    /// The service answered a request with status 401.
    virtual void sessionDidReceiveAuthorizationFailure(CloudSession& session) = 0;
};

class CloudSession : public std::enable_shared_from_this<CloudSession> {
public:
    /// The shared session (null until one is set).
    static std::shared_ptr<CloudSession> sharedSession();
    static void setSharedSession(std::shared_ptr<CloudSession> session);

    /// A session whose store holds the consumer key and secret, "HMAC-SHA1",
    /// and the saved access token when it belongs to this consumer key.
    /// Saved credentials of another consumer key are discarded.
    static std::shared_ptr<CloudSession> initWithConsumerKeyConsumerSecret(const std::string& consumerKey,
                                                                          const std::string& consumerSecret);

    /// Links: stores the token and secret and saves them at once.
    void updateAccessTokenAccessTokenSecret(const std::string& accessToken, const std::string& accessTokenSecret);
    bool isLinked() const;
    /// Unlinks: forgets the token in memory, in the secure store and in the
    /// defaults, and writes the defaults at once. A failing secure store is
    /// logged; the unlink still completes.
    void unlink();

    /// {"kOAuthCredentialConsumerKey", "kOAuthCredentialAccessToken",
    /// "kOAuthCredentialAccessTokenSecret"} of the saved link, or a null value.
    platform::Value savedCredentials() const;
    /// Saves such a dictionary (a null value does nothing) and writes the defaults at once.
    void saveCredentials(const platform::Value& credentials);
    /// Removes the saved link and writes the defaults at once.
    void clearSavedCredentials();

    OAuthCredentialConcreteStore& credentialStore() { return credentialStore_; }
    const OAuthCredentialConcreteStore& credentialStore() const { return credentialStore_; }

    std::shared_ptr<CloudSessionDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CloudSessionDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    explicit CloudSession(CredentialDictionary credentials) : credentialStore_(std::move(credentials)) {}

    OAuthCredentialConcreteStore credentialStore_;
    std::weak_ptr<CloudSessionDelegate> delegate_;
};

}  // namespace zr
