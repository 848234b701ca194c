/*
 * Signs requests with OAuth credentials, sends them and takes a user through the three-step
 * sign-in. A loader carries one request: it signs and loads it, reads tokens or an error from the
 * reply into the credential store it shares with its OAuthAPI, posts a notification, then runs the
 * caller's handler. The tokens in that store are the state of the sign-in: with none a request
 * token is asked for, a request token is exchanged for an access token, and an access token is
 * refreshed once it has expired. The authentication method drives these steps and listens to the
 * notifications.
 */
#include "cloud/OAuthAPI.h"

#include <cctype>
#include <mutex>
#include <algorithm>

#include "cloud/CloudLog.h"
#include "platform/Clock.h"
#include "platform/Subprocess.h"
#include "platform/URL.h"
#include "platform/UserDefaults.h"
#include "platform/Utf8.h"

namespace zr {

using platform::Error;
using platform::Value;

// ---- helpers ----------------------------------------------------------------------

bool isIPAddress(std::string_view s) {
    int parts = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t dot = s.find('.', pos);
        const std::string_view part = s.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        // Three digits at most also bounds the sum below: value cannot pass 999, so it cannot
        // overflow however long the input is.
        if (part.empty() || part.size() > 3) return false;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    return parts == 4;
}

namespace {
std::string lower(std::string_view s) {
    std::string out(s);
    // The cast matters: std::tolower is undefined for negative values, which a plain char holding
    // a non-ASCII byte can have.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

bool urlDomainMatches(std::string_view url, std::string_view domain) {
    auto parsed = platform::URL::parse(url);
    if (!parsed || domain.empty()) return false;
    const std::string host = lower(parsed->host);
    const std::string dom = lower(domain);
    // An address has no domains: "127.0.0.1" is not inside "0.0.1".
    if (isIPAddress(host)) return host == dom;
    // Domains are written with a leading dot (".example.com"): the bare domain is one
    // character shorter and matches; a longer host matches when the domain ends it.
    if (host.size() + 1 == dom.size()) return dom.compare(1, std::string::npos, host) == 0;
    if (host.size() <= dom.size()) return false;
    const std::size_t at = host.find(dom);
    if (at == std::string::npos || at + dom.size() != host.size()) return false;
    // A domain written without its dot still only matches at a label boundary: "example.com"
    // must not select "evilexample.com".
    return dom.front() == '.' || host[at - 1] == '.';
}

// The encoding the reply announces decides how its bytes are read; any name other than the four
// listed, or none, is treated as UTF-8.
std::string responseString(const platform::Data& data, const platform::URLResponse& response) {
    const std::string encoding = response.textEncodingName();
    if (encoding == "iso-8859-1" || encoding == "latin1" || encoding == "us-ascii" || encoding == "ascii") {
        std::string out;
        out.reserve(data.size());
        // In Latin-1 a byte's value is its code point, so each byte can be appended alone: 0xE9
        // becomes U+00E9, two bytes in UTF-8. ASCII is the lower half of the same table.
        for (std::uint8_t b : data) platform::appendUtf8(out, b);
        return out;
    }
    // UTF-8; a damaged sequence becomes U+FFFD instead of losing the text.
    return platform::validUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::string resolveURL(const std::string& base, const std::string& reference) {
    if (reference.find("://") != std::string::npos) return reference;
    auto b = platform::URL::parse(base);
    if (!b) return reference;
    // scheme "://" authority: everything before the path, query or fragment.
    const std::string origin = base.substr(0, base.find_first_of("/?#", b->scheme.size() + 3));
    // This test has to come before the one for a leading "/": "//host/path" names another host and
    // takes over only the scheme.
    if (reference.rfind("//", 0) == 0) return b->scheme + ":" + reference;
    if (reference.empty()) return base;
    if (reference[0] == '?') return urlByRemovingQuery(base) + reference;
    std::string path;
    if (reference[0] == '/') {
        path = reference;
    } else {
        // Keeps the base path up to and including its last slash, so the final segment is
        // replaced: "/a/b" gives "/a/". A base without a path gives "", for which "/" is used.
        const std::string dir = b->path.substr(0, b->path.rfind('/') + 1);
        path = (dir.empty() ? "/" : dir) + reference;
    }
    // Remove "." and ".." segments (the query is kept apart).
    std::string query;
    // The query is cut off first, since dots and slashes inside it are data and must not be taken
    // for path segments.
    if (auto q = path.find('?'); q != std::string::npos) {
        query = path.substr(q);
        path = path.substr(0, q);
    }
    std::vector<std::string> segments;
    // Starts behind the leading slash. The loop also runs when pos equals the size, which is how a
    // trailing slash yields one last empty segment and is kept: "/a/" becomes "a" and "", joined
    // again to "/a/".
    std::size_t pos = 1;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        const std::string seg = path.substr(pos, slash - pos);
        const bool last = slash == path.size();
        if (seg == "..") {
            // A ".." above the root is dropped: "/../a" resolves to "/a".
            if (!segments.empty()) segments.pop_back();
            // A path that ends in ".." or "." names a folder, so an empty segment is added to keep
            // its final slash: "/a/b/.." becomes "/a/", not "/a".
            if (last) segments.emplace_back();
        } else if (seg == ".") {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(seg);
        }
        pos = slash + 1;
    }
    std::string resolved;
    for (const auto& seg : segments) {
        resolved += '/';
        resolved += seg;
    }
    if (resolved.empty()) resolved.push_back('/');
    std::string out = origin;
    out += resolved;
    out += query;
    return out;
}

// ---- OAuthConnection --------------------------------------------------------------

namespace {

OAuthURLRequest oauthRequestOf(const platform::URLRequest& request) {
    OAuthURLRequest o(request);
    // A form body's parameters are signed too.
    const auto type = request.valueForHTTPHeaderField("Content-Type");
    // Only the start of the type is compared, so a type followed by "; charset=utf-8" still counts
    // as a form. Bodies of other types stay out of the signature.
    if (!request.httpBody.empty() && type && type->rfind("application/x-www-form-urlencoded", 0) == 0)
        o.addParameters(URLRequestParameter::parametersFromString(platform::stringFromData(request.httpBody)));
    return o;
}

// The request is taken by value, so the OAuth parameters go into a copy and the caller's request
// can be signed again without collecting them twice. They are added before signing because the
// signature covers them.
platform::URLRequest sign(OAuthURLRequest request, const OAuthCredentialConcreteStore& credentials) {
    request.addParameters(credentials.oauthParameters());
    return request.urlRequestSignedWithSecretUsingMethod(credentials.signingKey(), credentials.signatureMethod());
}

}  // namespace

platform::URLRequest OAuthConnection::signedRequest(const platform::URLRequest& request,
                                                    const OAuthCredentialConcreteStore& credentials) {
    platform::URLRequest out = sign(oauthRequestOf(request), credentials);
    // Puts back header fields that the signed request lacks. A field it already has is kept, so
    // nothing set by the signing is overwritten.
    for (const auto& [name, value] : request.headerFields)
        if (!out.valueForHTTPHeaderField(name)) out.setValueForHTTPHeaderField(value, name);
    return out;
}

std::shared_ptr<platform::URLConnection> OAuthConnection::connectionWithRequestDelegateCredentials(
    const platform::URLRequest& request, std::shared_ptr<platform::URLConnectionDelegate> delegate,
    const OAuthCredentialConcreteStore& credentials) {
    return platform::URLConnection::connectionWithRequest(signedRequest(request, credentials), std::move(delegate));
}

// Blocks until the reply is there. Unlike a loader, this path does not look for tokens in the
// reply, so the credential store and oauthParameters stay as they were.
platform::Result<platform::Data> OAuthConnection::sendSynchronousRequestUsingCredentialsReturningResponse(
    const platform::URLRequest& request, const OAuthCredentialConcreteStore& credentials, OAuthURLResponse* response) {
    platform::URLResponse raw;
    auto result = platform::URLConnection::sendSynchronousRequest(signedRequest(request, credentials), &raw);
    // Filled in on failure too, so the caller can look at the status; a null pointer means that
    // the caller does not want it.
    if (response) response->urlResponse = raw;
    return result;
}

// ---- OAuthAPIRequestLoader ----------------------------------------------------------

namespace {
Value dictionaryValue(const ParameterDictionary& p) {
    auto d = std::make_shared<platform::MapDictionary>();
    for (const auto& [k, v] : p) d->setObjectForKey(Value(v), k);
    return Value(d);
}

// Carries the reply's parameters as userInfo; that is where the observers in the authentication
// method read the tokens from.
void post(const char* name, const ParameterDictionary& params) {
    platform::NotificationCenter::defaultCenter().postNotificationName(name, {}, dictionaryValue(params));
}
}  // namespace

std::shared_ptr<OAuthAPIRequestLoader> OAuthAPIRequestLoader::initWithURL(const std::string& url) {
    const auto q = url.find('?');
    std::vector<URLRequestParameter> params;
    // The query is taken apart into parameters and removed from the address, so that its values
    // are signed like the others and are not present twice.
    if (q != std::string::npos) params = URLRequestParameter::parametersFromString(std::string_view(url).substr(q + 1));
    return initWithRequest(OAuthURLRequest(urlByRemovingQuery(url), std::move(params)));
}

std::shared_ptr<OAuthAPIRequestLoader> OAuthAPIRequestLoader::initWithRequest(OAuthURLRequest request) {
    return std::shared_ptr<OAuthAPIRequestLoader>(new OAuthAPIRequestLoader(std::move(request)));
}

std::string OAuthAPIRequestLoader::responseString() const {
    return zr::responseString(data_, oauthResponse_.urlResponse);
}

// Needs credentials with a consumer key and throws before anything is sent if they are missing.
// Both modes end in completed() or connectionDidFailWithError(), so the handlers behave alike; in
// synchronous mode they have run by the time this returns.
void OAuthAPIRequestLoader::loadSynchronously(bool synchronously) {
    if (!credentials_) throw NamedException("NSInternalInconsistencyException", "Unable to load without valid credentials");
    if (!credentials_->consumerKey())
        throw NamedException("NSInternalInconsistencyException", "Unable to load, credentials contain no consumer key");
    const platform::URLRequest request = sign(oauthRequest_, *credentials_);
    if (!synchronously) {
        // The connection gets only a weak reference to the loader. Whoever starts an asynchronous
        // load must therefore keep the loader alive until its reply, as OAuthAPI::startLoader does
        // with its list.
        connection_ = platform::URLConnection::connectionWithRequest(
            request, std::make_shared<platform::WeakURLConnectionDelegate<OAuthAPIRequestLoader>>(weak_from_this()));
        return;
    }
    auto result = platform::URLConnection::sendSynchronousRequest(request, &oauthResponse_.urlResponse);
    if (!result) {
        connectionDidFailWithError(result.error());
        return;
    }
    data_ = std::move(*result);
    completed();
}

void OAuthAPIRequestLoader::cancel() {
    if (connection_) connection_->cancel();
    // Dropping both handlers guarantees that the caller hears nothing more, even if a callback
    // still reaches this loader.
    action_ = nullptr;
    failure_ = nullptr;
}

void OAuthAPIRequestLoader::connectionDidReceiveResponse(const platform::URLResponse& response) {
    oauthResponse_.urlResponse = response;
}

void OAuthAPIRequestLoader::connectionDidReceiveData(const platform::Data& data) {
    // The body arrives in pieces and is collected here; it is decoded only once complete, so a
    // character split between two pieces is not damaged.
    data_.insert(data_.end(), data.begin(), data.end());
}

void OAuthAPIRequestLoader::connectionDidFinishLoading() {
    connection_.reset();
    completed();
}

void OAuthAPIRequestLoader::connectionDidFailWithError(const Error& error) {
    connection_.reset();
    error_ = error;
    // The handler set by startLoader removes this loader from the API's list, which may hold the
    // last reference; self keeps the object alive until the handler has returned.
    auto self = shared_from_this();
    // Moving the failure handler out and clearing the action ensures that at most one of the two
    // runs, and only once.
    Failure f = std::move(failure_);
    action_ = nullptr;
    if (f) f(*this, error);
}

OAuthAPIRequestLoader::Action OAuthAPIRequestLoader::actionForExternalTarget(ExternalAction action) {
    // An empty action stays an empty Action, so that completed() skips it instead of calling a
    // wrapper around nothing.
    if (!action) return {};
    return [action = std::move(action)](OAuthAPIRequestLoader& loader, const platform::Data&) {
        action(loader.oauthRequest().url(), loader.responseString());
    };
}

void OAuthAPIRequestLoader::completed() {
    // Has to run before the action: handlers such as
    // authenticationRequestForRequestTokenSuccessfulLoad read oauthParameters, and the store must
    // already hold the new tokens.
    interrogateResponseForOAuthData();
    auto self = shared_from_this();
    Action a = std::move(action_);
    failure_ = nullptr;
    if (a) a(*this, data_);
}

// Recognises an OAuth reply by its first characters and moves the sign-in forward. Which tokens
// the store holds tells what the reply answers: none means a new request token, a request token
// alone means the access token, an access token alone means a refresh. With both present no token
// is taken.
void OAuthAPIRequestLoader::interrogateResponseForOAuthData() {
    const std::string body = responseString();
    // An ordinary API reply leaves here untouched, and so does a 401 whose body does not begin
    // with "oauth".
    if (body.size() <= 5 || body.rfind("oauth", 0) != 0 || !credentials_) return;
    const ParameterDictionary params = URLRequestParameter::parameterDictionaryFromString(body);
    oauthResponse_.oauthParameters = params;
    auto& store = *credentials_;
    // Both flags are read before the store is changed. The branches below clear and set tokens, so
    // asking the store again later would give the answer for the next step.
    const bool hasRequest = store.requestToken().has_value();
    const bool hasAccess = store.accessToken().has_value();
    const auto value = [&](const char* k) -> std::optional<std::string> {
        auto it = params.find(k);
        if (it == params.end()) return std::nullopt;
        return it->second;
    };
    if (oauthResponse_.urlResponse.statusCode == 401 || (body.size() > 13 && body.rfind("oauth_problem", 0) == 0)) {
        if (auto problem = value("oauth_problem"); problem && *problem == "token_rejected") {
            if (hasRequest && !hasAccess) {
                // A refused request token is useless and is dropped, so the next authenticate()
                // asks for a new one. A refused access token is only announced and stays in the
                // store.
                store.setRequestToken(std::nullopt);
                store.setRequestTokenSecret(std::nullopt);
                post(OAuthNotificationRequestTokenRejected, params);
            } else if (hasAccess && !hasRequest) {
                post(OAuthNotificationAccessTokenRejected, params);
            }
        }
        // Posted for every problem, after the more specific notification where there is one.
        post(OAuthNotificationErrorHasOccurred, params);
        return;
    }
    auto token = value("oauth_token");
    // The body has to begin with "oauth_token", as in "oauth_token=t&oauth_token_secret=s"; a
    // reply that names another parameter first is not taken for a token.
    if (body.size() <= 11 || body.rfind("oauth_token", 0) != 0 || !token) return;
    const auto secret = value("oauth_token_secret");
    if (!hasRequest && !hasAccess) {
        store.setRequestToken(*token);
        // A reply without a secret stores an empty one, so that no secret of an earlier token
        // stays paired with the new token.
        store.setRequestTokenSecret(secret.value_or(""));
        post(OAuthNotificationRequestTokenReceived, params);
    } else if (hasRequest && !hasAccess) {
        // The request token is used up by the exchange. If it stayed beside the access token,
        // later replies would match none of these branches and refreshed tokens would be ignored.
        store.setRequestToken(std::nullopt);
        store.setRequestTokenSecret(std::nullopt);
        store.setAccessToken(*token);
        store.setAccessTokenSecret(secret.value_or(""));
        if (auto handle = value("oauth_session_handle")) store.setSessionHandle(*handle);
        post(OAuthNotificationAccessTokenReceived, params);
    } else if (hasAccess && !hasRequest) {
        store.setAccessToken(*token);
        store.setAccessTokenSecret(secret.value_or(""));
        // The stored handle is replaced only when the reply brings a new one; otherwise the old
        // one remains for the next refresh.
        if (auto handle = value("oauth_session_handle")) store.setSessionHandle(*handle);
        post(OAuthNotificationAccessTokenRefreshed, params);
    }
}

// ---- OAuthAPI ---------------------------------------------------------------------

std::shared_ptr<OAuthAPI> OAuthAPI::initWithCredentialsAndBaseURL(CredentialDictionary credentials,
                                                                const std::string& baseURL) {
    return initWithCredentialsAuthenticationURLAndBaseURL(std::move(credentials), baseURL, baseURL);
}

std::shared_ptr<OAuthAPI> OAuthAPI::initWithCredentialsAuthenticationURLAndBaseURL(
    CredentialDictionary credentials, const std::string& authenticationURL, const std::string& baseURL) {
    return initWithCredentialsAuthenticationURLAndBaseURLAutoStart(std::move(credentials), authenticationURL, baseURL,
                                                                   true);
}

// The order matters: the method and the signature scheme both need credentials_, and
// authenticate() needs all of them. The method gets the API as a weak pointer, so the two do not
// keep each other alive. Throws when no sign-in addresses are configured for authenticationURL,
// and with autoStart also when the consumer key is missing.
std::shared_ptr<OAuthAPI> OAuthAPI::initWithCredentialsAuthenticationURLAndBaseURLAutoStart(
    CredentialDictionary credentials, const std::string& authenticationURL, const std::string& baseURL,
    bool autoStart) {
    std::shared_ptr<OAuthAPI> api(new OAuthAPI());
    api->baseURL_ = baseURL;
    api->authenticationURL_ = authenticationURL;
    api->authenticationState_ = kUnauthenticated;
    api->credentials_ = std::make_shared<OAuthCredentialConcreteStore>(std::move(credentials), baseURL,
                                                                       authenticationURL);
    api->authenticationMethod_ = OAuthAuthenticationMethod::initWithAPIForURL(api, authenticationURL);
    api->setSignatureScheme(kHMACSHA1);
    if (autoStart) api->authenticate();
    return api;
}

void OAuthAPI::setSignatureScheme(int scheme) {
    signatureScheme_ = scheme;
    // Any value other than the plaintext and RSA constants selects HMAC-SHA1. The name goes into
    // the shared store, so it applies to the next request signed, including one from a loader
    // created earlier.
    credentials_->setSignatureMethod(scheme == kPlaintext ? "PLAINTEXT" : scheme == kRSASHA1 ? "RSA-SHA1" : "HMAC-SHA1");
}

void OAuthAPI::authenticate() {
    if (!credentials_->consumerKey())
        throw NamedException("NSInternalInconsistencyException", "A Consumer Key is required for use of OAuth.");
    if (authenticationMethod_) authenticationMethod_->authenticate();
}

void OAuthAPI::discardCredentials() {
    // Forgets the credentials without telling the service; a new sign-in starts with the next
    // authenticate().
    credentials_->discardOAuthCredentials();
    authenticationState_ = kUnauthenticated;
}

// Starts an asynchronous load and owns the loader until its success or failure handler has run.
// The handlers are set before the load begins, so no reply can arrive without them.
void OAuthAPI::startLoader(const std::shared_ptr<OAuthAPIRequestLoader>& loader, Action action,
                           OAuthAPIRequestLoader::Failure failure) {
    activeLoaders_.push_back(loader);
    // A weak reference, so that a request in flight does not keep the API alive; if the API is
    // gone when the reply comes, there is no list left to clean.
    std::weak_ptr<OAuthAPI> weak = weak_from_this();
    const auto finish = [weak](OAuthAPIRequestLoader& l) {
        auto self = weak.lock();
        if (!self) return;
        auto& list = self->activeLoaders_;
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &l; }), list.end());
    };
    // The caller's handler runs first; then the loader is let go.
    loader->setAction([action = std::move(action), finish](OAuthAPIRequestLoader& l, const platform::Data& d) {
        if (action) action(l, d);
        finish(l);
    });
    loader->setFailure([failure = std::move(failure), finish](OAuthAPIRequestLoader& l, const Error& e) {
        if (failure) failure(l, e);
        finish(l);
    });
    loader->loadSynchronously(false);
}

std::shared_ptr<OAuthAPIRequestLoader> OAuthAPI::loaderFor(const std::optional<std::string>& method,
                                                           const std::string& url, const ParameterDictionary& params,
                                                           const std::string& httpMethod) {
    if (!method) {
        auto parsed = platform::URL::parse(url);
        const bool bare = !parsed || ((parsed->path.empty() || parsed->path == "/") && !parsed->query);
        if (bare) throw NamedException("OAuthNilMethodRequestException", "Nil was passed as the method to be performed on " + url);
    }
    const std::string requestURL = method ? resolveURL(url, *method) : url;
    auto list = URLRequestParameter::parametersFromString(
        requestURL.find('?') == std::string::npos ? std::string_view() : std::string_view(requestURL).substr(requestURL.find('?') + 1));
    auto own = URLRequestParameter::parametersFromDictionary(params);
    // Parameters from the address come first, then the caller's. The list is joined without
    // looking for duplicates, so a name given in both places is in it twice.
    list.insert(list.end(), own.begin(), own.end());
    OAuthURLRequest request(urlByRemovingQuery(requestURL), std::move(list));
    request.setHTTPMethod(httpMethod);
    auto loader = OAuthAPIRequestLoader::initWithRequest(std::move(request));
    // The store is shared, not copied: tokens that the loader finds in its reply are at once the
    // ones used for the API's next request.
    loader->setCredentials(credentials_);
    return loader;
}

}  // namespace zr

namespace zr {

void OAuthAPI::performMethodWithTargetAndAction(const std::optional<std::string>& method, Action action) {
    performMethodAtURLWithParametersWithTargetAndAction(method, baseURL_, {}, std::move(action));
}

void OAuthAPI::performMethodAtURLWithParametersWithTargetAndAction(const std::optional<std::string>& method,
                                                                   const std::string& url,
                                                                   const ParameterDictionary& params, Action action) {
    performMethodAtURLWithParametersWithTargetAndActionUsingHTTPMethod(method, url, params, std::move(action), "GET");
}

void OAuthAPI::performPOSTMethodAtURLWithParametersWithTargetAndAction(const std::optional<std::string>& method,
                                                                       const std::string& url,
                                                                       const ParameterDictionary& params,
                                                                       Action action) {
    performMethodAtURLWithParametersWithTargetAndActionUsingHTTPMethod(method, url, params, std::move(action), "POST");
}

void OAuthAPI::performMethodAtURLWithParametersWithTargetAndActionUsingHTTPMethod(
    const std::optional<std::string>& method, const std::string& url, const ParameterDictionary& params, Action action,
    const std::string& httpMethod) {
    // No failure handler is passed, so the caller's action does not run when the connection fails.
    startLoader(loaderFor(method, url, params, httpMethod), std::move(action), {});
}

void OAuthAPI::performURLRequestWithTargetAndAction(const platform::URLRequest& request, Action action) {
    auto parsed = platform::URL::parse(request.url);
    if (!parsed || ((parsed->path.empty() || parsed->path == "/") && !parsed->query))
        throw NamedException("OAuthNilMethodRequestException",
                             "Nil was passed as the method to be performed on " + request.url);
    // Going through oauthRequestOf brings the fields of a form body into the signature, which a
    // request built from the address alone would miss.
    auto loader = OAuthAPIRequestLoader::initWithRequest(oauthRequestOf(request));
    loader->setCredentials(credentials_);
    startLoader(loader, std::move(action), {});
}

platform::Data OAuthAPI::dataForMethod(const std::string& method) {
    return dataForURLAndMethodWithParameters(baseURL_, method, {});
}

platform::Data OAuthAPI::dataForMethodWithParameters(const std::string& method, const ParameterDictionary& params) {
    return dataForURLAndMethodWithParameters(baseURL_, method, params);
}

// Blocks the calling thread. When the load fails the loader's data was never filled, so the result
// is empty and looks the same as an empty reply. The local pointer keeps the loader alive, so it
// need not enter the API's list.
platform::Data OAuthAPI::dataForURLAndMethodWithParameters(const std::string& url,
                                                           const std::optional<std::string>& method,
                                                           const ParameterDictionary& params) {
    auto loader = loaderFor(method, url, params, "GET");
    loader->loadSynchronously(true);
    return loader->data();
}

// ---- authentication methods -------------------------------------------------------

namespace {
// Guards the configuration below, which is read and replaced as a whole.
std::mutex& defaultsMutex() {
    static std::mutex m;
    return m;
}
Value& oauthDefaults() {
    static Value v;
    return v;
}
std::function<void(const std::string&)>& urlOpener() {
    static std::function<void(const std::string&)> f;
    return f;
}
constexpr const char* kOAuthMethodClass = "OAuthAuthenticationMethodOAuth";

void openInBrowser(const std::string& url) {
    // An opener that has been set replaces the desktop's browser entirely; it is empty until
    // setURLOpener is called.
    if (urlOpener()) {
        urlOpener()(url);
        return;
    }
    // Not found, or found with no browser to hand the page to: the sign-in waits for nothing,
    // so the log says why.
    const auto noBrowser = [url] { cloudLog("OAuth: no browser to open " + url); };
    // Two failures end in the same log line: a true result here means that the program could not
    // be started, and a non-zero status arrives later when it started but could not open the page.
    // The lambda holds its own copy of url because it outlives this call.
    if (platform::startProgram({"xdg-open", url}, [noBrowser](int status) {
            if (status != 0) noBrowser();
        }))
        noBrowser();
}

// Wall-clock time, because the expiry date is saved in the user defaults and compared again after
// a restart.
double nowSinceReferenceDate() { return platform::Clock::current().wallNow().secondsSinceReferenceDate; }
}  // namespace

// Takes effect for methods created afterwards; an existing one copied its addresses when it was
// constructed.
void OAuthAuthenticationMethod::setOAuthDefaults(Value defaults) {
    std::lock_guard lock(defaultsMutex());
    oauthDefaults() = std::move(defaults);
}

// Finds the configuration entry whose domain matches the URL; the first match in key order
// decides. An entry with a list of preferred methods holds one sub-dictionary per method, and the
// first name in the list selects it; an entry without such a list is itself the configuration.
std::string OAuthAuthenticationMethod::authorizationMethodClassForURLWithConfiguration(const std::string& url,
                                                                                      Value* configuration) {
    Value defaults;
    {
        std::lock_guard lock(defaultsMutex());
        // The value is taken out under the lock and searched after the lock is released.
        defaults = oauthDefaults();
    }
    std::string chosen = kOAuthMethodClass;
    // Reset first, so that a URL without a matching domain leaves a null configuration, which the
    // method's constructor refuses.
    if (configuration) *configuration = Value();
    auto dict = defaults.asDictionary();
    if (!dict) return chosen;
    for (const std::string& domain : dict->keys()) {
        if (!urlDomainMatches(url, domain)) continue;
        const Value& entry = (*dict)[domain];
        const Value& preferred = entry["OAuthAuthenticationPreferredMethods"];
        if (preferred.count() > 0 && preferred.isArray()) {
            const std::string first = preferred[0].stringValue();
            if (first == kOAuthMethodClass) chosen = first;
            if (configuration) *configuration = entry[first];
        } else if (configuration) {
            *configuration = entry;
        }
        break;
    }
    return chosen;
}

std::shared_ptr<OAuthAuthenticationMethod> OAuthAuthenticationMethod::initWithAPIForURL(std::weak_ptr<OAuthAPI> api,
                                                                                      const std::string& url) {
    Value configuration;
    // Only the configuration is used; the returned class name is ignored, as the OAuth method is
    // the one kind built here.
    authorizationMethodClassForURLWithConfiguration(url, &configuration);
    std::shared_ptr<OAuthAuthenticationMethodOAuth> method(
        new OAuthAuthenticationMethodOAuth(std::move(api), configuration));
    // A separate step after construction, because observe() uses shared_from_this(), which does
    // not work inside a constructor.
    method->observe();
    return method;
}

// The timer's callback holds the method weakly, so the timer would go on firing for nothing if it
// were not stopped here.
OAuthAuthenticationMethod::~OAuthAuthenticationMethod() { stopRefreshTimer(); }

void OAuthAuthenticationMethod::authenticate() {
    throw NamedException("Not Implemented", "All subclasses of OAuthAuthenticationMethod are required to implement -authenticate");
}

void OAuthAuthenticationMethod::stopRefreshTimer() {
    if (refreshTimer_) refreshTimer_->invalidate();
    refreshTimer_.reset();
}

void OAuthAuthenticationMethod::setTokenRefreshInterval(double seconds) {
    // A running timer is left as it is: to change the interval, call stopRefreshTimer() first.
    // Written as !(seconds > 0), the test refuses NaN as well as zero and negative values.
    if (refreshTimerRunning() || !(seconds > 0)) return;
    std::weak_ptr<OAuthAuthenticationMethod> weak = weak_from_this();
    refreshTimer_ = platform::Timer::scheduledTimer(seconds, true, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->automaticallyRefreshAccessToken();
    });
}

void OAuthAuthenticationMethod::automaticallyRefreshAccessToken() { refreshAccessToken(); }

// Asks the access token address for a new token, identified by the session handle. No handlers are
// given: the loader itself stores the new token and posts the notification, since the store then
// holds an access token and no request token.
void OAuthAuthenticationMethod::refreshAccessToken() {
    auto api = oauthAPI_.lock();
    if (!api || oauthGetAccessTokenURL_.empty()) return;
    auto loader = OAuthAPIRequestLoader::initWithURL(oauthGetAccessTokenURL_);
    loader->oauthRequest().addParameters(
        {URLRequestParameter("oauth_session_handle", api->credentials()->sessionHandle())});
    loader->setCredentials(api->credentials());
    api->startLoader(loader, {}, {});
}

// ---- the three-legged dance ---------------------------------------------------------

void OAuthAuthenticationMethodOAuth::setURLOpener(std::function<void(const std::string&)> opener) {
    // Passing an empty function restores the use of the desktop's browser.
    urlOpener() = std::move(opener);
}

OAuthAuthenticationMethodOAuth::OAuthAuthenticationMethodOAuth(std::weak_ptr<OAuthAPI> api, const Value& configuration)
    : OAuthAuthenticationMethod(std::move(api)) {
    // All three addresses are required. The dictionary test is needed beside the count, since an
    // array can have three entries too.
    if (configuration.count() < 3 || !configuration.isDictionary())
        throw NamedException("NSInternalInconsistencyException", "Incorrect number of oauth authorization methods");
    // An empty request token or access token address switches its step off: the functions that
    // would use it return without sending anything.
    oauthRequestTokenURL_ = configuration["OAuthRequestTokenURL"].stringValue();
    oauthAuthorizeTokenURL_ = configuration["OAuthUserAuthorizationURL"].stringValue();
    oauthGetAccessTokenURL_ = configuration["OAuthAccessTokenURL"].stringValue();
}

OAuthAuthenticationMethodOAuth::~OAuthAuthenticationMethodOAuth() {
    // Takes the notification callbacks back by the ids that observe() collected.
    for (auto id : observers_) platform::NotificationCenter::defaultCenter().removeObserverId(id);
}

void OAuthAuthenticationMethodOAuth::observe() {
    auto self = std::static_pointer_cast<OAuthAuthenticationMethodOAuth>(shared_from_this());
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<OAuthAuthenticationMethodOAuth> weak = self;
    // Turns a member function into a callback that first checks whether the method still exists;
    // with a strong reference the callbacks would keep it alive and its destructor, which removes
    // them, would never run.
    const auto bind = [weak](void (OAuthAuthenticationMethodOAuth::*fn)(const platform::Notification&)) {
        return [weak, fn](const platform::Notification& n) {
            if (auto s = weak.lock()) ((*s).*fn)(n);
        };
    };
    observers_.push_back(center.addObserver(self, OAuthNotificationRequestTokenReceived, {},
                                            bind(&OAuthAuthenticationMethodOAuth::requestTokenReceived)));
    observers_.push_back(center.addObserver(self, OAuthNotificationRequestTokenRejected, {},
                                            bind(&OAuthAuthenticationMethodOAuth::requestTokenRejected)));
    observers_.push_back(center.addObserver(self, OAuthNotificationAccessTokenReceived, {},
                                            bind(&OAuthAuthenticationMethodOAuth::accessTokenReceived)));
}

// Takes the one step that the stored tokens allow, so a full sign-in needs two calls: the first
// fetches a request token and shows the confirmation page, the second, after the user has agreed,
// exchanges it for an access token.
void OAuthAuthenticationMethodOAuth::authenticate() {
    auto api = oauthAPI_.lock();
    if (!api) return;
    const auto& store = *api->credentials();
    const bool hasAccess = store.accessToken().has_value();
    const bool hasRequest = store.requestToken().has_value();
    if (!hasAccess && !hasRequest) {
        authenticationRequestForRequestToken();
    } else if (hasRequest && !hasAccess) {
        authenticationRequestForAccessToken();
    } else if (hasAccess) {
        const Value expiry = platform::UserDefaults::standardUserDefaults()->objectForKey(
            kOAuthAutomaticTokenRefreshLastExpiryDate);
        // Without a saved expiry date the token counts as lasting and nothing is sent.
        if (expiry.isNumber() && expiry.doubleValue() < nowSinceReferenceDate()) refreshAccessToken();
    }
}

void OAuthAuthenticationMethodOAuth::authenticationRequestForRequestToken() {
    auto api = oauthAPI_.lock();
    if (!api || oauthRequestTokenURL_.empty()) return;
    // "oob" (out of band) is OAuth's value for an application without a callback address: the
    // service then shows the user a code instead of redirecting.
    std::string callback = "oob";
    if (auto d = delegate_.lock())
        if (auto url = d->callbackURLForCompletedUserAuthorization()) callback = *url;
    auto loader = OAuthAPIRequestLoader::initWithURL(oauthRequestTokenURL_);
    loader->oauthRequest().addParameters({URLRequestParameter("oauth_callback", callback)});
    loader->setCredentials(api->credentials());
    auto self = std::static_pointer_cast<OAuthAuthenticationMethodOAuth>(shared_from_this());
    std::weak_ptr<OAuthAuthenticationMethodOAuth> weak = self;
    api->startLoader(
        loader,
        [weak](OAuthAPIRequestLoader& l, const platform::Data&) {
            if (auto s = weak.lock()) s->authenticationRequestForRequestTokenSuccessfulLoad(l);
        },
        [weak](OAuthAPIRequestLoader& l, const Error& e) {
            if (auto s = weak.lock()) s->loaderDidFailWithError(l, e);
        });
}

// Runs after the loader has stored the request token, and sends the user to the page where access
// is confirmed. A reply without a token opens no page.
void OAuthAuthenticationMethodOAuth::authenticationRequestForRequestTokenSuccessfulLoad(OAuthAPIRequestLoader& loader) {
    const auto& params = loader.oauthResponse().oauthParameters;
    auto token = params.find("oauth_token");
    if (token == params.end()) return;
    std::string url = oauthAuthorizeTokenURL_;
    // An address supplied by the service in its reply takes precedence over the configured one.
    if (auto custom = params.find("xoauth_request_auth_url"); custom != params.end()) url = custom->second;
    std::optional<std::string> callback;
    auto delegate = delegate_.lock();
    if (delegate) callback = delegate->callbackURLForCompletedUserAuthorization();
    ParameterDictionary add{{"oauth_token", token->second}};
    // The callback goes into the page's address only if the service did not confirm it. In OAuth
    // 1.0a it was already sent with the token request.
    if (!oauth10aModeActive_ && callback) add["oauth_callback"] = *callback;
    url = urlByAddingParameterDictionary(url, add);
    if (delegate) {
        auto automatic = delegate->automaticallyRequestAuthenticationFromURLWithCallbackURL(url, callback);
        // Only an explicit false stops here; both true and no answer let the browser open.
        if (automatic && !*automatic) return;  // the delegate shows the page itself
    }
    authenticationRequestForUserPermissionsConfirmationAtURL(url);
}

void OAuthAuthenticationMethodOAuth::authenticationRequestForUserPermissionsConfirmationAtURL(const std::string& url) {
    openInBrowser(url);
}

// Exchanges the confirmed request token. Only a failure handler is needed, because on success the
// loader stores the access token and its notification leads to accessTokenReceived.
void OAuthAuthenticationMethodOAuth::authenticationRequestForAccessToken() {
    auto api = oauthAPI_.lock();
    if (!api || oauthGetAccessTokenURL_.empty()) return;
    auto loader = OAuthAPIRequestLoader::initWithURL(oauthGetAccessTokenURL_);
    if (auto d = delegate_.lock())
        if (auto verifier = d->oauthVerifierForCompletedUserAuthorization())
            loader->oauthRequest().addParameters({URLRequestParameter("oauth_verifier", *verifier)});
    loader->setCredentials(api->credentials());
    std::weak_ptr<OAuthAuthenticationMethodOAuth> weak =
        std::static_pointer_cast<OAuthAuthenticationMethodOAuth>(shared_from_this());
    api->startLoader(loader, {}, [weak](OAuthAPIRequestLoader& l, const Error& e) {
        if (auto s = weak.lock()) s->loaderDidFailWithError(l, e);
    });
}

void OAuthAuthenticationMethodOAuth::loaderDidFailWithError(OAuthAPIRequestLoader&, const Error& error) {
    // The error goes to the delegate alone; the tokens are left as they are, so authenticate() can
    // repeat the same step.
    if (auto d = delegate_.lock()) d->authenticationDidFailWithError(error);
}

void OAuthAuthenticationMethodOAuth::requestTokenReceived(const platform::Notification& n) {
    auto api = oauthAPI_.lock();
    if (!api) return;
    // The presence of the name is what counts, not its value, and the flag is not reset afterwards
    // in this code.
    if (n.userInfo.asDictionary() && n.userInfo.asDictionary()->contains("oauth_callback_confirmed"))
        oauth10aModeActive_ = true;
    api->setCredentialWithName(n.userInfo["oauth_token"].stringValue(), kOAuthRequestTokenCredential);
    api->setCredentialWithName(n.userInfo["oauth_token_secret"].stringValue(), kOAuthRequestTokenSecretCredential);
}

void OAuthAuthenticationMethodOAuth::requestTokenRejected(const platform::Notification&) {
    auto api = oauthAPI_.lock();
    if (!api) return;
    api->removeCredentialNamed(kOAuthRequestTokenCredential);
    api->removeCredentialNamed(kOAuthRequestTokenSecretCredential);
}

// Completes the sign-in: swaps the request credentials for the access credentials, marks the API
// as authenticated and plans the refresh from the token's lifetime.
void OAuthAuthenticationMethodOAuth::accessTokenReceived(const platform::Notification& n) {
    auto api = oauthAPI_.lock();
    if (!api) return;
    // Removed before the access token is set, since the rest of the code tells the phases apart by
    // which of the two tokens exists.
    api->removeCredentialNamed(kOAuthRequestTokenCredential);
    api->removeCredentialNamed(kOAuthRequestTokenSecretCredential);
    api->setCredentialWithName(n.userInfo["oauth_token"].stringValue(), kOAuthCredentialAccessToken);
    api->setCredentialWithName(n.userInfo["oauth_token_secret"].stringValue(), kOAuthCredentialAccessTokenSecret);
    if (n.userInfo["oauth_session_handle"].isString())
        api->setCredentialWithName(n.userInfo["oauth_session_handle"].stringValue(), kOAuthCredentialSessionHandle);
    api->setAuthenticationState(OAuthAPI::kAuthenticated);
    auto defaults = platform::UserDefaults::standardUserDefaults();
    // The lifetime arrives as text. A missing value, or text that is not a number, gives 0 and
    // counts as no expiry.
    const double expiresIn = n.userInfo["oauth_expires_in"].isString()
                                 ? std::strtod(n.userInfo["oauth_expires_in"].stringValue().c_str(), nullptr)
                                 : 0;
    if (expiresIn > 0) {
        // With oauth_expires_in=3600 the saved date is one hour from now and the timer asks for a
        // new token every 3600 seconds. The date serves the next launch, when the timer no longer
        // exists and authenticate() has to decide.
        defaults->setObjectForKey(Value(nowSinceReferenceDate() + expiresIn), kOAuthAutomaticTokenRefreshLastExpiryDate);
        setTokenRefreshInterval(expiresIn);
    } else {
        // A date left from an earlier token would make authenticate() refresh a token that has no
        // expiry.
        defaults->removeObjectForKey(kOAuthAutomaticTokenRefreshLastExpiryDate);
    }
    // Written at once, so that the date is not lost if the application ends abruptly.
    defaults->synchronize();
}

}  // namespace zr
