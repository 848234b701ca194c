#include "cloud/CloudSession.h"

#include "cloud/CloudLog.h"
#include "platform/UserDefaults.h"

namespace zr {

using platform::Value;

namespace {

std::shared_ptr<CloudSession>& shared() {
    static std::shared_ptr<CloudSession> s;
    return s;
}

std::shared_ptr<platform::UserDefaults> defaults() { return platform::UserDefaults::standardUserDefaults(); }

std::string hostSetting(const char* key, const char* fallback) {
    auto value = defaults()->stringForKey(key);
    return value && !value->empty() ? *value : fallback;
}

// Secure-store failures stop at the session: they are logged, and the
// operation goes on with what could be done.
template <class Fn>
void guarded(const char* what, Fn&& fn) {
    try {
        fn();
    } catch (const NamedException& e) {
        cloudLog(std::string("CloudSession ") + what + ": " + e.name() + ": " + e.reason());
    }
}

}  // namespace

std::string CloudAPIHost() { return hostSetting(kCloudAPIHostKey, kCloudDefaultAPIHost); }
std::string CloudContentHost() { return hostSetting(kCloudContentHostKey, kCloudDefaultContentHost); }

std::shared_ptr<CloudSession> CloudSession::sharedSession() { return shared(); }

void CloudSession::setSharedSession(std::shared_ptr<CloudSession> session) {
    if (shared() != session) shared() = std::move(session);
}

std::shared_ptr<CloudSession> CloudSession::initWithConsumerKeyConsumerSecret(const std::string& consumerKey,
                                                                            const std::string& consumerSecret) {
    CredentialDictionary credentials{{kOAuthCredentialConsumerKey, consumerKey},
                                     {kOAuthCredentialConsumerSecret, consumerSecret},
                                     {kOAuthSignatureMethod, kSignatureMethodHMACSHA1}};
    std::shared_ptr<CloudSession> session(new CloudSession(credentials));
    const Value saved = session->savedCredentials();
    if (!saved.isNull()) {
        if (saved[kOAuthCredentialConsumerKey].stringValue() == consumerKey &&
            saved[kOAuthCredentialAccessToken].isString() && saved[kOAuthCredentialAccessTokenSecret].isString()) {
            session->credentialStore_.setAccessToken(saved[kOAuthCredentialAccessToken].stringValue());
            session->credentialStore_.setAccessTokenSecret(saved[kOAuthCredentialAccessTokenSecret].stringValue());
        } else {
            // They belong to another application key (or are incomplete).
            session->clearSavedCredentials();
        }
    }
    return session;
}

void CloudSession::updateAccessTokenAccessTokenSecret(const std::string& accessToken,
                                                      const std::string& accessTokenSecret) {
    credentialStore_.setAccessToken(accessToken);
    credentialStore_.setAccessTokenSecret(accessTokenSecret);
    saveCredentials(Value::dictionary({{kOAuthCredentialConsumerKey, credentialStore_.consumerKey().value_or("")},
                                       {kOAuthCredentialAccessToken, accessToken},
                                       {kOAuthCredentialAccessTokenSecret, accessTokenSecret}}));
}

bool CloudSession::isLinked() const { return credentialStore_.accessToken().has_value(); }

void CloudSession::unlink() {
    // The store's setters forget the values in memory first, then remove the
    // secure items; a failure there must not keep the account linked.
    guarded("unlink", [&] { credentialStore_.setAccessToken(std::nullopt); });
    guarded("unlink", [&] { credentialStore_.setAccessTokenSecret(std::nullopt); });
    clearSavedCredentials();
}

Value CloudSession::savedCredentials() const {
    const Value entry = defaults()->objectForKey(kCloudSavedCredentialsKey);
    if (!entry.isDictionary()) return Value();
    auto out = std::make_shared<platform::MapDictionary>();
    out->setObjectForKey(entry[kOAuthCredentialConsumerKey], kOAuthCredentialConsumerKey);
    for (const char* name : {kOAuthCredentialAccessToken, kOAuthCredentialAccessTokenSecret}) {
        // Links saved before the secrets moved to the secure store still hold them here.
        std::optional<std::string> value;
        if (entry[name].isString()) value = entry[name].stringValue();
        else guarded("reading saved credentials", [&] { value = credentialStore_.findValueFromKeychainUsingName(name); });
        if (value) out->setObjectForKey(Value(*value), name);
    }
    return Value(out);
}

void CloudSession::saveCredentials(const Value& credentials) {
    if (!credentials.isDictionary()) return;
    bool secured = true;
    for (const char* name : {kOAuthCredentialAccessToken, kOAuthCredentialAccessTokenSecret}) {
        const Value& v = credentials[name];
        if (!v.isString()) continue;
        bool ok = false;
        guarded("saving credentials", [&] {
            credentialStore_.addToKeychainUsingNameAndValue(name, v.stringValue());
            // The store reports some failures silently; read the item back.
            ok = credentialStore_.findValueFromKeychainUsingName(name) == v.stringValue();
        });
        if (!ok) cloudLog(std::string("CloudSession saving credentials: the secure store did not keep ") + name);
        secured = secured && ok;
    }
    if (!secured) {
        // Without the secure store the link lasts for this run only; the
        // secrets are never written to the plain defaults file.
        defaults()->removeObjectForKey(kCloudSavedCredentialsKey);
    } else {
        defaults()->setObjectForKey(
            Value::dictionary({{kOAuthCredentialConsumerKey, credentials[kOAuthCredentialConsumerKey]}}),
            kCloudSavedCredentialsKey);
    }
    defaults()->synchronize();
}

void CloudSession::clearSavedCredentials() {
    for (const char* name : {kOAuthCredentialAccessToken, kOAuthCredentialAccessTokenSecret})
        guarded("clearing saved credentials", [&] { credentialStore_.removeValueFromKeychainUsingName(name); });
    defaults()->removeObjectForKey(kCloudSavedCredentialsKey);
    // Written at once, so that an unlink survives a crash right after it.
    defaults()->synchronize();
}

}  // namespace zr
