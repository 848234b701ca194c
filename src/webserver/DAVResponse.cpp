/*
 * Turns a WebDAV request into its response, doing the file system work while the response object
 * is being built. One factory function handles OPTIONS, PROPFIND, MKCOL, MOVE, COPY, LOCK and
 * UNLOCK, while DELETE and PUT do their work in a constructor and leave the outcome in a status.
 * Most replies are complete in memory and are then read out in pieces. A folder listing instead
 * keeps its folder open and produces XML only as pieces are asked for, so an error can still end
 * it after the reply has begun. A path that was moved away, deleted or overwritten is dropped from
 * the open file cache once the change has succeeded.
 */
#include "webserver/DAVResponse.h"

#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/URL.h"
#include "platform/Utf8.h"
#include "platform/Uuid.h"
#include "webserver/HTTPConfig.h"
#include "webserver/HTTPConnection.h"
#include "webserver/HTTPLogging.h"
#include "webserver/OpenFileCache.h"

namespace zr {

namespace {

// What of a peer's text goes into a log line: a short prefix on one line (a peer's line
// breaks would forge log lines of their own), and how long the whole was. A body may be a
// megabyte, a log line never is.
constexpr std::size_t kLoggedPrefix = 160;

std::string logged(std::string_view text) {
    std::string line = platform::quotedExcerpt(text, kLoggedPrefix);
    // The length is added only when the text was longer than the excerpt limit: a text of 160
    // bytes gets no suffix, one of 161 gets " (161 bytes)".
    if (text.size() > kLoggedPrefix) line += " (" + std::to_string(text.size()) + " bytes)";
    return line;
}

std::string bodyText(const Data* body) {
    return body ? logged(std::string_view(reinterpret_cast<const char*>(body->data()), body->size())) : std::string();
}

// Compares text only, so both paths must be standardized beforehand. The character after the
// prefix has to be a slash: with the root "/srv/dav", "/srv/dav/a" is inside but "/srv/dav2" is
// not, although it starts with the same characters.
bool insideRoot(const std::string& path, const std::string& root) {
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}
bool strictlyInsideRoot(const std::string& path, const std::string& root) {
    return path != root && insideRoot(path, root);
}

// Formats in UTC, which is what the fixed "+00:00" and "GMT" in the callers' formats rely on. With
// the creation date format, a time of 0 gives "1970-01-01T00:00:00+00:00".
std::string formatTime(std::time_t t, const char* format) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);  // C locale: English names, as en_US
    return buf;
}

// What a listing reports of an item, from one look at it (a link as itself, not its target).
struct ItemLook {
    bool folder = false;
    // Empty when the file system gives no creation time; the property is then left out of the
    // item.
    std::optional<std::time_t> born;
    std::time_t modified = 0;
    std::uint64_t size = 0;
};

// Looks at `name` in the folder open as `folderFD` (or a whole path with AT_FDCWD); nullopt
// with errno set when it cannot be looked at.
std::optional<ItemLook> lookAt(int folderFD, const char* name) {
    struct statx sx {};
    if (::statx(folderFD, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MTIME | STATX_SIZE | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    ItemLook look;
    look.folder = S_ISDIR(sx.stx_mode);
    // statx can succeed without filling every field asked for, and the mask tells which ones it
    // did fill. Without this test a missing creation time would be reported as 1970.
    if (sx.stx_mask & STATX_BTIME) look.born = static_cast<std::time_t>(sx.stx_btime.tv_sec);
    look.modified = static_cast<std::time_t>(sx.stx_mtime.tv_sec);
    look.size = sx.stx_size;
    return look;
}

// One response item; its property lines only when the item could be looked at.
void appendItem(std::string& xml, const std::string& href, const std::optional<ItemLook>& look, unsigned properties) {
    xml += "<D:response>";
    // The extra characters listed here do not include '&' or '<', so a name containing them is
    // percent-escaped and cannot break the XML around it. The slash is listed, which keeps the
    // path's levels readable.
    xml += "<D:href>" + platform::percentEscape(href, "-._~/!$'()*,;:=@") + "</D:href>";
    xml += "<D:propstat>";
    xml += "<D:prop>";
    if (look) {
        if (properties & kDAVResourceType)
            xml += look->folder ? "<D:resourcetype><D:collection/></D:resourcetype>" : "<D:resourcetype/>";
        if ((properties & kDAVCreationDate) && look->born)
            xml += "<D:creationdate>" + formatTime(*look->born, "%Y-%m-%dT%H:%M:%S+00:00") + "</D:creationdate>";
        if (properties & kDAVLastModified)
            xml += "<D:getlastmodified>" + formatTime(look->modified, "%a, %-d %b %Y %H:%M:%S GMT") +
                   "</D:getlastmodified>";
        // A folder gets no length, even when the client asked for one.
        if ((properties & kDAVContentLength) && !look->folder)
            xml += "<D:getcontentlength>" + std::to_string(static_cast<unsigned long long>(look->size)) +
                   "</D:getcontentlength>";
    }
    xml += "</D:prop>";
    xml += "<D:status>HTTP/1.1 200 OK</D:status>";
    xml += "</D:propstat>";
    xml += "</D:response>\n";
}

constexpr const char* kMultistatusOpening =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:multistatus xmlns:D=\"DAV:\">\n";
constexpr const char* kMultistatusClosing = "</D:multistatus>";
constexpr const char* kXMLContentType = "application/xml; charset=\"utf-8\"";

// Header names are compared without regard to case, as HTTP requires, and the first match is
// returned. Callers can tell an absent header from an empty one.
std::optional<std::string> header(const DAVResponse::Headers& headers, const std::string& name) {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return std::nullopt;
}

Data toData(const std::string& s) { return Data(s.begin(), s.end()); }

// Whether a body's reader refused it (logged); the request is then answered 400.
template <class T>
bool refused(const DAVBodyReading<T>& reading) {
    // False covers both a body that was understood and one that did not parse or was another
    // document; the callers tell those two apart by whether a value is there.
    if (!reading.refusal) return false;
    HTTP_LOG_WARN("HTTP Server: Error 400 - DAV body refused (%s)", reading.refusal->c_str());
    return true;
}

}  // namespace

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 are where char is signed.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "host[:port]" in lower case, without the scheme's default port.
std::string canonicalAuthority(std::string_view authority, bool https) {
    std::string a = lowered(authority);
    const std::string_view defaultPort = https ? ":443" : ":80";
    // Only the default port of the given scheme goes: for http, "box:80" becomes "box", while
    // "box:8080" and "box:443" stay as they are.
    if (a.ends_with(defaultPort)) a.resize(a.size() - defaultPort.size());
    return a;
}

}  // namespace

DAVDestination parseDAVDestination(const std::string& destination, const std::string& host, const std::string& root) {
    DAVDestination result;
    // Without a Host there is nothing to compare an absolute URL with, so even a plain path is
    // turned down.
    if (host.empty()) return result;
    std::string_view rest(destination);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    if (rest.empty()) return result;
    if (rest.front() != '/') {
        // An absolute URL: its authority must be the one this request was sent to.
        const auto colon = rest.find("://");
        if (colon == std::string_view::npos) return result;
        const std::string scheme = lowered(rest.substr(0, colon));
        if (scheme != "http" && scheme != "https") {
            result.otherServer = true;
            return result;
        }
        rest.remove_prefix(colon + 3);
        // A URL may end right after its host; find_first_of then gives npos, and the minimum makes
        // the authority reach to the end.
        const auto end = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);
        // Drops a "user:password@" part, which a Host header does not carry. The last '@' is the
        // one that counts.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        const bool https = scheme == "https";
        if (authority.empty() || canonicalAuthority(authority, https) != canonicalAuthority(host, https)) {
            result.otherServer = true;
            return result;
        }
        // A URL without a path means the root, which the final check turns down because it is not
        // strictly inside itself.
        if (rest.empty() || rest.front() != '/') rest = "/";
    }
    // The query and fragment are cut before decoding, so an escaped "%3F" or "%23" stays part of
    // the file name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto decoded = platform::percentUnescape(rest);
    // A decoded NUL would end the path early in system calls that take a C string, so the path
    // used would differ from the one checked.
    if (!decoded || decoded->find('\0') != std::string::npos) return result;
    // The root check comes after decoding and standardizing, so that escaped dots and slashes are
    // judged by where they lead.
    const std::string full = standardizePath(root + "/" + *decoded);
    if (!strictlyInsideRoot(full, root)) return result;
    result.path = full;
    return result;
}

std::optional<std::string> davDestinationPath(const std::string& destination, const std::string& host,
                                              const std::string& root) {
    return parseDAVDestination(destination, host, root).path;
}

// Hands out the next piece and moves the offset on by what was given. The last piece may be
// shorter than asked for, and a response without a body gives null.
HTTPResponseData DAVStatusResponse::readDataOfLength(std::uint32_t length) {
    if (data_.empty()) return nullptr;
    const std::size_t n = std::min<std::uint64_t>(length, data_.size() - offset_);
    auto piece = std::make_shared<const Data>(data_.begin() + static_cast<std::ptrdiff_t>(offset_),
                                              data_.begin() + static_cast<std::ptrdiff_t>(offset_ + n));
    offset_ += n;
    return piece;
}

// Builds the response for one request, changing the disk on the way where the method calls for it.
// Null means there is no response to give, as for a path outside the root, an unknown method or a
// missing source; refusals with a particular status come back as a response carrying it.
std::shared_ptr<HTTPResponse> DAVResponse::initWithMethodHeadersBodyDataResourcePathRootPath(
    const std::string& method, const Headers& headers, const Data* body, const std::string& resourcePath,
    const std::string& rootPath, std::weak_ptr<HTTPConnection> connection) {
    auto r = std::make_shared<DAVResponse>();
    const std::string root = standardizePath(rootPath);
    const std::string path = standardizePath(resourcePath);
    if (!insideRoot(path, root)) return nullptr;

    if (method == "OPTIONS") {
        const auto agent = header(headers, "User-Agent");
        // Only an agent starting with "WebDAVFS/" is told of class 2, which stands for locking.
        r->headers_["DAV"] = agent && agent->rfind("WebDAVFS/", 0) == 0 ? "1, 2" : "1";
        return r;
    }
    if (method == "PROPFIND") {
        // No Depth means every level, which a folder is not listed to: the walk and the reply
        // would grow with the whole tree, on the queue every client shares. It is refused as
        // WebDAV lets a server refuse it, naming the precondition, so that a client asks again
        // level by level. A file has no levels below it: it is answered alone.
        const auto depth = header(headers, "Depth");
        const bool everyLevel = !depth || *depth == "infinity";
        if (!everyLevel && *depth != "0" && *depth != "1") {
            HTTP_LOG_ERROR("Unsupported DAV depth \"%s\"", logged(*depth).c_str());
            return nullptr;
        }
        // A set of bits: asking for resourcetype and getcontentlength gives 1 + 8 = 9. It stays 0
        // when there is no body, when the body is unusable or when it names only unknown
        // properties, and 0 is then widened to all four.
        unsigned properties = 0;
        if (body && !body->empty()) {
            auto reading = parseDAVPropfindBody(*body);
            if (refused(reading)) {
                r->status_ = 400;
                return r;
            }
            if (reading.value)
                properties = *reading.value;
            else
                HTTP_LOG_WARN("HTTP Server: Invalid DAV properties\n%s", bodyText(body).c_str());
        }
        if (properties == 0) properties = kDAVResourceType | kDAVCreationDate | kDAVLastModified | kDAVContentLength;
        if (!platform::fileExists(path)) return nullptr;
        if (everyLevel && platform::isDirectory(path)) {
            HTTP_LOG_WARN("HTTP Server: Error 403 - PROPFIND of every level of \"%s\"", path.c_str());
            r->data_ = toData(
                "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:error xmlns:D=\"DAV:\">"
                "<D:propfind-finite-depth/></D:error>");
            r->headers_["Content-Type"] = kXMLContentType;
            r->status_ = 403;
            return r;
        }
        // The href is the path as seen from the root: with the root "/srv", "/srv/a" gives "/a".
        // The root itself leaves an empty string, which becomes "/".
        std::string href = path.substr(root.size());
        if (href.empty() || href.front() != '/') href.insert(href.begin(), '/');
        // An absent Depth never equals "1". A file asked for at depth 1 has no members and falls
        // through to the single item below.
        if (depth == "1" && platform::isDirectory(path)) {
            if (auto listing = DAVListingResponse::listFolder(path, href, properties, std::move(connection)))
                return listing;
            // Never answered with the folder alone, as if it were empty.
            HTTP_LOG_ERROR("HTTP Server: Error 403 - Cannot list \"%s\"", path.c_str());
            r->status_ = 403;
            return r;
        }
        std::string xml = kMultistatusOpening;
        appendItem(xml, href, lookAt(AT_FDCWD, path.c_str()), properties);
        xml += kMultistatusClosing;
        r->data_ = toData(xml);
        r->headers_["Content-Type"] = kXMLContentType;
        r->status_ = 207;
        return r;
    }
    if (method == "MKCOL") {
        if (path == root) {
            r->status_ = 405;  // the root exists
            return r;
        }
        // The parent is checked first so that a missing one gives 409; mkdir would fail on it as
        // well, but its failures are answered 405.
        const std::string parent = std::filesystem::path(path).parent_path().string();
        if (!platform::isDirectory(parent)) {
            HTTP_LOG_ERROR("Missing intermediate collection(s) at \"%s\"", path.c_str());
            r->status_ = 409;
        } else if (::mkdir(path.c_str(), 0755) != 0) {
            HTTP_LOG_ERROR("Failed creating collection at \"%s\"", path.c_str());
            r->status_ = 405;
        } else {
            r->status_ = 201;
        }
        return r;
    }
    if (method == "MOVE" || method == "COPY") {
        const bool isMove = method == "MOVE";
        // Depth is looked at for COPY only. A MOVE takes the whole item whatever the header says.
        if (!isMove) {
            const auto depth = header(headers, "Depth");
            // No Depth means infinity for COPY.
            if (depth && *depth != "infinity") {
                HTTP_LOG_ERROR("Unsupported DAV depth \"%s\"", logged(*depth).c_str());
                return nullptr;
            }
        }
        // The root itself is never moved or copied onto itself.
        if (path == root || !platform::fileExists(path)) return nullptr;
        const auto parsed = parseDAVDestination(header(headers, "Destination").value_or(""),
                                                header(headers, "Host").value_or(""), root);
        // This has to come before the test of the path, which is empty in this case too and would
        // lose the 502.
        if (parsed.otherServer) {
            // This server cannot copy or move onto another one.
            HTTP_LOG_ERROR("Destination on another server \"%s\"",
                           logged(header(headers, "Destination").value_or("")).c_str());
            r->status_ = 502;
            return r;
        }
        const auto& destination = parsed.path;
        // An existing destination is never overwritten, so the move or copy below starts with the
        // name free.
        if (!destination || platform::fileExists(*destination)) return nullptr;
        // Never into itself.
        if (insideRoot(*destination, path)) {
            r->status_ = 403;
            return r;
        }
        const std::string parent = std::filesystem::path(*destination).parent_path().string();
        if (!platform::isDirectory(parent)) {
            HTTP_LOG_ERROR("Invalid destination path \"%s\"", destination->c_str());
            r->status_ = 409;
            return r;
        }
        const auto done = isMove ? platform::moveItem(path, *destination) : platform::copyItem(path, *destination);
        // Only a move leaves the old path without its file, so a copy has nothing to forget.
        if (done && isMove) open_file_cache::forget(path);
        if (done) {
            r->status_ = 201;
        } else {
            HTTP_LOG_ERROR(isMove ? "Failed moving \"%s\" to \"%s\"" : "Failed copying \"%s\" to \"%s\"", path.c_str(),
                           destination->c_str());
            r->status_ = 403;
        }
        return r;
    }
    if (method == "LOCK") {
        DAVLockInfo info;
        if (body && !body->empty()) {
            auto reading = parseDAVLockBody(*body);
            if (refused(reading)) {
                r->status_ = 400;
                return r;
            }
            if (reading.value)
                info = std::move(*reading.value);
            else
                HTTP_LOG_WARN("HTTP Server: Invalid DAV properties\n%s", bodyText(body).c_str());
        }
        const std::string depth = header(headers, "Depth").value_or("");
        // All three must match exactly. A LOCK without a body has an empty scope and type, and one
        // without Depth has an empty depth, so both are refused.
        bool allowed = info.scope == "exclusive" && info.type == "write" && depth == "0";
        // Reached only once the request itself is acceptable, so a refused LOCK leaves no empty
        // file behind.
        if (allowed && !platform::fileExists(path)) {
            // An empty file is created only where nothing is yet.
            allowed = path != root && platform::createFileAtomically(path, {}).ok();
        }
        if (!allowed) {
            HTTP_LOG_ERROR("Locking request \"%s/%s/%s\" for \"%s\" is not allowed", logged(info.scope).c_str(),
                           logged(info.type).c_str(), logged(depth).c_str(), path.c_str());
            r->status_ = 403;
            return r;
        }
        // The token is new for each LOCK and is only handed to the client, in the body and in the
        // header; this function keeps no record of it.
        const std::string token = "urn:uuid:" + platform::newUUIDString();
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:prop xmlns:D=\"DAV:\">\n";
        xml += "<D:lockdiscovery>\n<D:activelock>\n";
        // Type, scope and depth can go into the markup unescaped because the check above let
        // through only "write", "exclusive" and "0".
        xml += "<D:locktype><D:" + info.type + "/></D:locktype>\n";
        xml += "<D:lockscope><D:" + info.scope + "/></D:lockscope>\n";
        xml += "<D:depth>" + depth + "</D:depth>\n";
        if (!info.owner.empty()) {
            // The owner is echoed as text: escape what XML gives meaning to.
            std::string owner;
            for (char c : info.owner) {
                if (c == '<')
                    owner += "&lt;";
                else if (c == '>')
                    owner += "&gt;";
                else if (c == '&')
                    owner += "&amp;";
                else
                    owner += c;
            }
            xml += "<D:owner><D:href>" + owner + "</D:href></D:owner>\n";
        }
        if (auto timeout = header(headers, "Timeout")) {
            std::string t;
            // The timeout is echoed without the characters that could open a tag or an entity.
            for (char c : *timeout)
                if (c != '<' && c != '>' && c != '&') t += c;
            xml += "<D:timeout>" + t + "</D:timeout>\n";
        }
        xml += "<D:locktoken><D:href>" + token + "</D:href></D:locktoken>\n";
        xml += "</D:activelock>\n</D:lockdiscovery>\n";
        xml += "</D:prop>";
        r->data_ = toData(xml);
        r->headers_["Content-Type"] = kXMLContentType;
        r->headers_["Lock-Token"] = "<" + token + ">";
        return r;
    }
    if (method == "UNLOCK") {
        if (!platform::fileExists(path)) return nullptr;
        r->status_ = header(headers, "Lock-Token") ? 204 : 400;
        return r;
    }
    return nullptr;
}

// Opens the folder before any reply exists, so that a folder that cannot be read gives null and
// the caller can still choose an error status.
std::shared_ptr<DAVListingResponse> DAVListingResponse::listFolder(const std::string& folder, std::string href,
                                                                   unsigned properties,
                                                                   std::weak_ptr<HTTPConnection> connection) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        // Once fdopendir succeeds the descriptor belongs to the DIR and is closed with it. Only
        // when it fails must the descriptor be closed here.
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    return std::make_shared<DAVListingResponse>(dir, std::move(href), properties, std::move(connection));
}

// Takes over the open folder and queues the opening tag and the folder's own item at once. The
// href must not be empty, since its last character is read.
DAVListingResponse::DAVListingResponse(DIR* folder, std::string href, unsigned properties,
                                       std::weak_ptr<HTTPConnection> connection)
    : folder_(folder), href_(std::move(href)), properties_(properties), connection_(std::move(connection)) {
    pending_ = kMultistatusOpening;
    // Looking at "." through the open descriptor describes the folder that is being listed, even
    // if its path has changed meanwhile.
    appendItem(pending_, href_, lookAt(::dirfd(folder_), "."), properties_);
    // Added after the folder's own item, which keeps its href as given: "/a" is listed as "/a" and
    // its members as "/a/" plus their names.
    if (href_.back() != '/') href_ += '/';
}

DAVListingResponse::~DAVListingResponse() { closeFolder(); }

// May be called repeatedly. A null folder_ also tells readDataOfLength that there are no more
// entries to fetch.
void DAVListingResponse::closeFolder() {
    if (folder_) ::closedir(folder_);
    folder_ = nullptr;
}

std::map<std::string, std::string> DAVListingResponse::httpHeaders() { return {{"Content-Type", kXMLContentType}}; }

// Takes one step of the listing: an item, a skipped entry, or the closing tag at the end. A
// skipped entry also returns true, so the caller has to check the pending size again; false means
// reading the folder failed.
bool DAVListingResponse::addNextEntry() {
    // readdir takes the folder's entries from the system a buffer at a time.
    errno = 0;
    // readdir returns null both at the end and on an error, and only errno tells them apart, which
    // is why it is cleared just before.
    const dirent* entry = ::readdir(folder_);
    if (!entry) {
        if (errno != 0) {
            HTTP_LOG_ERROR("HTTP Server: Listing of \"%s\" ended by error %d", href_.c_str(), errno);
            return false;
        }
        closeFolder();
        pending_ += kMultistatusClosing;
        return true;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") return true;
    const auto look = lookAt(::dirfd(folder_), entry->d_name);
    // An entry that cannot be looked at for another reason is still listed, with no properties.
    if (!look && errno == ENOENT) return true;  // gone since it was read: not in the folder any more
    appendItem(pending_, href_ + std::string(name), look, properties_);
    return true;
}

// Fills pending_ until it covers the piece, then cuts the piece off its front. Asked for 1000
// bytes with 300 pending and items of 250, it adds three, hands out 1000 of the 1050 and keeps 50
// for the next call. If the folder ends first, the piece is shorter.
HTTPResponseData DAVListingResponse::readDataOfLength(std::uint32_t length) {
    if (aborted_ || length == 0) return nullptr;
    length = std::min(length, kMaximumPieceBytes);
    // Entries are looked at only as far as the piece asked for reaches.
    while (folder_ && pending_.size() < length) {
        if (!addNextEntry()) {
            // The closing tag has not been written at this point, so the listing is broken off
            // rather than passed off as complete.
            abort();
            return nullptr;
        }
    }
    const std::size_t n = std::min<std::size_t>(length, pending_.size());
    auto piece = std::make_shared<const Data>(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    pending_.erase(0, n);
    handedOut_ += n;
    return piece;
}

void DAVListingResponse::abort() {
    if (aborted_) return;
    // Set before the connection is told, so that a call coming back into abort returns at once.
    aborted_ = true;
    closeFolder();
    pending_.clear();
    // The connection is held weakly and may be gone already; then there is nobody to tell.
    if (auto c = connection_.lock()) c->responseDidAbort(this);
}

// Closes the folder now rather than when the last reference to the response goes, and drops the
// connection so that a later abort does not call it.
void DAVListingResponse::connectionDidClose() {
    connection_.reset();
    closeFolder();
}

DELETEResponse::DELETEResponse(const std::string& filePath, const std::string& rootPath) {
    const std::string root = standardizePath(rootPath);
    const std::string path = standardizePath(filePath);
    // Deleting the root would wipe every profile at once.
    if (!strictlyInsideRoot(path, root)) {
        HTTP_LOG_ERROR("Failed deleting \"%s\"", filePath.c_str());
        // The root exists but may not be deleted, hence 403; a path outside it is answered as not
        // found.
        status_ = path == root ? 403 : 404;
        return;
    }
    if (platform::removeItem(path)) {
        open_file_cache::forget(path);  // a kept descriptor would hold the removed bytes
        status_ = 204;
    } else {
        HTTP_LOG_ERROR("Failed deleting \"%s\"", path.c_str());
        status_ = 404;
    }
}

// Stores an upload that arrived either in memory or in a temporary file. It owns that file from
// here on: every way out leaves nothing at its path.
PUTResponse::PUTResponse(const std::string& filePath, const std::map<std::string, std::string>& headers, Body body) {
    // Null when the body is held in memory, which makes dropTemp do nothing.
    const auto* tempFile = std::get_if<std::string>(&body);
    const auto dropTemp = [&] {
        if (tempFile) ::unlink(tempFile->c_str());
    };
    if (header(headers, "Content-Range")) {
        HTTP_LOG_ERROR("Content-Range not supported for upload to \"%s\"", filePath.c_str());
        status_ = 400;
        dropTemp();
        return;
    }
    // A folder (the root included) is never replaced by a file.
    if (platform::isDirectory(filePath)) {
        HTTP_LOG_ERROR("Failed writing upload to \"%s\"", filePath.c_str());
        status_ = 405;
        dropTemp();
        return;
    }
    // Must be asked before writing, since afterwards the file is there either way; it decides
    // between 200 for a replaced file and 201 for a new one.
    const bool existed = platform::fileExists(filePath);
    bool ok;
    if (tempFile) {
        // The body is first brought next to its target under a side name, then renamed. A rename
        // within one folder replaces the old file in one step, so a reader finds either the old
        // content or the whole new one.
        ok = platform::moveItem(*tempFile, filePath + ".zr-put").ok() &&
             ::rename((filePath + ".zr-put").c_str(), filePath.c_str()) == 0;
        // The first step may have worked and the rename failed, which would leave the side file in
        // the client's folder.
        if (!ok) ::unlink((filePath + ".zr-put").c_str());
    } else {
        const Data& bytes = std::get<Data>(body);
        ok = platform::writeFileAtomically(filePath, std::span<const std::uint8_t>(bytes.data(), bytes.size())).ok();
    }
    if (ok) {
        open_file_cache::forget(filePath);  // the file it replaced
        status_ = existed ? 200 : 201;
    } else {
        HTTP_LOG_ERROR("Failed writing upload to \"%s\"", filePath.c_str());
        status_ = 403;
    }
    // After a successful move the temporary name no longer exists and the unlink finds nothing;
    // after a failed one it removes what was left.
    dropTemp();
}

}  // namespace zr
