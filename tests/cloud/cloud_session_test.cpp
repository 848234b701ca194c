/*
 * Exercises a cloud session's stored link from saving to removal, each test working in a temporary
 * home of its own. Tokens go in through updateAccessTokenAccessTokenSecret, and the results are
 * read at three places: the session object, the defaults file on disk and the secure store. Most
 * of the tests then call restart() and build a second session with the same key, so whatever it
 * knows must have come from disk. The shared session is static state outside that home, which is
 * why TearDown clears it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cloud/CloudLog.h"
#include "cloud/CloudSession.h"
#include "platform/Files.h"
#include "platform/SecureStore.h"
#include "platform/UserDefaults.h"
#include "cloud_test_util.h"

using namespace zr;
using zr::platform::Value;
namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "k4vrx7wqpm2tdz9";
constexpr const char* kSecret = "h8cjy3nfb6lsq0e";

// A private home with its own defaults and secure store; restart() drops
// every in-memory object, as a new launch of the process would.
class CloudSessionTest : public ::testing::Test {
protected:
    // Googletest runs this before the fixture's members are destroyed, so the shared session is
    // let go while the home's folder, defaults and secure store still exist.
    void TearDown() override { CloudSession::setSharedSession(nullptr); }
    void restart() { home_.restart(); }
    fs::path keychainDir() const { return home_.keychainDir(); }
    // Reads the raw bytes on disk instead of asking the defaults object, so a test sees what was
    // really written, secrets included.
    std::string defaultsFileText() const {
        return test::readFile(platform::UserDefaults::standardUserDefaults()->filePath());
    }
    test::ScopedAppHome home_{"zr-cloud-session"};
};

}  // namespace

TEST_F(CloudSessionTest, LinkSurvivesRestartWithSecretsInSecureStore) {
    auto session = CloudSession::initWithConsumerKeyConsumerSecret(kKey, kSecret);
    EXPECT_FALSE(session->isLinked());
    EXPECT_EQ(session->credentialStore().signatureMethod(), "HMAC-SHA1");
    session->updateAccessTokenAccessTokenSecret("tok-1", "sec-1");
    EXPECT_TRUE(session->isLinked());
    // The defaults file names the link but holds no secret.
    const std::string text = defaultsFileText();
    // Finding the key shows that the record has already reached the file; without this check the
    // two searches below would also pass on an empty file.
    EXPECT_NE(text.find(kCloudSavedCredentialsKey), std::string::npos);
    EXPECT_EQ(text.find("tok-1"), std::string::npos);
    EXPECT_EQ(text.find("sec-1"), std::string::npos);
    // The secret is missing from the file but present here, so savedCredentials() has to join the
    // defaults record with what the secure store holds.
    EXPECT_EQ(session->savedCredentials()[kOAuthCredentialAccessTokenSecret], Value("sec-1"));

    restart();
    auto again = CloudSession::initWithConsumerKeyConsumerSecret(kKey, kSecret);
    EXPECT_TRUE(again->isLinked());
    EXPECT_EQ(again->credentialStore().accessToken(), "tok-1");
    EXPECT_EQ(again->credentialStore().accessTokenSecret(), "sec-1");
    // OAuth 1.0 signs HMAC-SHA1 with the consumer secret, an ampersand and the token secret. Only
    // the second half comes from storage; the first is the one just passed in.
    EXPECT_EQ(again->credentialStore().signingKey(), std::string(kSecret) + "&sec-1");
}

TEST_F(CloudSessionTest, UnlinkIsWrittenAtOnce) {
    auto session = CloudSession::initWithConsumerKeyConsumerSecret(kKey, kSecret);
    session->updateAccessTokenAccessTokenSecret("tok", "sec");
    session->unlink();
    EXPECT_FALSE(session->isLinked());
    EXPECT_TRUE(session->savedCredentials().isNull());
    // Already on disk, read by another object: a crash now must not bring the link back.
    EXPECT_TRUE(platform::UserDefaults(platform::UserDefaults::standardUserDefaults()->filePath())
                    .objectForKey(kCloudSavedCredentialsKey)
                    .isNull());
    restart();
    EXPECT_FALSE(CloudSession::initWithConsumerKeyConsumerSecret(kKey, kSecret)->isLinked());
    std::vector<platform::SecureItem> items;
    platform::SecureItemAttributes all;
    // Only the item class is set, so the query matches internet passwords of whatever account or
    // server. "Not found" therefore means that unlinking left no such item behind.
    all.itemClass = platform::SecureItemClass::InternetPassword;
    EXPECT_EQ(platform::SecureStore::defaultStore()->copyAllMatching(all, &items), platform::errSecItemNotFound);
}

TEST_F(CloudSessionTest, CredentialsOfAnotherConsumerKeyAreDiscarded) {
    // The session is not kept in a variable: only what it stored matters to the one created after
    // the restart.
    CloudSession::initWithConsumerKeyConsumerSecret("other-key", "other-secret")
        ->updateAccessTokenAccessTokenSecret("tok", "sec");
    restart();
    auto session = CloudSession::initWithConsumerKeyConsumerSecret(kKey, kSecret);
    EXPECT_FALSE(session->isLinked());
    // The record itself must be gone, not just ignored, and creating the session is enough to
    // remove it.
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults()->objectForKey(kCloudSavedCredentialsKey).isNull());
    EXPECT_TRUE(session->savedCredentials().isNull());
}

TEST_F(CloudSessionTest, LegacyPlainCredentialsStillLink) {
    // Writes the token and its secret straight into the defaults, with nothing in the secure
    // store. The consumer key has to equal kKey, or the record would be discarded as in the test
    // above.
    platform::UserDefaults::standardUserDefaults()->setObjectForKey(
        Value::dictionary({{kOAuthCredentialConsumerKey, kKey},
                           {kOAuthCredentialAccessToken, "old-tok"},
                           {kOAuthCredentialAccessTokenSecret, "old-sec"}}),
        kCloudSavedCredentialsKey);
    auto session = CloudSession::initWithConsumerKeyConsumerSecret(kKey, kSecret);
    EXPECT_EQ(session->credentialStore().accessToken(), "old-tok");
    session->saveCredentials(Value());  // a null value changes nothing
    EXPECT_EQ(session->savedCredentials()[kOAuthCredentialAccessToken], Value("old-tok"));
}

TEST_F(CloudSessionTest, BrokenSecureStoreNeverLeaksSecretsOrBlocksUnlink) {
    // A file where the store's folder should be: every secure-store call fails.
    fs::remove_all(keychainDir());
    // The parent folder must exist because an ofstream creates a file but no folders. The
    // temporary stream closes at the end of its statement, so the text is on disk before the
    // session is created.
    fs::create_directories(keychainDir().parent_path());
    std::ofstream(keychainDir()) << "not a folder";
    std::vector<std::string> log;
    // The sink holds a reference to the local log, so it is reset below before that vector goes
    // out of scope.
    setCloudLogSink([&](const std::string& line) { log.push_back(line); });
    auto session = CloudSession::initWithConsumerKeyConsumerSecret(kKey, kSecret);
    session->updateAccessTokenAccessTokenSecret("tok-broken", "sec-broken");
    EXPECT_TRUE(session->isLinked());  // linked for this run
    // When the secure store refuses the secret, it must not fall back to the plain defaults file;
    // the failure shows up in the log instead.
    EXPECT_EQ(defaultsFileText().find("sec-broken"), std::string::npos);
    EXPECT_FALSE(log.empty());
    session->unlink();
    setCloudLogSink(nullptr);
    EXPECT_FALSE(session->isLinked());
    restart();
    // The link stays gone after a restart even though the secure store failed during the unlink
    // too.
    EXPECT_FALSE(CloudSession::initWithConsumerKeyConsumerSecret(kKey, kSecret)->isLinked());
}

TEST_F(CloudSessionTest, SharedSessionAndHostSettings) {
    // Holds only if no earlier test in the same process left a shared session behind.
    EXPECT_FALSE(CloudSession::sharedSession());
    auto session = CloudSession::initWithConsumerKeyConsumerSecret(kKey, kSecret);
    CloudSession::setSharedSession(session);
    EXPECT_EQ(CloudSession::sharedSession(), session);
    EXPECT_EQ(CloudAPIHost(), kCloudDefaultAPIHost);
    EXPECT_EQ(CloudContentHost(), kCloudDefaultContentHost);
    // No restart follows, so the host is looked up in the defaults at each call and not remembered
    // from the first one.
    platform::UserDefaults::standardUserDefaults()->setObjectForKey(Value("127.0.0.1:8443"), kCloudAPIHostKey);
    EXPECT_EQ(CloudAPIHost(), "127.0.0.1:8443");
}
