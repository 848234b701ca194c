// The general OAuth client: its helpers, the reading of token replies, and
// the three-legged dance against an OAuth 1.0a provider built from
// python3-oauthlib's endpoints.
#include <gtest/gtest.h>

#include <filesystem>

#include "cloud/OAuthAPI.h"
#include "common/NotificationRecorder.h"
#include "common/SkyfoldPeer.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/SecureStore.h"
#include "platform/UserDefaults.h"
#include "cloud_test_util.h"
#include "common/RunawayBound.h"

using namespace zr;
using zr::platform::Value;
namespace fs = std::filesystem;

namespace {

// The same pair is given to the provider and to the client in the dance test; signatures are
// accepted only while both sides agree on it.
constexpr const char* kOAuthKey = "k4vrx7wqpm2tdz9";
constexpr const char* kOAuthSecret = "h8cjy3nfb6lsq0e";

// Every OAuth notification posted while it lives.
class NotificationLog : public zr::testing::NotificationRecorder {
public:
    // Tests compare names() with a whole list, so an unexpected notification among these six fails
    // them just as a missing one does.
    NotificationLog()
        : NotificationRecorder({OAuthNotificationRequestTokenReceived, OAuthNotificationRequestTokenRejected,
                                OAuthNotificationAccessTokenReceived, OAuthNotificationAccessTokenRejected,
                                OAuthNotificationAccessTokenRefreshed, OAuthNotificationErrorHasOccurred}) {}
};

class OAuthAPITest : public ::testing::Test {
protected:
    // Both settings are static and would carry over into the next test.
    // MisuseAndMissingConfiguration relies on starting with no configuration at all.
    void TearDown() override {
        OAuthAuthenticationMethod::setOAuthDefaults({});
        OAuthAuthenticationMethodOAuth::setURLOpener(nullptr);
    }
    test::ScopedAppHome home_{"zr-oauth-api"};
};

}  // namespace

// An address needs exactly four decimal parts from 0 to 255. The rows sit on the edges: 255 passes
// and 256 fails, three or five parts fail, and so do an empty part, a trailing dot and a minus
// sign.
TEST(OAuthHelpers, IsIPAddress) {
    struct Row { const char* text; bool ip; };
    for (const Row r : {Row{"127.0.0.1", true}, Row{"255.255.255.255", true}, Row{"0.0.0.0", true},
                        Row{"256.1.1.1", false}, Row{"1.2.3", false}, Row{"1.2.3.4.5", false}, Row{"1.2.3.", false},
                        Row{"a.b.c.d", false}, Row{"1..2.3", false}, Row{"", false}, Row{"1.2.3.-4", false}})
        EXPECT_EQ(isIPAddress(r.text), r.ip) << r.text;
}

// The host is compared without its port and without regard to case, and a match must begin at a
// label boundary. "evilexample.com" ends in "example.com", but the character before that tail is
// "l", not a dot.
TEST(OAuthHelpers, DomainMatches) {
    struct Row { const char* url; const char* domain; bool match; };
    const Row rows[] = {
        {"https://example.com/x", ".example.com", true},
        {"https://API.Example.COM:8443/x", ".example.com", true},
        {"https://a.b.example.com", ".EXAMPLE.com", true},
        {"https://evilexample.com/x", ".example.com", false},
        {"https://example.com.evil.test/", ".example.com", false},
        {"https://xample.com/", ".example.com", false},
        {"https://example.co/", ".example.com", false},
        {"https://example.com/x", "example.com", false},    // same length: only an IP address
        {"https://a.example.com/x", "example.com", true},   // no dot written: still a label boundary
        {"https://evilexample.com/x", "example.com", false},
        {"https://xexample.com/", "example.com", false},    // one shorter, but not the domain's tail
        {"http://127.0.0.1:8080/x", "127.0.0.1", true},
        {"http://127.0.0.1/x", "0.0.1", false},
        {"http://10.0.0.1/", "127.0.0.1", false},
        {"not a url", ".example.com", false},
    };
    for (const auto& r : rows) EXPECT_EQ(urlDomainMatches(r.url, r.domain), r.match) << r.url << " / " << r.domain;
}

TEST(OAuthHelpers, ResolveAndDecode) {
    struct Row { const char* base; const char* ref; const char* out; };
    // The usual rules for relative references: whatever follows the base's last slash is dropped,
    // so "index" gives way to "users". "../up" climbs from /api/v1/ to /api/, "?r=2" keeps the
    // path and replaces only the query, and an absolute reference ignores the base.
    const Row rows[] = {
        {"http://h:1/api/v1/", "users", "http://h:1/api/v1/users"},
        {"http://h/api/v1/index", "users?x=1", "http://h/api/v1/users?x=1"},
        {"http://h/api/v1/", "/root", "http://h/root"},
        {"http://h/api/v1/", "../up", "http://h/api/up"},
        {"http://h", "x", "http://h/x"},
        {"http://h/a?q=1", "?r=2", "http://h/a?r=2"},
        {"http://h/a", "https://other/b", "https://other/b"},
    };
    for (const auto& r : rows) EXPECT_EQ(resolveURL(r.base, r.ref), r.out) << r.base << " + " << r.ref;

    platform::URLResponse latin;
    latin.headerFields = {{"Content-Type", "text/plain; charset=ISO-8859-1"}};
    // Byte 0xE9 is U+00E9 in ISO-8859-1, which takes the two bytes C3 A9 in UTF-8. The charset of
    // the reply's header decides how the body is read.
    EXPECT_EQ(responseString(platform::Data{'c', 'a', 'f', 0xE9}, latin), "caf\xC3\xA9");
    platform::URLResponse none;
    // With no charset given, 0xFF, which can't occur in UTF-8, becomes the replacement character
    // U+FFFD, bytes EF BF BD. The literal is split because "b" is a hex digit and would otherwise
    // be read as part of the \xBD escape.
    EXPECT_EQ(responseString(platform::Data{'a', 0xFF, 'b'}, none), "a\xEF\xBF\xBD" "b");
}

TEST_F(OAuthAPITest, ReadingTokenReplies) {
    // Each row: the tokens the store holds, the reply, the notifications and what the store holds after.
    struct Row {
        const char* name;
        // Whether the store starts out with the request token "rt" or the access token "at".
        bool request, access;
        int status;
        const char* body;
        // Compared in order: a rejection posts its own notification first and the general error
        // after it.
        std::vector<std::string> notes;
        // Empty means that the store must no longer hold, or never have held, such a token.
        std::optional<std::string> requestAfter, accessAfter;
    };
    // The first three replies look alike; what the store already holds decides their meaning. With
    // no token it is a request token, with a request token it is the access token that replaces
    // it, and with an access token it is a refresh. A rejected request token is dropped, while a
    // rejected access token stays in the store.
    const std::vector<Row> rows = {
        {"request token", false, false, 200, "oauth_token=rt2&oauth_token_secret=rs2&oauth_callback_confirmed=true",
         {OAuthNotificationRequestTokenReceived}, "rt2", std::nullopt},
        {"access token", true, false, 200, "oauth_token=at2&oauth_token_secret=as2",
         {OAuthNotificationAccessTokenReceived}, std::nullopt, "at2"},
        {"refreshed", false, true, 200, "oauth_token=at3&oauth_token_secret=as3",
         {OAuthNotificationAccessTokenRefreshed}, std::nullopt, "at3"},
        {"request token rejected", true, false, 401, "oauth_problem=token_rejected",
         {OAuthNotificationRequestTokenRejected, OAuthNotificationErrorHasOccurred}, std::nullopt, std::nullopt},
        {"access token rejected", false, true, 401, "oauth_problem=token_rejected",
         {OAuthNotificationAccessTokenRejected, OAuthNotificationErrorHasOccurred}, std::nullopt, "at"},
        {"other problem", false, true, 400, "oauth_problem=nonce_used",
         {OAuthNotificationErrorHasOccurred}, std::nullopt, "at"},
        {"not oauth", false, false, 200, "hello", {}, std::nullopt, std::nullopt},
        {"too short", false, false, 200, "oauth", {}, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CredentialDictionary d{{kOAuthCredentialConsumerKey, kOAuthKey}};
        if (row.request) d[kOAuthCredentialRequestToken] = "rt";
        if (row.access) d[kOAuthCredentialAccessToken] = "at";
        // No server has to answer at this address: the test plays the connection and calls the
        // loader's callbacks itself.
        auto loader = OAuthAPIRequestLoader::initWithURL("http://127.0.0.1:1/x");
        loader->setCredentials(std::make_shared<OAuthCredentialConcreteStore>(d));
        // Created anew for each row, so that it holds only the notifications of that row's reply.
        NotificationLog log;
        platform::URLResponse response;
        response.statusCode = row.status;
        // Same order as a real connection: the status comes first, then the body, and the finish
        // call comes last, once both are there to be read together.
        loader->connectionDidReceiveResponse(response);
        loader->connectionDidReceiveData(platform::dataFromString(row.body));
        loader->connectionDidFinishLoading();
        EXPECT_EQ(log.names(), row.notes);
        EXPECT_EQ(loader->credentials()->requestToken(), row.requestAfter);
        EXPECT_EQ(loader->credentials()->accessToken(), row.accessAfter);
    }
}

TEST_F(OAuthAPITest, MisuseAndMissingConfiguration) {
    // Without a configuration for the host there is no usable method.
    try {
        // The fixture starts with no OAuth defaults, so no method can be chosen for the host and
        // construction itself throws.
        OAuthAPI::initWithCredentialsAuthenticationURLAndBaseURLAutoStart({{kOAuthCredentialConsumerKey, kOAuthKey}},
                                                                           "http://127.0.0.1:1/", "http://127.0.0.1:1/",
                                                                           false);
        // Reached only if nothing was thrown. FAIL() records the failure and returns from the test
        // without throwing, so the handler below doesn't hide it.
        FAIL() << "no exception";
    } catch (const NamedException& e) {
        EXPECT_EQ(e.reason(), "Incorrect number of oauth authorization methods");
    }
    // The configuration is keyed by host. Under it stand a list of preferred method names and, for
    // each name, a dictionary with its three URLs. The URLs are mere letters because they are only
    // compared here, not requested.
    OAuthAuthenticationMethod::setOAuthDefaults(Value::dictionary(
        {{"127.0.0.1", Value::dictionary({{"OAuthAuthenticationPreferredMethods", Value::array({"NoSuchMethod"})},
                                          {"NoSuchMethod", Value::dictionary({{"OAuthRequestTokenURL", "a"},
                                                                              {"OAuthUserAuthorizationURL", "b"},
                                                                              {"OAuthAccessTokenURL", "c"}})}})}}));
    Value configuration;
    // An unknown method name falls back to the OAuth class, and the unknown name's own dictionary
    // is still returned through the pointer.
    EXPECT_EQ(OAuthAuthenticationMethod::authorizationMethodClassForURLWithConfiguration("http://127.0.0.1/",
                                                                                      &configuration),
              "OAuthAuthenticationMethodOAuth");
    EXPECT_EQ(configuration["OAuthAccessTokenURL"], Value("c"));  // handed over although the class does not exist
    // Empty credentials are accepted as long as auto start is off; the missing consumer key is
    // noticed only at authenticate().
    auto api = OAuthAPI::initWithCredentialsAuthenticationURLAndBaseURLAutoStart({}, "http://127.0.0.1:1/",
                                                                                "http://127.0.0.1:1/", false);
    EXPECT_THROW(api->authenticate(), NamedException);  // no consumer key
    try {
        // The method name is optional so that its absence can be reported; the exception's reason
        // carries the base URL given at construction.
        api->performMethodWithTargetAndAction(std::nullopt, {});
        FAIL() << "no exception";
    } catch (const NamedException& e) {
        EXPECT_EQ(e.name(), "OAuthNilMethodRequestException");
        EXPECT_EQ(e.reason(), "Nil was passed as the method to be performed on http://127.0.0.1:1/");
    }
    // Each scheme constant has to arrive in the credential store as the exact name that OAuth
    // sends in oauth_signature_method.
    api->setSignatureScheme(OAuthAPI::kPlaintext);
    EXPECT_EQ(api->credentials()->signatureMethod(), "PLAINTEXT");
    api->setSignatureScheme(OAuthAPI::kRSASHA1);
    EXPECT_EQ(api->credentials()->signatureMethod(), "RSA-SHA1");
}

namespace {

// Plays the application's side of the dance: it keeps the authorization page's URL for the test,
// hands over the verifier when asked and collects failures for the check at the end.
class DanceDelegate : public OAuthAuthenticationMethodOAuthDelegate {
public:
    // Also serves as a signal: it stays empty until the client wants the page shown, which is what
    // the first wait looks for.
    std::string authorizationURL;
    // Empty during step 1 and filled by the test in step 2, before the second authenticate() asks
    // for it.
    std::optional<std::string> verifier;
    std::vector<platform::Error> failures;
    std::optional<bool> automaticallyRequestAuthenticationFromURLWithCallbackURL(
        const std::string& url, const std::optional<std::string>&) override {
        authorizationURL = url;
        return false;  // the test plays the user
    }
    std::optional<std::string> oauthVerifierForCompletedUserAuthorization() override { return verifier; }
    void authenticationDidFailWithError(const platform::Error& e) override { failures.push_back(e); }
};

}  // namespace

// Goes through the whole OAuth 1.0a exchange against a running provider. The same authenticate()
// call appears three times and does the next thing each time, depending on the stored tokens and
// expiry: fetch a request token, exchange it for an access token, then refresh that one. The steps
// build on each other and can't be reordered.
TEST_F(OAuthAPITest, ThreeLeggedDanceWithOobAndVerifier) {
    zr::testing::OAuthProviderPeer provider(kOAuthKey, kOAuthSecret, 3600);
    // Nothing below can work without the provider, so the test stops here and prints the path of
    // its log.
    ASSERT_TRUE(provider.running()) << provider.logPath();
    const std::string base = provider.baseURL();
    OAuthAuthenticationMethod::setOAuthDefaults(Value::dictionary(
        {{"127.0.0.1",
          Value::dictionary({{"OAuthAuthenticationPreferredMethods", Value::array({"OAuthAuthenticationMethodOAuth"})},
                             {"OAuthAuthenticationMethodOAuth",
                              Value::dictionary({{"OAuthRequestTokenURL", base + "/request_token"},
                                                 {"OAuthUserAuthorizationURL", base + "/authorize"},
                                                 {"OAuthAccessTokenURL", base + "/access_token"}})}})}}));
    std::vector<std::string> opened;
    // Records the URLs instead of opening a browser; the list is expected to stay empty because
    // the delegate handles the page.
    OAuthAuthenticationMethodOAuth::setURLOpener([&](const std::string& url) { opened.push_back(url); });

    // Auto start is off so that the delegate and the notification log are attached before the
    // first request goes out.
    auto api = OAuthAPI::initWithCredentialsAuthenticationURLAndBaseURLAutoStart(
        {{kOAuthCredentialConsumerKey, kOAuthKey}, {kOAuthCredentialConsumerSecret, kOAuthSecret}}, base + "/", base + "/", false);
    // The delegate, the 1.0a mode and the refresh timer are reached through the concrete class; a
    // different method would make the cast null and end the test.
    auto method = std::dynamic_pointer_cast<OAuthAuthenticationMethodOAuth>(api->authenticationMethod());
    ASSERT_TRUE(method);
    auto delegate = std::make_shared<DanceDelegate>();
    method->setDelegate(delegate);
    NotificationLog log;
    auto& loop = platform::RunLoop::current();

    // 1. Request token with "oob".
    api->authenticate();
    // The replies arrive through this thread's run loop, so the test has to run it instead of
    // sleeping. The time limit only stops a hung test, and ASSERT is used because later steps
    // dereference what this one delivers.
    ASSERT_TRUE(loop.runUntil([&] { return !delegate->authorizationURL.empty(); }, zr::testing::kRunawaySeconds));
    EXPECT_TRUE(opened.empty());  // the delegate took the page over
    EXPECT_TRUE(method->oauth10aModeActive());
    EXPECT_EQ(log.names(), std::vector<std::string>{OAuthNotificationRequestTokenReceived});
    const auto requestToken = api->credentials()->requestToken();
    ASSERT_TRUE(requestToken);
    // The token can be read by credential name as well as from the store, and both ways must
    // agree.
    EXPECT_EQ(api->credentialNamed(kOAuthRequestTokenCredential), requestToken);
    EXPECT_EQ(delegate->authorizationURL, base + "/authorize?oauth_token=" + *requestToken);
    // The provider keeps its own record of requests. A count of one shows that getting the request
    // token took a single call, and makes entry 0 the right one to inspect.
    const Value requestLog = provider.command(Value::dictionary({{"cmd", "log"}}))["log"];
    ASSERT_EQ(requestLog.count(), 1u);
    // "oob" means out of band: the provider shows the verifier to the user instead of redirecting
    // to a callback address.
    EXPECT_NE(requestLog[0]["query"].stringValue().find("oauth_callback=oob"), std::string::npos);

    // 2. The user approves; the page shows the verifier.
    platform::URLRequest page;
    page.url = delegate->authorizationURL;
    // Fetching the page stands for the user's approval. The call blocks and returns the body,
    // which is form-encoded like a token reply, so the same parser gets the verifier out of it.
    auto shown = platform::URLConnection::sendSynchronousRequest(page, nullptr);
    ASSERT_TRUE(shown.ok());
    delegate->verifier = URLRequestParameter::parameterDictionaryFromString(
        platform::stringFromData(*shown))["oauth_verifier"];

    // 3. Access token with the verifier.
    api->authenticate();
    ASSERT_TRUE(loop.runUntil([&] { return api->isAuthenticated(); }, zr::testing::kRunawaySeconds));
    // A request token is good for one exchange, so it must be gone from the store once the access
    // token has arrived.
    EXPECT_FALSE(api->credentials()->requestToken());
    const auto accessToken = api->credentials()->accessToken();
    ASSERT_TRUE(accessToken);
    // In OAuth's session extension this handle is sent along to renew an access token, as step 5
    // does.
    EXPECT_TRUE(api->credentials()->sessionHandle());
    // Fails only if both lookups find a request token; it passes as soon as either comes back
    // empty.
    EXPECT_FALSE(api->credentialNamed(kOAuthRequestTokenCredential) &&
                 api->credentials()->findValueFromKeychainUsingName(kOAuthRequestTokenCredential));
    // The access token must be in the secure store as well as in memory, under its credential
    // name.
    EXPECT_EQ(api->credentials()->findValueFromKeychainUsingName(kOAuthCredentialAccessToken), accessToken);
    EXPECT_TRUE(method->refreshTimerRunning());
    // The expiry is kept in the user defaults as seconds since the reference date, so it can be
    // compared with the clock directly and overwritten in step 5.
    const double expiry = platform::UserDefaults::standardUserDefaults()
                              ->objectForKey(kOAuthAutomaticTokenRefreshLastExpiryDate)
                              .doubleValue();
    // The provider was started with 3600, so the expiry should lie an hour ahead. The 60 seconds
    // of slack cover the time between the token's issue and this check.
    EXPECT_NEAR(expiry, platform::Clock::current().wallNow().secondsSinceReferenceDate + 3600, 60);

    // 4. A signed call with the access token.
    std::string reply;
    // The relative name is resolved against the base URL. The callback runs from the run loop, and
    // filling the reply is what ends the wait below.
    api->performMethodWithTargetAndAction("resource", [&](OAuthAPIRequestLoader& l, const platform::Data&) {
        reply = l.responseString();
    });
    ASSERT_TRUE(loop.runUntil([&] { return !reply.empty(); }, zr::testing::kRunawaySeconds));
    // The provider puts the access token into its answer, which shows that the signed request
    // reached it with the right one.
    EXPECT_EQ(reply, "hello " + *accessToken);
    // The loader must be off the active list once its callback has run, or finished calls would
    // pile up.
    EXPECT_EQ(api->activeLoaderCount(), 0u);
    // The same call for a target outside the library: the request's URL and the text.
    std::string url, text;
    api->performMethodWithTargetAndAction(
        "resource", OAuthAPIRequestLoader::actionForExternalTarget([&](const std::string& u, const std::string& t) {
            url = u;
            text = t;
        }));
    // Waiting on the text is enough, as the callback sets the URL before it.
    ASSERT_TRUE(loop.runUntil([&] { return !text.empty(); }, zr::testing::kRunawaySeconds));
    EXPECT_EQ(url, base + "/resource");
    EXPECT_EQ(text, "hello " + *accessToken);

    // 5. Past the stored expiry, authenticating refreshes the token.
    platform::UserDefaults::standardUserDefaults()->setObjectForKey(
        Value(platform::Clock::current().wallNow().secondsSinceReferenceDate - 1),
        kOAuthAutomaticTokenRefreshLastExpiryDate);
    // Clears the notifications of the earlier steps, so the wait below ends on a new one and the
    // comparison sees only the refresh.
    log.clear();
    // The stored expiry now lies one second in the past, so this call renews the token instead of
    // keeping the current one, with no user step in between.
    api->authenticate();
    ASSERT_TRUE(loop.runUntil([&] { return !log.posted().empty(); }, zr::testing::kRunawaySeconds));
    EXPECT_EQ(log.names(), std::vector<std::string>{OAuthNotificationAccessTokenRefreshed});
    const auto refreshed = api->credentials()->accessToken();
    ASSERT_TRUE(refreshed);
    // A new value shows that the token was really exchanged and not just announced again.
    EXPECT_NE(*refreshed, *accessToken);
    // dataForMethod returns the body directly, with no callback or wait. The answer contains the
    // new token, so later calls are signed with it.
    EXPECT_EQ(api->dataForMethod("resource"), platform::dataFromString("hello " + *refreshed));
    // Checked last so that it covers all five steps: no failure may have reached the delegate
    // along the way.
    EXPECT_TRUE(delegate->failures.empty());
}
