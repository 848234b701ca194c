#include "webserver/MyDAVConnection.h"

#include <unistd.h>

#include <cstdio>

#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/SizeText.h"
#include "webserver/HTTPLogging.h"
#include "webserver/HTTPServer.h"
#include "zip/ZipWrapper.h"

namespace zr {

namespace {

constexpr const char* kUploadError = "\tUpload Error.\n";
constexpr const char* kUploadCompleted = "\tUpload Completed.\n";

// --- The page ---

enum class PageRow {
    Always,
    /// The published name fills "%@".
    Named,
    /// Only when the connection takes a POST at "/".
    Form,
    /// The upload result, after a POST with a body.
    Result,
};

struct PageLine {
    PageRow when;
    const char* text;
};

constexpr PageLine kPage[] = {
    {PageRow::Always, "<html>\n\t<head>\n"},
    {PageRow::Always, "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\" />\n"},
    {PageRow::Named, "\t\t<title>%@</title>\n"},
    {PageRow::Always,
     "\t\t<style>html {background-color:#eeeeee} body { background-color:#FFFFFF; "
     "font-family:Tahoma,Arial,Helvetica,sans-serif; font-size:18x; margin-left:15%; margin-right:15%; "
     "border:3px groove #006600; padding:15px; }</style>\n"},
    {PageRow::Always, "\t</head>\n\n<body>\n"},
    {PageRow::Named, "\t<h1>Connected to %@</h1>\n"},
    {PageRow::Always, "\tCompress the contents of your profile into a single zip file and upload the zip.<br />\n"},
    {PageRow::Always, "\tMake sure to only compress the include of the profile and not the profile folder.<br />\n"},
    {PageRow::Always, "\t<br />\n"},
    {PageRow::Form,
     "\t<form action=\"\" method=\"post\" enctype=\"multipart/form-data\" name=\"form1\" id=\"form1\">\n"},
    {PageRow::Form, "\t\t<label>Upload Profile:&nbsp;"},
    {PageRow::Form, "<input type=\"file\" name=\"file\" id=\"file\" />"},
    {PageRow::Form, "</label>\n"},
    {PageRow::Form, "\t\t<label>"},
    {PageRow::Form, "<input type=\"submit\" name=\"button\" id=\"button\" value=\"Submit\" />"},
    {PageRow::Form, "</label>\n"},
    {PageRow::Form, "\t</form>\n"},
    {PageRow::Always, "\t<br />\n"},
    {PageRow::Result, nullptr},
    {PageRow::Always, "</body>\n</html>\n"},
};

std::string uploadPageEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Why an uploaded archive would unpack beyond the import's bounds, or nothing (also for a file
// that is no archive: the import says what it was).
std::optional<std::string> archiveBoundsProblem(const std::filesystem::path& file) {
    ZipWrapper zip;
    if (!zip.unzipOpenFile(file)) return std::nullopt;
    return zip.boundsProblem();
}

using platform::sizeText;
using platform::sizeTextsApart;

// The result row of a refused upload: the heading, and why.
std::string refusalRow(const std::string& why) {
    return std::string(kUploadError) + "\t" + uploadPageEscaped(why) + "<br />\n";
}

// The path of a request target without its query.
std::string uploadPagePath(const std::string& uri) { return uri.substr(0, uri.find('?')); }

}  // namespace

std::string MyDAVConnection::uploadPage(const std::string& publishedName, bool formSupported,
                                        const std::optional<std::string>& result) {
    const std::string name = uploadPageEscaped(publishedName);
    std::string page;
    for (const PageLine& line : kPage) {
        switch (line.when) {
            case PageRow::Always: page += line.text; break;
            case PageRow::Named: {
                const std::string text = line.text;
                const std::size_t at = text.find("%@");
                page += text.substr(0, at) + name + text.substr(at + 2);
                break;
            }
            case PageRow::Form:
                if (formSupported) page += line.text;
                break;
            case PageRow::Result:
                if (result) page += *result;
                break;
        }
    }
    return page;
}

std::filesystem::path MyDAVConnection::uploadsFolder() { return platform::AppHome::current().documents() / "Uploads"; }

std::filesystem::path MyDAVConnection::partialUploadsFolder() { return platform::AppHome::current().tmp() / "Uploads"; }

MyDAVConnection::~MyDAVConnection() = default;

// --- Requests ---

bool MyDAVConnection::supportsMethodAtPath(const std::string& method, const std::string& path) {
    // The form posts to "/"; a POST anywhere else is refused before its body is read, so
    // that nothing is stored for a request that gets no page.
    if (method == "POST") return uploadPagePath(path) == "/";
    return DAVConnection::supportsMethodAtPath(method, path);
}

bool MyDAVConnection::expectsRequestBodyFromMethodAtPath(const std::string& method, const std::string& path) {
    if (method == "POST") return true;
    return DAVConnection::expectsRequestBodyFromMethodAtPath(method, path);
}

bool MyDAVConnection::isPost() {
    auto* req = request();
    return req && req->method() == "POST";
}

std::uint64_t MyDAVConnection::maximumRequestBodyLength() {
    // The form's own parts and boundaries come on top of the file.
    if (isPost()) return kMaximumUploadBytes + 65536;
    return DAVConnection::maximumRequestBodyLength();
}

// --- The form's body ---

void MyDAVConnection::prepareForBodyWithSize(std::uint64_t contentLength) {
    if (!isPost()) {
        DAVConnection::prepareForBodyWithSize(contentLength);
        return;
    }
    // Every body starts afresh: nothing of an earlier request on this connection is kept.
    storedUpload_.reset();
    uploadRefusal_.clear();
    const auto boundary =
        MultipartUploadReader::boundaryFromContentType(request()->headerField("Content-Type").value_or(""));
    multipartReader_ =
        boundary ? std::make_unique<MultipartUploadReader>(*boundary, partialUploadsFolder(), kMaximumUploadBytes)
                 : std::make_unique<MultipartUploadReader>();
}

void MyDAVConnection::processBodyData(const Data& postDataChunk) {
    if (!isPost()) {
        DAVConnection::processBodyData(postDataChunk);
        return;
    }
    if (multipartReader_) multipartReader_->processBodyData(postDataChunk);
}

void MyDAVConnection::finishBody() {
    if (!isPost()) {
        DAVConnection::finishBody();
        return;
    }
    if (!multipartReader_) return;
    const bool whole = multipartReader_->finishBody();
    const auto bomb = whole ? archiveBoundsProblem(multipartReader_->partialPath()) : std::nullopt;
    if (bomb) {
        HTTP_LOG_WARN("MyDAVConnection[%p]: upload not stored: %s", static_cast<void*>(this), bomb->c_str());
        uploadRefusal_ = "Not stored: the archive is refused because " + *bomb + ".";
        multipartReader_->discard();
    } else if (whole) {
        auto stored = multipartReader_->moveInto(uploadsFolder());
        if (stored) {
            storedUpload_ = *stored;
            noteStored(usageKnown(*stored), 0);
            HTTP_LOG_INFO("MyDAVConnection[%p]: stored upload %s", static_cast<void*>(this), stored->c_str());
            // The server is the object: an observer of one server hears only its uploads.
            platform::NotificationCenter::defaultCenter().postNotificationName(
                kArchiveAddedNotification, config() ? platform::Object(config()->server()) : platform::Object());
        } else {
            HTTP_LOG_WARN("MyDAVConnection[%p]: %s", static_cast<void*>(this),
                          stored.error().localizedDescription().c_str());
            uploadRefusal_ = "Not stored: " + stored.error().localizedDescription();
        }
    } else {
        HTTP_LOG_WARN("MyDAVConnection[%p]: upload not stored: %s", static_cast<void*>(this),
                      multipartReader_->problem().c_str());
        uploadRefusal_ = multipartReader_->fileTooLarge() ? formBoundWhy()
                                                           : "Not stored: " + multipartReader_->problem() + ".";
    }
    multipartReader_.reset();
}

void MyDAVConnection::handleRequestBodyTooLarge() {
    if (!isPost()) {
        DAVConnection::handleRequestBodyTooLarge();
        return;
    }
    HTTP_LOG_WARN("MyDAVConnection[%p]: upload refused: the body is larger than %llu bytes", static_cast<void*>(this),
                  static_cast<unsigned long long>(maximumRequestBodyLength()));
    // Whatever arrived of it goes; the browser shows the page with the error, and why.
    multipartReader_.reset();
    const std::string page = uploadPage(pageName(), supportsMethodAtPath("POST", "/"), refusalRow(formBoundWhy()));
    writeFinalReplyWithBody(413, Data(page.begin(), page.end()), "text/html; charset=utf-8");
}

std::string MyDAVConnection::formBoundWhy() {
    // The form's own lines come on top of the file, so the body a browser sends is a little
    // larger than its file: a body is refused once its file is over the bound, or from its
    // length when even its file must be.
    if (requestContentLength_ == kChunkedBody)
        return "Too large for the upload form: the upload is larger than the " + sizeText(kMaximumUploadBytes) +
               " a file sent through the form may take.";
    const auto [upload, bound] = sizeTextsApart(requestContentLength_, kMaximumUploadBytes);
    return "Too large for the upload form: the upload takes " + upload + ", and a file sent through the form may take "
           "at most " + bound + ".";
}

std::uint64_t MyDAVConnection::roomForRequestBody() {
    return isPost() ? storageRoom() : DAVConnection::roomForRequestBody();
}

std::vector<std::filesystem::path> MyDAVConnection::storageFolders() {
    auto folders = DAVConnection::storageFolders();
    folders.push_back(uploadsFolder());
    return folders;
}

void MyDAVConnection::handleInsufficientStorage() {
    if (!isPost()) {
        DAVConnection::handleInsufficientStorage();
        return;
    }
    // The person at the browser is told why, with the sizes: the room is what is left now
    // that this body's own hold has been given back.
    const StorageRoom room = storageRoomFor();
    const HTTPLimits limits = config() ? config()->limits() : HTTPLimits{};
    const bool chunked = requestContentLength_ == kChunkedBody;
    const auto [upload, roomText] =
        sizeTextsApart(chunked ? requestContentLengthReceived_ : requestContentLength_, room.bytes);
    std::string why = std::string("Not enough room on the device: the upload takes ") + (chunked ? "more than " : "") + upload +
                      ", but only " + roomText + " can be stored now (";
    if (room.byDisk)
        why += "the device has " + sizeText(room.diskFree) + " free and keeps " + sizeText(limits.freeSpaceReserve) +
               " of it free).";
    else
        why += "uploads may add at most " + sizeText(limits.uploadBytes) + " each time the Upload screen is opened).";
    HTTP_LOG_WARN("MyDAVConnection[%p]: upload refused: %s", static_cast<void*>(this), why.c_str());
    multipartReader_.reset();
    const std::string page = uploadPage(pageName(), supportsMethodAtPath("POST", "/"), refusalRow(why));
    writeFinalReplyWithBody(507, Data(page.begin(), page.end()), "text/html; charset=utf-8");
}

void MyDAVConnection::finishResponse() {
    multipartReader_.reset();
    storedUpload_.reset();
    uploadRefusal_.clear();
    DAVConnection::finishResponse();
}

void MyDAVConnection::die() {
    // A body cut off by the peer: its partial file goes.
    multipartReader_.reset();
    DAVConnection::die();
}

// --- Replies ---

std::string MyDAVConnection::pageName() {
    auto server = config() ? config()->server() : nullptr;
    if (server) {
        if (auto published = server->publishedName()) return *published;
        if (!server->name().empty()) return server->name();
    }
    // Unpublished: the name the service would be published under.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return {};
    return host;
}

std::shared_ptr<HTTPResponse> MyDAVConnection::httpResponseForMethodURI(const std::string& method,
                                                                        const std::string& path) {
    if ((method == "GET" || method == "HEAD" || method == "POST") && uploadPagePath(path) == "/") {
        std::optional<std::string> result;
        if (method == "POST" && requestContentLength_ != 0)
            result = storedUpload_ ? std::string(kUploadCompleted)
                     : uploadRefusal_.empty() ? std::string(kUploadError)
                                              : refusalRow(uploadRefusal_);
        const std::string page = uploadPage(pageName(), supportsMethodAtPath("POST", "/"), result);
        return std::make_shared<HTTPDataResponse>(Data(page.begin(), page.end()));
    }
    return DAVConnection::httpResponseForMethodURI(method, path);
}

}  // namespace zr
