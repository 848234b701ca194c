// Signing vectors. The expected base strings and signatures were computed
// independently with python3-oauthlib (oauthlib.oauth1.rfc5849.signature)
// for the same credentials, nonce and timestamp.
#include <gtest/gtest.h>

#include <string>

#include "cloud/OAuthSigning.h"
#include "platform/Base64.h"

using namespace zr;

namespace {

// The GET vector's base string spells this value out and its signature depends on it, so a change
// here means computing both again.
constexpr const char* kNonce = "0F8A3C52-7B1E-4D2A-9C6B-3E5F7A9B1D2C";

// The parameters a credential store with this nonce and time gives (their order is the store's).
std::vector<URLRequestParameter> oauthParameters(bool withToken, const char* nonce = kNonce) {
    // Names are deliberately left unsorted, with the timestamp before the nonce, because sorting
    // belongs to the signing step. Values are unescaped for the same reason.
    std::vector<URLRequestParameter> p{{"oauth_consumer_key", "k4vrx7wqpm2tdz9"}};
    if (withToken) p.emplace_back("oauth_token", "tok en");
    p.emplace_back("oauth_signature_method", "HMAC-SHA1");
    p.emplace_back("oauth_timestamp", "1300000000");
    p.emplace_back("oauth_nonce", nonce);
    p.emplace_back("oauth_version", "1.0");
    return p;
}

}  // namespace

TEST(OAuthSigning, EscapingTable) {
    struct Row { const char* in; const char* out; };
    // Letters, digits and "-._~" stay as they are; other bytes become "%" and two upper-case hex
    // digits. Escaping works byte by byte, so the two-byte UTF-8 "\xC3\xA9" gives "%C3%A9".
    const Row rows[] = {
        {"a b", "a%20b"}, {"/", "%2F"}, {"~", "~"}, {"-._", "-._"}, {"\xC3\xA9", "%C3%A9"},
        {"%", "%25"}, {":?=,!$&'()*+;[]@#", "%3A%3F%3D%2C%21%24%26%27%28%29%2A%2B%3B%5B%5D%40%23"},
        {"\"<>\n", "%22%3C%3E%0A"}, {"AZaz09", "AZaz09"},
    };
    for (const auto& r : rows) EXPECT_EQ(stringByAddingURIPercentEscapes(r.in), r.out) << r.in;
}

// Follows one GET request through each stage, from sorted parameters to parameter string, base
// string and signed URL, so a failure shows which stage went wrong.
TEST(OAuthSigning, GetVectorMatchesIndependentImplementation) {
    auto params = oauthParameters(true);
    params.emplace_back("hash", "a b/c~\xC3\xA9");
    OAuthURLRequest request("http://api.skyfold.test/0/metadata/skyfold/Apps", params);
    auto sorted = params;
    // Just this copy is sorted; the request was built from the unsorted list. The signed URL can
    // match parameterString below only if signing sorts the parameters itself.
    std::stable_sort(sorted.begin(), sorted.end());
    const std::string parameterString = URLRequestParameter::parameterStringForParameters(sorted);
    EXPECT_EQ(parameterString,
              "hash=a%20b%2Fc~%C3%A9&oauth_consumer_key=k4vrx7wqpm2tdz9&oauth_nonce=" + std::string(kNonce) +
                  "&oauth_signature_method=HMAC-SHA1&oauth_timestamp=1300000000&oauth_token=tok%20en&oauth_version=1.0");
    // The base string joins method, escaped URL and escaped parameter string with "&". The
    // parameter string is escaped a second time here, so the space that was "%20" becomes "%2520",
    // while "~" stays unchanged.
    EXPECT_EQ(OAuthSignatureParameter::signatureBaseStringUsingParameterStringForRequest(parameterString, request),
              "GET&http%3A%2F%2Fapi.skyfold.test%2F0%2Fmetadata%2Fskyfold%2FApps&hash%3Da%2520b%252Fc~%25C3%25A9%26"
              "oauth_consumer_key%3Dk4vrx7wqpm2tdz9%26oauth_nonce%3D0F8A3C52-7B1E-4D2A-9C6B-3E5F7A9B1D2C%26"
              "oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1300000000%26oauth_token%3Dtok%2520en%26"
              "oauth_version%3D1.0");
    // The key is passed already escaped and joined, in the form the credential store's
    // signingKey() returns, and must not be escaped again.
    auto signedRequest = request.urlRequestSignedWithSecretUsingMethod("h8cjy3nfb6lsq0e&s%2Fecret~", "HMAC-SHA1");
    EXPECT_EQ(signedRequest.httpMethod, "GET");
    // The signature is added after the parameters it covers and is not itself signed. Its Base64
    // padding "=" is escaped to "%3D".
    EXPECT_EQ(signedRequest.url, "http://api.skyfold.test/0/metadata/skyfold/Apps?" + parameterString +
                                     "&oauth_signature=1ASEiLIm5LY5a8Blilymkk6azPY%3D");
    EXPECT_TRUE(signedRequest.httpBody.empty());
    EXPECT_FALSE(signedRequest.valueForHTTPHeaderField("Content-Type"));
    // Signing also changes the request object: afterwards its plain urlRequest() gives the URL
    // with the signature.
    EXPECT_EQ(request.urlRequest().url, signedRequest.url);
}

TEST(OAuthSigning, PostVectorWithoutTokenWithEqualNames) {
    auto params = oauthParameters(false, "N");
    params.emplace_back("root", "skyfold");
    // The two "path" values are given in the reverse of their final order, so the body shows the
    // sort: "%2Fa" comes before "%2Fx%20y".
    params.emplace_back("path", "/x y");
    params.emplace_back("path", "/a");  // equal names are ordered by value
    // Scheme and host only: the base string gets "/" appended.
    OAuthURLRequest request("https://api.skyfold.test", params);
    request.setHTTPMethod("POST");
    auto signedRequest = request.urlRequestSignedWithSecretUsingMethod("h8cjy3nfb6lsq0e&", "HMAC-SHA1");
    const std::string body =
        "oauth_consumer_key=k4vrx7wqpm2tdz9&oauth_nonce=N&oauth_signature_method=HMAC-SHA1&oauth_timestamp=1300000000"
        "&oauth_version=1.0&path=%2Fa&path=%2Fx%20y&root=skyfold&oauth_signature=MaTDj7FTABcZG4ol99BxGPA8M3Y%3D";
    // For POST the parameters travel in the body and the URL stays as given. The "/" added for the
    // base string does not show up here.
    EXPECT_EQ(signedRequest.url, "https://api.skyfold.test");
    EXPECT_EQ(platform::stringFromData(signedRequest.httpBody), body);
    EXPECT_EQ(signedRequest.valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
    // The length counts the escaped body including the signature appended at its end.
    EXPECT_EQ(signedRequest.valueForHTTPHeaderField("content-length"), std::to_string(body.size()));
}

TEST(OAuthSigning, SignatureAlwaysLastAndPlaintext) {
    // Sorted by name, oauth_signature would fall between "aaa" and "zzz", so this pair shows that
    // it is appended after sorting. With PLAINTEXT the signature is the key itself, "sec ret&",
    // escaped once for the URL.
    OAuthURLRequest request("http://h/p", {{"zzz", "1"}, {"aaa", "2"}});
    auto r = request.urlRequestSignedWithSecretUsingMethod("sec ret&", "PLAINTEXT");
    EXPECT_EQ(r.url, "http://h/p?aaa=2&zzz=1&oauth_signature=sec%20ret%26");
}

TEST(OAuthSigning, MisuseThrowsNamedExceptions) {
    OAuthURLRequest request("http://h/p", {{"a", "1"}});
    try {
        request.urlRequestSignedWithSecretUsingMethod("k&", "RSA-SHA1");
        // The checks sit in the handler, so without this line a call that throws nothing would
        // pass unnoticed.
        FAIL() << "no exception";
    } catch (const NamedException& e) {
        EXPECT_EQ(e.name(), "Unsupported Signature Method");
        EXPECT_EQ(e.reason(), "The signature method \"RSA-SHA1\" is not currently support by OAuthConnection");
    }
    // PLAINTEXT is a supported signature method, so the HTTP method is the sole reason left for
    // the refusal below.
    request.setHTTPMethod("PUT");
    try {
        request.urlRequestSignedWithSecretUsingMethod("k&", "PLAINTEXT");
        FAIL() << "no exception";
    } catch (const NamedException& e) {
        EXPECT_EQ(e.name(), "UnhandledHTTPMethodException");
        EXPECT_EQ(e.reason(), "The requested HTTP method, PUT, is not supported");
    }
    // A GET without parameters goes out without a query.
    OAuthURLRequest bare("http://h/p");
    // With no parameters the signature is not added either, although PLAINTEXT would give "k&".
    EXPECT_EQ(bare.urlRequestSignedWithSecretUsingMethod("k&", "PLAINTEXT").url, "http://h/p");
}

TEST(OAuthSigning, ParameterStringsAndUrls) {
    platform::URLRequest platformRequest;
    // The query is split off the URL and its values are unescaped, "x%20y" to "x y", so that
    // escaping them again for signing does not escape twice.
    platformRequest.url = "http://h/p?a=1&b=x%20y";
    platformRequest.httpMethod = "POST";
    OAuthURLRequest fromPlatform(platformRequest);
    EXPECT_EQ(fromPlatform.url(), "http://h/p");
    EXPECT_EQ(fromPlatform.HTTPMethod(), "POST");
    ASSERT_EQ(fromPlatform.parameters().size(), 2u);
    EXPECT_EQ(fromPlatform.parameters()[0], URLRequestParameter("a", "1"));
    EXPECT_EQ(fromPlatform.parameters()[1], URLRequestParameter("b", "x y"));

    // A missing value still writes the "=", the same text as an empty value.
    EXPECT_EQ(URLRequestParameter("n", std::nullopt).URLEncodedParameterString(), "n=");
    EXPECT_EQ(URLRequestParameter::parameterStringForParameters({}), "");
    // A dictionary holds one value per name, so the later "a=2" replaces "a=1"; "%41" is decoded
    // to "A".
    EXPECT_EQ(URLRequestParameter::parameterDictionaryFromString("a=1&a=2&b=%41"),
              (ParameterDictionary{{"a", "2"}, {"b", "A"}}));
    EXPECT_TRUE(URLRequestParameter::parameterDictionaryFromString(std::nullopt).empty());
    // The URL already has a query, so the new pair is joined with "&" and not with a second "?".
    EXPECT_EQ(urlByAddingParameters("http://h/p?b=2", {{"a", "1 2"}}), "http://h/p?b=2&a=1%202");
    // A name already in the URL keeps its value: "a" stays "query", the dictionary's "given" is
    // dropped, and "b" is added.
    EXPECT_EQ(urlByAddingParameterDictionary("http://h/p?a=query", {{"a", "given"}, {"b", "x"}}),
              "http://h/p?a=query&b=x");
    EXPECT_EQ(urlByAddingParameterDictionary("http://h/p", {}), "http://h/p");
    // The slash is added where the URL has no path; the port is kept.
    EXPECT_EQ(absoluteNormalizedString("http://h:8080"), "http://h:8080/");
    EXPECT_EQ(absoluteNormalizedString("http://h/x"), "http://h/x");
    // The cut is at the first "?", so a later one goes away with the rest of the query.
    EXPECT_EQ(urlByRemovingQuery("http://h/x?y=1?z"), "http://h/x");
}

TEST(OAuthSigning, Base64WithLineBreaks) {
    struct Row { std::size_t n; std::size_t size; };
    // Each started group of 3 bytes takes 4 characters, and each full line of 72 characters (54
    // bytes) adds 2 for "\r\n". So 54 gives 72 + 2 = 74, 55 gives 76 + 2 = 78, and 108 gives 144 +
    // 4 = 148.
    for (const Row r : {Row{0, 0}, Row{1, 4}, Row{3, 4}, Row{20, 28}, Row{54, 74}, Row{55, 78}, Row{108, 148}})
        EXPECT_EQ(Base64EncodedSize(r.n), r.size) << r.n;

    std::vector<std::uint8_t> in(54);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 7);
    char out[80];
    // The length goes in as the buffer's capacity and comes out as the number of characters
    // written. On a buffer that is too small the call returns false and leaves it untouched.
    std::size_t len = 73;  // one too few
    EXPECT_FALSE(Base64EncodeWithLineBreaks(in.data(), in.size(), out, &len));
    EXPECT_EQ(len, 73u);
    len = sizeof out;
    ASSERT_TRUE(Base64EncodeWithLineBreaks(in.data(), in.size(), out, &len));
    ASSERT_EQ(len, 74u);
    // The platform encoder adds no line breaks, so it can be compared with the first 72 characters
    // alone.
    EXPECT_EQ(std::string(out, 72), platform::base64Encode(std::span<const std::uint8_t>(in)));
    EXPECT_EQ(std::string(out + 72, 2), "\r\n");

    const std::uint8_t abc[] = {'a', 'b', 'c'};
    len = sizeof out;
    ASSERT_TRUE(Base64EncodeWithLineBreaks(abc, 3, out, &len));
    // The string is built from the returned length, so no terminating zero is relied on. Less than
    // a full line gets no "\r\n".
    EXPECT_EQ(std::string(out, len), "YWJj");
    // An HMAC-SHA1 digest has 20 bytes, which makes 28 characters, too short for a line break to
    // end up in the signature.
    EXPECT_EQ(OAuthSignatureParameter::HMAC_SHA1SignatureForTextUsingSecret("text", "key").size(), 28u);
}

TEST(Base64, RoundTripAndRefusals) {
    struct Row { const char* plain; const char* text; };
    // Input lengths that leave 1, 2 or 0 bytes in the last group get two, one or no "=" of
    // padding.
    for (const Row r : {Row{"", ""}, Row{"f", "Zg=="}, Row{"fo", "Zm8="}, Row{"foo", "Zm9v"}, Row{"foobar", "Zm9vYmFy"}}) {
        EXPECT_EQ(platform::base64Encode(std::string_view(r.plain)), r.text);
        EXPECT_EQ(platform::base64Decode(r.text), platform::dataFromString(r.plain)) << r.text;
    }
    // Line breaks are skipped when decoding, so text with broken lines can be read back.
    EXPECT_EQ(platform::base64Decode("Zm9v\r\nYmFy"), platform::dataFromString("foobar"));
    // In turn: a length that is no multiple of four, data after padding, too few bits for one
    // byte, padding before the end, a character outside the alphabet, and leading padding.
    for (const char* bad : {"Zm9", "Zg=a", "Z===", "Zg==Zg==", "Zm9v!", "=Zm9"})
        EXPECT_FALSE(platform::base64Decode(bad)) << bad;
}
