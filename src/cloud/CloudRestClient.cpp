/*
 * Client for a cloud file-storage REST service: calls such as sign-in, metadata, download, upload
 * or move become OAuth-signed HTTP requests, and the outcome goes to a weakly held delegate. An
 * operation signs a request, wraps it through start() and keeps it in requests_ or, for file
 * downloads, in loadRequests_. When it finishes, its reply handler calls forget() to drop it from
 * there, then failed() to report an error, before it reports success. Uploads also own a temporary
 * body file, tracked in uploadBodies_ until forget() or the destructor deletes it. These
 * containers have no lock, so calls and replies belong on one thread; the metadata parse alone
 * leaves it.
 */
#include "cloud/CloudRestClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "cloud/CloudLog.h"
#include "cloud/PlainJson.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/RunLoop.h"
#include "platform/URL.h"
#include "platform/Uuid.h"

namespace zr {

using platform::Error;
using platform::Value;

namespace {

// 512 * 1024 bytes, the size of the copy buffer in uploadFileToPathFromPath. A source of 1,300,000
// bytes is normally read as 524288 + 524288 + 251424, and a last read of 0 ends the loop, so
// memory use does not grow with the file.
constexpr std::size_t kUploadChunkSize = 524288;
constexpr const char* kUploadLogPrefix = "CloudRestClient#uploadFileToRoot:path:filename:fromPath: ";

// Builds the user info that travels with a request. Null values are left out, so a reply handler
// sees a missing key rather than a null entry.
Value dictionaryOf(std::initializer_list<std::pair<std::string, Value>> entries) {
    auto d = std::make_shared<platform::MapDictionary>();
    for (const auto& [k, v] : entries)
        if (!v.isNull()) d->setObjectForKey(v, k);
    return Value(d);
}

// Reuses the parameters sent to the service as the request's user info. The reply handlers read
// the same keys back ("path", "from_path", "to_path"), so renaming a key in an operation means
// renaming it in its handler too.
Value parametersAsUserInfo(const ParameterDictionary& p) {
    auto d = std::make_shared<platform::MapDictionary>();
    for (const auto& [k, v] : p) d->setObjectForKey(Value(v), k);
    return Value(d);
}

// The reply had status 200 but not the content its call promises.
Error unreadableReply(const CloudRequest& request) {
    // The request's user info is copied into a new dictionary, so the delegate can still see which
    // path failed and the request's own dictionary stays unchanged.
    auto info = std::make_shared<platform::MapDictionary>();
    if (auto d = request.userInfo().asDictionary())
        d->forEach([&](const std::string& k, const Value& v) { info->setObjectForKey(v, k); });
    // Set after the copy, so this text wins over a description that the user info might already
    // hold.
    info->setObjectForKey(Value("The service's reply could not be read."), platform::kLocalizedDescriptionKey);
    return Error(kPlainJsonErrorDomain, kPlainJsonErrorParse, Value(info));
}

// Returns true only when the whole buffer is written. write() may accept less than it was given:
// if it takes 300000 of 524288 bytes, the loop goes round again with the remaining 224288. An
// interrupted call is repeated; another error, or a write of 0 bytes, ends with false and may
// leave part of the data in the file.
bool writeAll(int fd, const void* data, std::size_t size) {
    auto p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// ---- creation ---------------------------------------------------------------------

CloudRestClient::CloudRestClient(std::shared_ptr<CloudSession> session, std::string root)
    : session_(std::move(session)), root_(std::move(root)) {}

// Uses the default root "skyfold", the path segment that follows "/files/", "/metadata/" or
// "/thumbnails/" in the request URLs.
std::shared_ptr<CloudRestClient> CloudRestClient::initWithSession(std::shared_ptr<CloudSession> session) {
    return initWithSessionRoot(std::move(session), "skyfold");
}

std::shared_ptr<CloudRestClient> CloudRestClient::initWithSessionRoot(std::shared_ptr<CloudSession> session,
                                                                      std::string root) {
    // The client has to live in a shared_ptr: start() and the progress callbacks use
    // weak_from_this(), which yields an empty pointer for an object without shared ownership, and
    // replies would then be dropped.
    return std::shared_ptr<CloudRestClient>(new CloudRestClient(std::move(session), std::move(root)));
}

// By now the weak pointers held by the callbacks can no longer be locked, so cancelling here
// reaches no reply handler. That also means forget() will not run for these requests, which is why
// the upload bodies are deleted here. The error_code overload keeps a file that cannot be removed
// from throwing out of the destructor.
CloudRestClient::~CloudRestClient() {
    for (const auto& r : requests_) r->cancel();
    for (const auto& [path, r] : loadRequests_) r->cancel();
    for (const auto& [r, body] : uploadBodies_) {
        std::error_code ec;
        std::filesystem::remove(body, ec);
    }
}

std::string CloudRestClient::escapePath(std::string_view path) { return platform::percentEscape(path, "-_./"); }

// The file name as written into the part header: ";" (which the service
// refuses) and every character that could break the quoted header or the
// framing (quote, backslash, CR, LF and other control characters) become "-".
std::string CloudRestClient::wireFileName(const std::string& name) {
    // Example: a;b"c.txt becomes a-b-c.txt. The length in bytes does not change.
    std::string out = name;
    for (char& c : out) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
        // there, pass the test for below 0x20 and be replaced. As unsigned it is 195 and stays.
        const auto b = static_cast<unsigned char>(c);
        if (c == ';' || c == '"' || c == '\\' || b < 0x20 || b == 0x7F) c = '-';
    }
    return out;
}

// Locking gives a strong reference for the length of the call, so the delegate cannot be destroyed
// in the middle of it; with no delegate left, the call is skipped. Since the template body is in
// this source file, other source files cannot instantiate it.
template <class Fn>
void CloudRestClient::tellDelegate(Fn&& fn) {
    if (auto d = delegate_.lock()) fn(*d);
}

// ---- requests ---------------------------------------------------------------------

platform::URLRequest CloudRestClient::requestWithProtocolHostPathParameters(const std::string& protocol,
                                                                            const std::string& host,
                                                                            const std::string& path,
                                                                            const ParameterDictionary& parameters,
                                                                            const std::optional<std::string>& method) {
    // No slash is added between version and path, so the path must bring its own: "/metadata/" +
    // "skyfold" + "/docs" gives "/metadata/skyfold/docs". For the same reason, the paths callers
    // pass to the load and upload operations should start with "/".
    const std::string url = protocol + "://" + host + "/" + CloudAPIVersion + escapePath(path);
    auto& store = session_->credentialStore();
    auto list = store.oauthParameters();
    std::string key = store.signingKey();
    // A sign-in and an account creation ask for a new token: they are signed with the
    // application's key alone, so that a stored token the service no longer accepts cannot
    // refuse the very sign-in that replaces it.
    if (path == "/token" || path == "/account") {
        std::erase_if(list, [](const URLRequestParameter& p) { return p.name() == "oauth_token"; });
        // An OAuth 1.0 signing key is the consumer secret, "&" and the token secret. Without a
        // token the second part is empty, but the "&" has to stay or the signature will not match.
        key = stringByAddingURIPercentEscapes(store.consumerSecret().value_or("")) + "&";
    }
    // The call's own parameters join the OAuth ones before signing, so the signature covers both.
    if (!parameters.empty()) {
        auto own = URLRequestParameter::parametersFromDictionary(parameters);
        list.insert(list.end(), own.begin(), own.end());
    }
    OAuthURLRequest request(url, std::move(list));
    // Has to come before signing, because the HTTP method is part of the text that OAuth signs.
    // Without a method, the default of OAuthURLRequest stays in force.
    if (method) request.setHTTPMethod(*method);
    return request.urlRequestSignedWithSecretUsingMethod(key, store.signatureMethod());
}

// Creates the request and ties its completion to a reply handler, but does not store it: the
// caller has to put the result into requests_ or loadRequests_, where forget(), bytesReceived()
// and the destructor look for it.
std::shared_ptr<CloudRequest> CloudRestClient::start(platform::URLRequest request, Reply reply, Value userInfo) {
    std::weak_ptr<CloudRestClient> weak = weak_from_this();
    auto r =
        CloudRequest::initWithURLRequestAndInformTargetSelector(std::move(request), [weak, reply](CloudRequest& req) {
            // The lambda holds the client weakly, so a pending request does not keep it alive and
            // a late reply to a destroyed client is dropped. The locked pointer then keeps the
            // client alive while the handler runs, even if the delegate releases its last
            // reference.
            if (auto self = weak.lock()) ((*self).*reply)(req);
        });
    r->setUserInfo(std::move(userInfo));
    return r;
}

// Common path for operations that need no result file and no progress. If signing throws, the
// failure goes to the delegate through "fail" before this method returns, and nothing is stored.
// Callers must therefore be ready for the delegate call to arrive inside their own call.
void CloudRestClient::startSigned(const std::string& protocol, const std::string& host, const std::string& path,
                                  const ParameterDictionary& parameters, const std::optional<std::string>& method,
                                  Reply reply, Value userInfo,
                                  void (CloudRestClientDelegate::*fail)(CloudRestClient&, const Error&)) {
    platform::URLRequest request;
    try {
        request = requestWithProtocolHostPathParameters(protocol, host, path, parameters, method);
    } catch (const NamedException& e) {
        cloudLog("CloudRestClient: " + e.name() + ": " + e.reason());
        tellDelegate([&](CloudRestClientDelegate& d) {
            (d.*fail)(*this, Error::withDescription(platform::kURLErrorDomain, platform::kURLErrorBadURL, e.reason()));
        });
        return;
    }
    requests_.insert(start(std::move(request), reply, std::move(userInfo)));
}

// Adds up the requests still held, downloads included. A finished or cancelled download leaves the
// containers and takes its bytes with it, so the sum can go down between two calls.
std::int64_t CloudRestClient::bytesReceived() const {
    std::int64_t bytes = 0;
    for (const auto& r : requests_) bytes += r->bytesDownloaded();
    for (const auto& [path, r] : loadRequests_) bytes += r->bytesDownloaded();
    return bytes;
}

// Ends the client's bookkeeping for a finished request. It may release the last reference to the
// request, so the reply handlers take their own ("keep") before calling it. A request that is not
// found in a container is simply passed over there.
void CloudRestClient::forget(const CloudRequest& request) {
    for (auto it = requests_.begin(); it != requests_.end(); ++it) {
        if (it->get() == &request) {
            requests_.erase(it);
            break;
        }
    }
    // Only this very request: another download of the same path keeps its entry.
    for (auto it = loadRequests_.begin(); it != loadRequests_.end(); ++it) {
        if (it->second.get() == &request) {
            loadRequests_.erase(it);
            break;
        }
    }
    // The key is the request's bare address, which a later request could be given again, so the
    // entry has to go together with the request. The body file is deleted whether the upload
    // succeeded or failed.
    if (auto it = uploadBodies_.find(&request); it != uploadBodies_.end()) {
        std::error_code ec;
        std::filesystem::remove(it->second, ec);
        uploadBodies_.erase(it);
    }
}

// Returns false without side effects if the request has no error. Otherwise it tells the delegate
// through "fail" and returns true, and the handler has to stop there or the delegate would hear of
// both failure and success. With reportAuthorizationFailure set, the session's delegate is told
// first.
bool CloudRestClient::failed(CloudRequest& request, bool reportAuthorizationFailure,
                             void (CloudRestClientDelegate::*fail)(CloudRestClient&, const Error&)) {
    if (!request.error()) return false;
    if (reportAuthorizationFailure) checkForAuthenticationFailure(request);
    const Error error = *request.error();
    tellDelegate([&](CloudRestClientDelegate& d) { (d.*fail)(*this, error); });
    return true;
}

void CloudRestClient::checkForAuthenticationFailure(const CloudRequest& request) {
    // Only a 401 in the cloud error domain counts as a refused authorization; the same number in
    // another domain, such as a transport error, is ignored. Sign-in and account creation do not
    // ask for this check, as they are signed without the stored token.
    if (!request.error() || request.error()->code != 401 || request.error()->domain != kCloudErrorDomain) return;
    if (auto d = session_->delegate()) d->sessionDidReceiveAuthorizationFailure(*session_);
}

// ---- operations -------------------------------------------------------------------

void CloudRestClient::loginWithEmailPassword(const std::string& email, const std::string& password) {
    // The exact path "/token" makes the signing step leave out the stored token, so this works
    // both with and without an earlier sign-in.
    startSigned("https", CloudAPIHost(), "/token", {{"email", email}, {"password", password}}, std::nullopt,
                &CloudRestClient::requestDidLogin, Value::dictionary(),
                &CloudRestClientDelegate::restClientLoginFailedWithError);
}

void CloudRestClient::loadMetadataWithHash(const std::string& path, const std::optional<std::string>& hash) {
    ParameterDictionary params;
    // A hash lets the service answer 304 when nothing has changed, which requestDidLoadMetadata
    // reports as unchanged. A missing or empty hash is not sent, and the call asks for the full
    // listing.
    if (hash && !hash->empty()) params["hash"] = *hash;
    startSigned("http", CloudAPIHost(), "/metadata/" + root_ + path, params, std::nullopt,
                &CloudRestClient::requestDidLoadMetadata, dictionaryOf({{"root", root_}, {"path", path}}),
                &CloudRestClientDelegate::restClientLoadMetadataFailedWithError);
}

// Stored under its path in loadRequests_ rather than in requests_, so that cancelFileLoad can find
// it. It does not go through startSigned because it must set a result file and a progress callback
// on the request.
void CloudRestClient::loadFileIntoPath(const std::string& path, const std::string& destinationPath) {
    platform::URLRequest request;
    try {
        request = requestWithProtocolHostPathParameters("https", CloudContentHost(), "/files/" + root_ + path, {});
    } catch (const NamedException& e) {
        tellDelegate([&](CloudRestClientDelegate& d) {
            d.restClientLoadFileFailedWithError(
                *this, Error::withDescription(platform::kURLErrorDomain, platform::kURLErrorBadURL, e.reason()));
        });
        return;
    }
    auto r = start(std::move(request), &CloudRestClient::requestDidLoadFile,
                   dictionaryOf({{"root", root_}, {"path", path}, {"destinationPath", destinationPath}}));
    // The completion and progress handlers get the destination from resultFilename(), not from the
    // user info.
    r->setResultFilename(destinationPath);
    std::weak_ptr<CloudRestClient> weak = weak_from_this();
    r->setDownloadProgressSelector([weak](CloudRequest& req) {
        if (auto self = weak.lock()) self->requestLoadProgress(req);
    });
    loadRequests_.emplace(path, std::move(r));
}

// Cancels the downloads stored under exactly this path and drops them; for an unknown path the
// range is empty and nothing happens. The delegate is not told from here. The loop relies on
// cancel() not running forget() on the spot, since erasing an entry would invalidate the iterator
// in use.
void CloudRestClient::cancelFileLoad(const std::string& path) {
    auto [first, last] = loadRequests_.equal_range(path);
    for (auto it = first; it != last; ++it) it->second->cancel();
    loadRequests_.erase(first, last);
}

void CloudRestClient::loadThumbnailOfSizeIntoPath(const std::string& path, const std::optional<std::string>& size,
                                                  const std::string& destinationPath) {
    ParameterDictionary params;
    // A missing or empty size is not sent, which leaves the choice to the service.
    if (size && !size->empty()) params["size"] = *size;
    platform::URLRequest request;
    try {
        request =
            requestWithProtocolHostPathParameters("http", CloudContentHost(), "/thumbnails/" + root_ + path, params);
    } catch (const NamedException& e) {
        tellDelegate([&](CloudRestClientDelegate& d) {
            d.restClientLoadThumbnailFailedWithError(
                *this, Error::withDescription(platform::kURLErrorDomain, platform::kURLErrorBadURL, e.reason()));
        });
        return;
    }
    auto r = start(std::move(request), &CloudRestClient::requestDidLoadThumbnail,
                   dictionaryOf({{"root", root_}, {"path", path}, {"destinationPath", destinationPath}}));
    r->setResultFilename(destinationPath);
    // Thumbnails are kept in requests_, so cancelFileLoad does not reach them, even for the same
    // path.
    requests_.insert(std::move(r));
}

// Reports upload failures found on this side, before a request exists. The error carries the
// source path so the delegate can tell which upload it concerns.
void CloudRestClient::failUpload(long code, const std::string& sourcePath) {
    const Error error(kCloudErrorDomain, code,
                      Value::dictionary({{"sourcePath", sourcePath},
                                         {platform::kLocalizedDescriptionKey, cloudErrorDescription(code)}}));
    tellDelegate([&](CloudRestClientDelegate& d) { d.restClientUploadFileFailedWithError(*this, error); });
}

// Checks the source, signs the URL, writes the complete multipart body to a temporary file and
// then starts the request. A failure on the way is reported to the delegate before this method
// returns. The copy is made on the calling thread, so a large source holds that thread until it is
// done.
void CloudRestClient::uploadFileToPathFromPath(const std::string& filename, const std::string& path,
                                               const std::string& sourcePath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // With the error_code overload, a path whose status cannot be read also yields false and is
    // reported as a missing source instead of throwing.
    if (!fs::exists(sourcePath, ec)) {
        failUpload(kCloudErrorUploadSourceMissing, sourcePath);
        return;
    }
    std::string folder = path;
    // "/docs/" becomes "/docs", while a lone "/" is kept because of the size check.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string url =
        "https://" + CloudContentHost() + "/" + CloudAPIVersion + "/files/" + root_ + escapePath(folder);
    // This one value goes into both the signature and the part header. If the two differed, the
    // signature would no longer describe what is sent.
    const std::string wireName = wireFileName(filename);

    // Signature over the OAuth parameters and the file name; the query carries
    // the OAuth parameters alone, then the signature.
    auto& store = session_->credentialStore();
    // Fetched once and copied, so the signed list and the sent query hold identical OAuth values.
    // A second call could return a different nonce or timestamp and spoil the signature.
    auto oauth = store.oauthParameters();
    auto signedList = oauth;
    signedList.emplace_back("file", wireName);
    // OAuth signs the parameters in sorted order. "file" is added before the sort so that it takes
    // its proper place among the others.
    std::stable_sort(signedList.begin(), signedList.end());
    std::stable_sort(oauth.begin(), oauth.end());
    std::string signature;
    try {
        OAuthURLRequest signing(url, signedList);
        // Must match the method set on the real request below, because it is part of the signed
        // text.
        signing.setHTTPMethod("POST");
        signature = OAuthSignatureParameter(URLRequestParameter::parameterStringForParameters(signedList),
                                            store.signingKey(), signing, store.signatureMethod())
                        .URLEncodedParameterString();
    } catch (const NamedException& e) {
        cloudLog("CloudRestClient: " + e.name() + ": " + e.reason());
        tellDelegate([&](CloudRestClientDelegate& d) {
            d.restClientUploadFileFailedWithError(
                *this, Error::withDescription(platform::kURLErrorDomain, platform::kURLErrorBadURL, e.reason()));
        });
        return;
    }
    platform::URLRequest request;
    request.url = url + "?" + URLRequestParameter::parameterStringForParameters(oauth) + "&" + signature;
    request.httpMethod = "POST";

    // The multipart body goes to a unique temporary file and is streamed from there.
    const std::string boundary = platform::newUUIDString();
    request.setValueForHTTPHeaderField("multipart/form-data; boundary=" + boundary, "Content-Type");
    const fs::path tmp = platform::AppHome::current().tmp();
    // An error here is not checked; if the directory is missing, mkstemp fails next and reports
    // the problem.
    fs::create_directories(tmp, ec);
    // mkstemp overwrites the six X characters in place with the name it chose, so bodyPath must be
    // a writable string; afterwards it holds the real path used for cleanup and streaming.
    std::string bodyPath = (tmp / "cloud-upload-XXXXXX").string();
    const int out = ::mkstemp(bodyPath.data());
    if (out < 0) {
        cloudLog(std::string(kUploadLogPrefix) + "failed to create file");
        failUpload(kCloudErrorBodyFileNotCreated, sourcePath);
        return;
    }
    // Common exit for failures while the body is being written: closes and deletes the partial
    // file, then tells the delegate. Use it only while "out" is open. It does not know about "in",
    // so the copy loop closes that itself first.
    const auto abandon = [&](long code, const char* why) {
        cloudLog(std::string(kUploadLogPrefix) + why);
        ::close(out);
        fs::remove(bodyPath, ec);
        failUpload(code, sourcePath);
    };
    // The empty line at the end separates the part's headers from its content; the file's bytes
    // must follow directly.
    const std::string head = "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\"" +
                             wireName + "\"\r\n" + "Content-Type: application/octet-stream\r\n\r\n";
    if (!writeAll(out, head.data(), head.size())) return abandon(kCloudErrorWriteFailed, "failed to write data");
    // A source that vanished since the check sends nothing at all.
    const int in = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return abandon(kCloudErrorUploadSourceMissing, "unable to open sourceFile");
    std::vector<char> buffer(kUploadChunkSize);
    for (;;) {
        // A result of 0 is the end of the file, a negative one an error. A short read is normal,
        // so only the n bytes received are written, not the whole buffer.
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(in);
            return abandon(kCloudErrorUploadSourceMissing, "unable to open sourceFile");
        }
        if (n == 0) break;
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n))) {
            ::close(in);
            return abandon(kCloudErrorWriteFailed, "failed to write data");
        }
    }
    ::close(in);
    // The leading CR LF belongs to the delimiter, not to the file, and the two dashes after the
    // boundary mark the end of the body. With the boundary "abc" the tail is 2 + 2 + 3 + 2 + 2 =
    // 11 bytes.
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    if (!writeAll(out, tail.data(), tail.size())) return abandon(kCloudErrorWriteFailed, "failed to write end of data");
    // The offset of the end is the size of head, content and tail together. Measuring what was
    // written, rather than the source, keeps Content-Length right even if the source changed size
    // during the copy.
    const off_t length = ::lseek(out, 0, SEEK_END);
    ::close(out);
    request.setValueForHTTPHeaderField(std::to_string(static_cast<unsigned long long>(length)), "Content-Length");
    request.httpBodyFilePath = bodyPath;

    // Adds a slash only where one is needed: "/docs" and "/docs/" with "a.txt" both give
    // "/docs/a.txt", and an empty path gives "/a.txt". The upload handlers pass this value to the
    // delegate.
    const std::string destinationPath = (path.empty() || path.back() != '/' ? path + "/" : path) + filename;
    auto r =
        start(std::move(request), &CloudRestClient::requestDidUploadFile,
              dictionaryOf(
                  {{"root", root_}, {"path", path}, {"destinationPath", destinationPath}, {"sourcePath", sourcePath}}));
    std::weak_ptr<CloudRestClient> weak = weak_from_this();
    r->setUploadProgressSelector([weak](CloudRequest& req) {
        if (auto self = weak.lock()) self->requestUploadProgress(req);
    });
    // Must come before the next line, which moves r away and leaves it null. From here on,
    // forget() or the destructor is responsible for deleting the body file.
    uploadBodies_[r.get()] = bodyPath;
    requests_.insert(std::move(r));
}

void CloudRestClient::moveFromToPath(const std::string& fromPath, const std::string& toPath) {
    // Both paths travel as parameters, not in the URL, so here they are signed along with the rest
    // and can be read back from the user info when the reply arrives.
    const ParameterDictionary params{{"root", root_}, {"from_path", fromPath}, {"to_path", toPath}};
    startSigned("http", CloudAPIHost(), "/fileops/move", params, "POST", &CloudRestClient::requestDidMovePath,
                parametersAsUserInfo(params), &CloudRestClientDelegate::restClientMovePathFailedWithError);
}

void CloudRestClient::copyFromToPath(const std::string& fromPath, const std::string& toPath) {
    const ParameterDictionary params{{"root", root_}, {"from_path", fromPath}, {"to_path", toPath}};
    startSigned("http", CloudAPIHost(), "/fileops/copy", params, "POST", &CloudRestClient::requestDidCopyPath,
                parametersAsUserInfo(params), &CloudRestClientDelegate::restClientCopyPathFailedWithError);
}

void CloudRestClient::deletePath(const std::string& path) {
    const ParameterDictionary params{{"root", root_}, {"path", path}};
    startSigned("http", CloudAPIHost(), "/fileops/delete", params, "POST", &CloudRestClient::requestDidDeletePath,
                parametersAsUserInfo(params), &CloudRestClientDelegate::restClientDeletePathFailedWithError);
}

void CloudRestClient::createFolder(const std::string& path) {
    const ParameterDictionary params{{"root", root_}, {"path", path}};
    startSigned("http", CloudAPIHost(), "/fileops/create_folder", params, "POST",
                &CloudRestClient::requestDidCreateDirectory, parametersAsUserInfo(params),
                &CloudRestClientDelegate::restClientCreateFolderFailedWithError);
}

void CloudRestClient::loadAccountInfo() {
    // This path is not equal to "/account", so the request is signed with the stored token, unlike
    // account creation.
    startSigned("http", CloudAPIHost(), "/account/info", {}, std::nullopt, &CloudRestClient::requestDidLoadAccountInfo,
                dictionaryOf({{"root", root_}}), &CloudRestClientDelegate::restClientLoadAccountInfoFailedWithError);
}

void CloudRestClient::createAccountPasswordFirstNameLastName(const std::string& email, const std::string& password,
                                                             const std::string& firstName,
                                                             const std::string& lastName) {
    const ParameterDictionary params{
        {"email", email}, {"password", password}, {"first_name", firstName}, {"last_name", lastName}};
    // The exact path "/account" selects signing without a stored token, as for sign-in.
    startSigned("https", CloudAPIHost(), "/account", params, "POST", &CloudRestClient::requestDidCreateAccount,
                parametersAsUserInfo(params), &CloudRestClientDelegate::restClientCreateAccountFailedWithError);
}

// ---- replies ----------------------------------------------------------------------

void CloudRestClient::requestDidLogin(CloudRequest& request) {
    auto keep = request.shared_from_this();
    forget(request);
    // Passes false: a refused sign-in concerns the email and password just sent, so it is reported
    // as a failed login and not as a lost authorization of the session.
    if (failed(request, false, &CloudRestClientDelegate::restClientLoginFailedWithError)) return;
    const Value json = request.resultJSON();
    const auto token = json["token"].asString();
    const auto secret = json["secret"].asString();
    // Both values are required. If either is missing or not a string, the session keeps the tokens
    // it had and the delegate gets a failure.
    if (!token || !secret) {
        tellDelegate(
            [&](CloudRestClientDelegate& d) { d.restClientLoginFailedWithError(*this, unreadableReply(request)); });
        return;
    }
    // Stored before the delegate is told, so that requests it starts from restClientDidLogin can
    // already be signed with the new token.
    session_->updateAccessTokenAccessTokenSecret(std::string(*token), std::string(*secret));
    tellDelegate([&](CloudRestClientDelegate& d) { d.restClientDidLogin(*this); });
}

void CloudRestClient::requestDidLoadMetadata(CloudRequest& request) {
    auto keep = request.shared_from_this();
    forget(request);
    // Tested before failed(), so an unchanged folder is reported as unchanged even if the request
    // carries an error for this status.
    if (request.statusCode() == 304) {
        const std::string path = request.userInfo()["path"].stringValue();
        tellDelegate([&](CloudRestClientDelegate& d) { d.restClientMetadataUnchangedAtPath(*this, path); });
        return;
    }
    if (failed(request, true, &CloudRestClientDelegate::restClientLoadMetadataFailedWithError)) return;
    // The parse runs in the background; the result comes back to this thread.
    std::weak_ptr<CloudRestClient> weak = weak_from_this();
    // Remembers the current thread's run loop so the result can be handed back there, since the
    // delegate must not be called from the background queue. It is held weakly: if the loop is
    // gone when the parse ends, the result is dropped.
    std::weak_ptr<platform::RunLoop> loop = platform::RunLoop::currentPtr();
    platform::DispatchQueue::global()->async([weak, loop, keep] {
        const Value json = keep->resultJSON();
        std::optional<CloudMetadata> metadata;
        // Stays empty when the reply is not a dictionary, for instance a JSON array; the handler
        // below turns that into a failure.
        if (json.isDictionary()) metadata.emplace(json);
        auto target = loop.lock();
        if (!target) return;
        target->performOnThread(
            [weak, keep, metadata = std::move(metadata)] {
                // The client is locked only now, back on its own thread, so a client destroyed
                // during the parse gets no callback. The captured "keep" holds the request until
                // here, as forget() has already dropped the client's reference.
                auto self = weak.lock();
                if (!self) return;
                if (!metadata) {
                    self->tellDelegate([&](CloudRestClientDelegate& d) {
                        d.restClientLoadMetadataFailedWithError(*self, unreadableReply(*keep));
                    });
                    return;
                }
                self->tellDelegate([&](CloudRestClientDelegate& d) { d.restClientLoadedMetadata(*self, *metadata); });
            },
            false);
    });
}

void CloudRestClient::requestDidLoadFile(CloudRequest& request) {
    auto keep = request.shared_from_this();
    forget(request);
    if (failed(request, true, &CloudRestClientDelegate::restClientLoadFileFailedWithError)) return;
    const std::string destination = request.resultFilename();
    // Without a response or without the header, the delegate gets an empty string for the content
    // type, and likewise for the tag below.
    const std::string contentType =
        request.response() ? request.response()->valueForHTTPHeaderField("Content-Type").value_or("") : "";
    const std::string eTag = request.response() ? request.response()->valueForHTTPHeaderField("Etag").value_or("") : "";
    // Three forms of the same news, from least to most detail. A delegate method that returns true
    // has taken it and ends the chain, so a delegate hears of a download in one form only.
    tellDelegate([&](CloudRestClientDelegate& d) {
        if (d.restClientLoadedFile(*this, destination)) return;
        if (d.restClientLoadedFileContentType(*this, destination, contentType)) return;
        d.restClientLoadedFileContentTypeETag(*this, destination, contentType, eTag);
    });
}

// Runs while the download is still going, so it does not call forget(). Each step is reported
// twice: first as a fraction, then as a byte count with the total.
void CloudRestClient::requestLoadProgress(CloudRequest& request) {
    const float progress = request.downloadProgress();
    const std::string destination = request.resultFilename();
    tellDelegate([&](CloudRestClientDelegate& d) { d.restClientLoadProgressForFile(*this, progress, destination); });
    const std::int64_t bytes = request.bytesDownloaded();
    // -1 tells the delegate that the total is unknown. It stays that way without a response,
    // without the header, or if the header is not a plain number: "1048576" is accepted, but "12
    // kB" stops at the space, "" has no digits and "-5" is negative.
    std::int64_t total = -1;
    if (request.response())
        if (const auto length = request.response()->valueForHTTPHeaderField("Content-Length")) {
            char* end = nullptr;
            const long long value = std::strtoll(length->c_str(), &end, 10);
            if (end != length->c_str() && *end == '\0' && value >= 0) total = value;
        }
    tellDelegate([&](CloudRestClientDelegate& d) { d.restClientLoadedBytesOfFile(*this, bytes, total, destination); });
}

void CloudRestClient::requestDidLoadThumbnail(CloudRequest& request) {
    auto keep = request.shared_from_this();
    forget(request);
    if (failed(request, true, &CloudRestClientDelegate::restClientLoadThumbnailFailedWithError)) return;
    const std::string destination = request.resultFilename();
    tellDelegate([&](CloudRestClientDelegate& d) { d.restClientLoadedThumbnail(*this, destination); });
}

void CloudRestClient::requestDidUploadFile(CloudRequest& request) {
    auto keep = request.shared_from_this();
    // Deletes the temporary body as well, so it is gone before the delegate hears of success or
    // failure.
    forget(request);
    if (failed(request, true, &CloudRestClientDelegate::restClientUploadFileFailedWithError)) return;
    const std::string destination = request.userInfo()["destinationPath"].stringValue();
    const std::string source = request.userInfo()["sourcePath"].stringValue();
    tellDelegate([&](CloudRestClientDelegate& d) {
        // The simpler callback is used only if the one that also gets the destination returns
        // false. requestUploadProgress follows the same rule.
        if (!d.restClientUploadedFileFrom(*this, destination, source)) d.restClientUploadedFile(*this, source);
    });
}

void CloudRestClient::requestUploadProgress(CloudRequest& request) {
    const float progress = request.uploadProgress();
    const std::string destination = request.userInfo()["destinationPath"].stringValue();
    const std::string source = request.userInfo()["sourcePath"].stringValue();
    tellDelegate([&](CloudRestClientDelegate& d) {
        if (!d.restClientUploadProgressForFileFrom(*this, progress, destination, source))
            d.restClientUploadProgressForFile(*this, progress, source);
    });
}

void CloudRestClient::requestDidMovePath(CloudRequest& request) {
    auto keep = request.shared_from_this();
    forget(request);
    if (failed(request, true, &CloudRestClientDelegate::restClientMovePathFailedWithError)) return;
    // The paths come from the user info stored when the move was requested; the body of the reply
    // is not read.
    const std::string from = request.userInfo()["from_path"].stringValue();
    const std::string to = request.userInfo()["to_path"].stringValue();
    tellDelegate([&](CloudRestClientDelegate& d) { d.restClientMovedPathToPath(*this, from, to); });
}

void CloudRestClient::requestDidCopyPath(CloudRequest& request) {
    auto keep = request.shared_from_this();
    forget(request);
    if (failed(request, true, &CloudRestClientDelegate::restClientCopyPathFailedWithError)) return;
    const std::string from = request.userInfo()["from_path"].stringValue();
    const std::string to = request.userInfo()["to_path"].stringValue();
    tellDelegate([&](CloudRestClientDelegate& d) { d.restClientCopiedPathToPath(*this, from, to); });
}

void CloudRestClient::requestDidDeletePath(CloudRequest& request) {
    auto keep = request.shared_from_this();
    forget(request);
    if (failed(request, true, &CloudRestClientDelegate::restClientDeletePathFailedWithError)) return;
    const std::string path = request.userInfo()["path"].stringValue();
    tellDelegate([&](CloudRestClientDelegate& d) { d.restClientDeletedPath(*this, path); });
}

void CloudRestClient::requestDidCreateDirectory(CloudRequest& request) {
    auto keep = request.shared_from_this();
    forget(request);
    if (failed(request, true, &CloudRestClientDelegate::restClientCreateFolderFailedWithError)) return;
    // Parsed on this thread, unlike the reply of loadMetadataWithHash, so the delegate is called
    // before this handler returns.
    const Value json = request.resultJSON();
    if (!json.isDictionary()) {
        tellDelegate([&](CloudRestClientDelegate& d) {
            d.restClientCreateFolderFailedWithError(*this, unreadableReply(request));
        });
        return;
    }
    const CloudMetadata metadata(json);
    tellDelegate([&](CloudRestClientDelegate& d) { d.restClientCreatedFolder(*this, metadata); });
}

void CloudRestClient::requestDidLoadAccountInfo(CloudRequest& request) {
    auto keep = request.shared_from_this();
    forget(request);
    if (failed(request, true, &CloudRestClientDelegate::restClientLoadAccountInfoFailedWithError)) return;
    const Value json = request.resultJSON();
    // A successful status with a body that is not a dictionary counts as a failure, so
    // CloudAccountInfo is built only from a dictionary.
    if (!json.isDictionary()) {
        tellDelegate([&](CloudRestClientDelegate& d) {
            d.restClientLoadAccountInfoFailedWithError(*this, unreadableReply(request));
        });
        return;
    }
    const CloudAccountInfo info(json);
    tellDelegate([&](CloudRestClientDelegate& d) { d.restClientLoadedAccountInfo(*this, info); });
}

void CloudRestClient::requestDidCreateAccount(CloudRequest& request) {
    auto keep = request.shared_from_this();
    forget(request);
    // Success here stores no token: the reply is not read and the session stays as it was, so
    // signing in takes a separate loginWithEmailPassword call.
    if (failed(request, false, &CloudRestClientDelegate::restClientCreateAccountFailedWithError)) return;
    tellDelegate([&](CloudRestClientDelegate& d) { d.restClientCreatedAccount(*this); });
}

}  // namespace zr
