// The client side of the cloud service's REST API version 0. Each operation
// builds one OAuth-signed request, starts it as a CloudRequest, keeps it until
// its reply and turns the reply into exactly one delegate callback. All work
// runs on the creating thread's run loop (the main thread in the app); only
// the parse of a metadata reply runs on a background thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "cloud/CloudRecords.h"
#include "cloud/CloudRequest.h"
#include "cloud/CloudSession.h"
#include "cloud/OAuthSigning.h"
#include "platform/Error.h"

namespace zr {

class CloudRestClient;

/// Every operation is optional. Where the client chooses among variants, the
/// variant returns whether it is implemented (the default returns false) and
/// the client calls only the first one that is.
class CloudRestClientDelegate {
public:
    using Error = platform::Error;
    virtual ~CloudRestClientDelegate() = default;

    virtual void restClientDidLogin(CloudRestClient&) {}
    virtual void restClientLoginFailedWithError(CloudRestClient&, const Error&) {}
    virtual void restClientLoadedMetadata(CloudRestClient&, const CloudMetadata&) {}
    virtual void restClientMetadataUnchangedAtPath(CloudRestClient&, const std::string& /*path*/) {}
    virtual void restClientLoadMetadataFailedWithError(CloudRestClient&, const Error&) {}
    virtual void restClientLoadedAccountInfo(CloudRestClient&, const CloudAccountInfo&) {}
    virtual void restClientLoadAccountInfoFailedWithError(CloudRestClient&, const Error&) {}
    virtual bool restClientLoadedFile(CloudRestClient&, const std::string& /*destPath*/) { return false; }
    virtual bool restClientLoadedFileContentType(CloudRestClient&, const std::string& /*destPath*/,
                                                 const std::string& /*contentType*/) {
        return false;
    }
    virtual bool restClientLoadedFileContentTypeETag(CloudRestClient&, const std::string& /*destPath*/,
                                                     const std::string& /*contentType*/,
                                                     const std::string& /*eTag*/) {
        return false;
    }
    virtual void restClientLoadProgressForFile(CloudRestClient&, float /*progress*/, const std::string& /*destPath*/) {}
    /// Beside restClientLoadProgressForFile, after each received piece: the bytes received
    /// and the length the reply announced (-1 when it announced none).
    virtual void restClientLoadedBytesOfFile(CloudRestClient&, std::int64_t /*bytes*/, std::int64_t /*total*/,
                                             const std::string& /*destPath*/) {}
    virtual void restClientLoadFileFailedWithError(CloudRestClient&, const Error&) {}
    virtual void restClientLoadedThumbnail(CloudRestClient&, const std::string& /*destPath*/) {}
    virtual void restClientLoadThumbnailFailedWithError(CloudRestClient&, const Error&) {}
    virtual bool restClientUploadedFileFrom(CloudRestClient&, const std::string& /*destPath*/,
                                            const std::string& /*srcPath*/) {
        return false;
    }
    virtual bool restClientUploadProgressForFileFrom(CloudRestClient&, float /*progress*/,
                                                     const std::string& /*destPath*/,
                                                     const std::string& /*srcPath*/) {
        return false;
    }
    virtual void restClientUploadFileFailedWithError(CloudRestClient&, const Error&) {}
    virtual void restClientUploadedFile(CloudRestClient&, const std::string& /*srcPath*/) {}
    virtual void restClientUploadProgressForFile(CloudRestClient&, float /*progress*/, const std::string& /*srcPath*/) {}
    virtual void restClientCreatedFolder(CloudRestClient&, const CloudMetadata&) {}
    virtual void restClientCreateFolderFailedWithError(CloudRestClient&, const Error&) {}
    virtual void restClientDeletedPath(CloudRestClient&, const std::string& /*path*/) {}
    virtual void restClientDeletePathFailedWithError(CloudRestClient&, const Error&) {}
    virtual void restClientCopiedPathToPath(CloudRestClient&, const std::string& /*from*/, const std::string& /*to*/) {}
    virtual void restClientCopyPathFailedWithError(CloudRestClient&, const Error&) {}
    virtual void restClientMovedPathToPath(CloudRestClient&, const std::string& /*from*/, const std::string& /*to*/) {}
    virtual void restClientMovePathFailedWithError(CloudRestClient&, const Error&) {}
    virtual void restClientCreatedAccount(CloudRestClient&) {}
    virtual void restClientCreateAccountFailedWithError(CloudRestClient&, const Error&) {}
};

class CloudRestClient : public std::enable_shared_from_this<CloudRestClient> {
public:
    /// A client on `session` for the root "skyfold".
    static std::shared_ptr<CloudRestClient> initWithSession(std::shared_ptr<CloudSession> session);
    static std::shared_ptr<CloudRestClient> initWithSessionRoot(std::shared_ptr<CloudSession> session,
                                                               std::string root);
    /// Cancels every request in flight; no callback follows.
    ~CloudRestClient();
    CloudRestClient(const CloudRestClient&) = delete;
    CloudRestClient& operator=(const CloudRestClient&) = delete;

    std::shared_ptr<CloudRestClientDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CloudRestClientDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::string& root() const { return root_; }

    /// Percent-escapes a path for a URL: letters, digits, "-", "_", "." and
    /// "/" stay; every other UTF-8 byte becomes "%XX".
    static std::string escapePath(std::string_view path);

    /// The name under which an upload of `filename` is stored by the service:
    /// ";" (which the service refuses) and every character that could break
    /// the multipart header (quote, backslash, control characters) become "-".
    static std::string wireFileName(const std::string& filename);

    /// The signed request for one endpoint: "<protocol>://<host>/0<escaped path>",
    /// the OAuth parameters plus `parameters`, method GET unless given. The sign-in
    /// ("/token") and the account creation ("/account") carry no access token and are
    /// signed with the consumer secret alone: they are how a refused token is replaced.
    /// Throws NamedException only for a misconfigured signature method.
    platform::URLRequest requestWithProtocolHostPathParameters(const std::string& protocol, const std::string& host,
                                                               const std::string& path,
                                                               const ParameterDictionary& parameters,
                                                               const std::optional<std::string>& method = {});

    void loginWithEmailPassword(const std::string& email, const std::string& password);
    void loadMetadata(const std::string& path) { loadMetadataWithHash(path, std::nullopt); }
    void loadMetadataWithHash(const std::string& path, const std::optional<std::string>& hash);
    void loadFileIntoPath(const std::string& path, const std::string& destinationPath);
    void cancelFileLoad(const std::string& path);
    void loadThumbnailOfSizeIntoPath(const std::string& path, const std::optional<std::string>& size,
                                     const std::string& destinationPath);
    /// Uploads the local file `sourcePath` as `filename` into the cloud folder `path`.
    void uploadFileToPathFromPath(const std::string& filename, const std::string& path, const std::string& sourcePath);
    void moveFromToPath(const std::string& fromPath, const std::string& toPath);
    void copyFromToPath(const std::string& fromPath, const std::string& toPath);
    void deletePath(const std::string& path);
    void createFolder(const std::string& path);
    void loadAccountInfo();
    void createAccountPasswordFirstNameLastName(const std::string& email, const std::string& password,
                                                const std::string& firstName, const std::string& lastName);

    /// Tells the session's delegate when the request failed with 401 in CloudErrorDomain.
    void checkForAuthenticationFailure(const CloudRequest& request);

    /// Requests in flight (for tests).
    std::size_t requestCount() const { return requests_.size() + loadRequests_.size(); }
    /// The body bytes the requests in flight have received so far, as their run loop has been
    /// handed them (for tests that move a clock only once a piece has arrived).
    std::int64_t bytesReceived() const;

private:
    using Reply = void (CloudRestClient::*)(CloudRequest&);

    CloudRestClient(std::shared_ptr<CloudSession> session, std::string root);

    std::shared_ptr<CloudRequest> start(platform::URLRequest request, Reply reply, platform::Value userInfo);
    /// Signs and starts, or reports a signing failure through `fail` at once.
    void startSigned(const std::string& protocol, const std::string& host, const std::string& path,
                     const ParameterDictionary& parameters, const std::optional<std::string>& method, Reply reply,
                     platform::Value userInfo,
                     void (CloudRestClientDelegate::*fail)(CloudRestClient&, const platform::Error&));
    void forget(const CloudRequest& request);
    /// Failure path common to every reply; true when the request had an error.
    bool failed(CloudRequest& request, bool reportAuthorizationFailure,
                void (CloudRestClientDelegate::*fail)(CloudRestClient&, const platform::Error&));
    void failUpload(long code, const std::string& sourcePath);
    template <class Fn>
    void tellDelegate(Fn&& fn);

    void requestDidLogin(CloudRequest&);
    void requestDidLoadMetadata(CloudRequest&);
    void requestDidLoadFile(CloudRequest&);
    void requestLoadProgress(CloudRequest&);
    void requestDidLoadThumbnail(CloudRequest&);
    void requestDidUploadFile(CloudRequest&);
    void requestUploadProgress(CloudRequest&);
    void requestDidMovePath(CloudRequest&);
    void requestDidCopyPath(CloudRequest&);
    void requestDidDeletePath(CloudRequest&);
    void requestDidCreateDirectory(CloudRequest&);
    void requestDidLoadAccountInfo(CloudRequest&);
    void requestDidCreateAccount(CloudRequest&);

    std::shared_ptr<CloudSession> session_;
    std::string root_;
    std::set<std::shared_ptr<CloudRequest>> requests_;
    /// Downloads in flight by cloud path; two downloads of one path both run
    /// to their own reply.
    std::multimap<std::string, std::shared_ptr<CloudRequest>> loadRequests_;
    /// The multipart body file of each upload in flight, removed when it ends.
    std::map<const CloudRequest*, std::string> uploadBodies_;
    std::weak_ptr<CloudRestClientDelegate> delegate_;
};

}  // namespace zr

namespace zr {

/// A cloud path in the form the service compares paths in: "" for "/",
/// otherwise lower case (Unicode full case mapping, root locale), then in
/// canonical composed form (NFC). Invalid UTF-8 is compared as it stands.
std::string normalizedSkyfoldPath(std::string_view path);
/// Whether two cloud paths name the same item for the service.
bool isEqualToSkyfoldPath(std::string_view a, std::string_view b);

}  // namespace zr
