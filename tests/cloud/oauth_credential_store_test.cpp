/*
 * Builds OAuth credential stores from a dictionary and checks the request parameters and signing
 * key they give, then checks how named credentials reach the platform's secure store. The fixture
 * installs a new secure store as the shared default before the test body runs; the credential
 * stores are not handed it, so they find it through that default. Setting an access token changes
 * memory alone, while setting a credential by name also writes a secure item that a keychain
 * lookup reads back. Fixed nonce and time sources are set where exact parameter values are
 * compared.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cloud/OAuthCredentialStore.h"
#include "platform/SecureStore.h"

using namespace zr;

namespace {

// Holds no token, so a test that needs one adds it, and a store built from this alone shows the
// behaviour without a token.
CredentialDictionary baseCredentials() {
    return {{kOAuthCredentialConsumerKey, "k4vrx7wqpm2tdz9"},
            {kOAuthCredentialConsumerSecret, "h8cjy3nfb6lsq0e"},
            {kOAuthSignatureMethod, "HMAC-SHA1"}};
}

// Each test gets its own secure store in a fresh folder.
class OAuthCredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep folders apart when tests run in parallel
        // processes.
        dir_ = std::filesystem::temp_directory_path() /
               ("zr-oauth-store-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run skips TearDown, and a later process may get the same id, so leftovers go
        // first. Removing a folder that does not exist is no error.
        std::filesystem::remove_all(dir_);
        secure_ = std::make_shared<platform::SecureStore>(dir_);
        // This must happen before a test saves a named credential. The fixture keeps its own
        // pointer so that a test can query the same store directly.
        platform::SecureStore::setDefaultStore(secure_);
    }
    void TearDown() override {
        // The default is cleared before the folder goes, so nothing can reach through it to a
        // store whose files are deleted.
        platform::SecureStore::setDefaultStore(nullptr);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    std::shared_ptr<platform::SecureStore> secure_;
};

}  // namespace

TEST_F(OAuthCredentialStoreTest, ParametersInOrderAndSigningKey) {
    auto d = baseCredentials();
    d[kOAuthCredentialAccessToken] = "tok en";
    d[kOAuthCredentialAccessTokenSecret] = "s/ecret~";
    OAuthCredentialConcreteStore store(d);
    store.setNonceSource([] { return std::string("N"); });
    store.setTimeSource([] { return std::int64_t{1300000000}; });
    // The order is the store's own, not the sorted one used for signing, and values are still
    // unescaped: "tok en" keeps its space.
    const std::vector<URLRequestParameter> expected{
        {"oauth_consumer_key", "k4vrx7wqpm2tdz9"}, {"oauth_token", "tok en"}, {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", "1300000000"},          {"oauth_nonce", "N"},       {"oauth_version", "1.0"}};
    EXPECT_EQ(store.oauthParameters(), expected);
    // The two secrets are escaped first and then joined by "&", so "s/ecret~" becomes "s%2Fecret~"
    // and the joining "&" stays unambiguous.
    EXPECT_EQ(store.signingKey(), "h8cjy3nfb6lsq0e&s%2Fecret~");

    // Without a token, oauth_token is left out instead of being sent empty, giving five parameters
    // instead of six. The signing key still ends in "&". Nonce and time are not fixed here, so
    // just the count and names are checked.
    OAuthCredentialConcreteStore bare(baseCredentials());
    const auto params = bare.oauthParameters();
    ASSERT_EQ(params.size(), 5u);
    for (const auto& p : params) EXPECT_NE(p.name(), "oauth_token");
    EXPECT_EQ(bare.signingKey(), "h8cjy3nfb6lsq0e&");
}

TEST_F(OAuthCredentialStoreTest, TokensVersionTimestampNonce) {
    // With no access token present, the request token and its secret are used. The version given
    // here replaces the "1.0" that appears when the dictionary has none.
    CredentialDictionary d{{kOAuthCredentialConsumerKey, "ck"}, {kOAuthCredentialRequestToken, "rt"},
                           {kOAuthCredentialRequestTokenSecret, "rs"}, {kOAuthVersionParameter, "1.0a"}};
    OAuthCredentialConcreteStore store(d);
    EXPECT_EQ(store.oauthTokenParameter()->value(), "rt");
    EXPECT_EQ(store.tokenSecret(), "rs");
    store.setAccessToken("at");
    store.setAccessTokenSecret("as");
    EXPECT_EQ(store.oauthTokenParameter()->value(), "at");  // the access token wins
    EXPECT_EQ(store.tokenSecret(), "as");
    EXPECT_EQ(store.oauthVersionParameter().value(), "1.0a");
    // Timestamps are 64-bit decimal seconds; nonces are fresh UUIDs.
    store.setTimeSource([] { return std::int64_t{4102444800}; });  // 2100-01-01
    EXPECT_EQ(store.timestamp(), "4102444800");
    // An absent value turns into "" and fails the length check instead of throwing. A UUID has 32
    // hex digits and 4 hyphens, hence 36.
    const auto n1 = store.oauthNonceParameter().value().value_or("");
    const auto n2 = store.oauthNonceParameter().value().value_or("");
    EXPECT_EQ(n1.size(), 36u);
    EXPECT_NE(n1, n2);
}

TEST_F(OAuthCredentialStoreTest, SettersAndSecureItems) {
    CredentialDictionary given = baseCredentials();
    OAuthCredentialConcreteStore store(given);
    // Clearing what was never stored raises nothing; discarding an empty store neither.
    EXPECT_NO_THROW(store.setAccessToken(std::nullopt));
    EXPECT_NO_THROW(store.discardOAuthCredentials());

    store.setAccessToken("tok");
    EXPECT_EQ(store.accessToken(), "tok");
    EXPECT_FALSE(given.count(kOAuthCredentialAccessToken));  // the caller's dictionary is unchanged
    EXPECT_FALSE(store.findValueFromKeychainUsingName(kOAuthCredentialAccessToken));  // memory only

    store.setCredentialWithName("handle-1", kOAuthCredentialSessionHandle);
    store.setCredentialWithName("handle-2", kOAuthCredentialSessionHandle);  // updates, no duplicate
    EXPECT_EQ(store.findValueFromKeychainUsingName(kOAuthCredentialSessionHandle), "handle-2");
    std::vector<platform::SecureItem> items;
    // With just the class set, the query also matches items under other names, so a stored "tok"
    // or a second session handle would raise the count above one.
    platform::SecureItemAttributes all;
    all.itemClass = platform::SecureItemClass::InternetPassword;
    EXPECT_EQ(secure_->copyAllMatching(all, &items),
              platform::errSecSuccess);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].attributes.account, kOAuthCredentialSessionHandle);
    EXPECT_EQ(items[0].attributes.itemType, kOAuthKeychainItemType);
    EXPECT_FALSE(items[0].attributes.server);  // no URL: identified by name alone

    // Discarding clears the tokens in memory and the saved session handle, but the consumer key
    // stays, since it identifies the application and not a user's grant.
    store.discardOAuthCredentials();
    EXPECT_FALSE(store.sessionHandle());
    EXPECT_FALSE(store.accessToken());
    EXPECT_FALSE(store.findValueFromKeychainUsingName(kOAuthCredentialSessionHandle));
    EXPECT_EQ(store.consumerKey(), "k4vrx7wqpm2tdz9");
}

TEST_F(OAuthCredentialStoreTest, BaseUrlHostNamesServerAndDomain) {
    // The host alone is taken from the URL: scheme, port 8443 and path do not appear in the item's
    // server or domain.
    OAuthCredentialConcreteStore store(baseCredentials(), "https://api.skyfold.test:8443/0/");
    store.setCredentialWithName("v", "name");
    std::optional<platform::SecureItemAttributes> item;
    EXPECT_EQ(store.findValueFromKeychainUsingNameReturningItem("name", &item), "v");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->server, "api.skyfold.test");
    EXPECT_EQ(item->securityDomain, "api.skyfold.test");
    // Another host's store does not see the item.
    OAuthCredentialConcreteStore other(baseCredentials(), "https://other.test/");
    EXPECT_FALSE(other.findValueFromKeychainUsingName("name"));
    // Removal comes after the other host's lookup, which would otherwise find nothing whatever its
    // host. It clears both the memory copy and the secure item.
    store.removeCredentialNamed("name");
    EXPECT_FALSE(store.credentialNamed("name"));
    EXPECT_FALSE(store.findValueFromKeychainUsingName("name"));
}
