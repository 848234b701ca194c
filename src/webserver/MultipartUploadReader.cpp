/*
 * Reads a multipart/form-data body piece by piece and streams one file from it to disk, without
 * holding the whole body in memory. Each piece given to processBodyData joins the undecided bytes
 * in pending_, and advance moves through the states as far as those bytes allow: preamble,
 * boundary line, part headers, content, then the next boundary. The first part named "file" that
 * carries a file name goes to a temporary file in the partial folder. Afterwards finishBody tells
 * whether that file is complete, and moveInto renames it to its final place; a file not moved is
 * removed by discard.
 */
#include "webserver/MultipartUploadReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/Files.h"

namespace zr {

namespace {

constexpr std::size_t kMaxUploadNameBytes = 255;  // NAME_MAX

// Changes ASCII letters only, whatever the locale, which is enough for comparing header and
// parameter names.
std::string multipartLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The result points into the caller's text and must not outlive it.
std::string_view multipartTrimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

struct HeaderParameter {
    std::string name;  // lower case
    std::string value;
};

// The parameters after the first ";" of a header value. A quoted value runs to the next
// double quote as it stands: browsers send a Windows path's backslashes unescaped, so a
// backslash is no escape character here.
std::vector<HeaderParameter> headerParameters(std::string_view value) {
    std::vector<HeaderParameter> out;
    std::size_t at = value.find(';');
    while (at != std::string_view::npos && at < value.size()) {
        ++at;
        while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
        const std::size_t equals = value.find('=', at);
        const std::size_t semicolon = value.find(';', at);
        // A segment without "=" before the next semicolon is skipped: in "form-data; x; name=a"
        // the x is passed over. When no semicolon follows, at becomes npos and the loop ends.
        if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
            at = semicolon;
            continue;
        }
        HeaderParameter p;
        p.name = multipartLowered(multipartTrimmed(value.substr(at, equals - at)));
        std::size_t from = equals + 1;
        while (from < value.size() && (value[from] == ' ' || value[from] == '\t')) ++from;
        if (from < value.size() && value[from] == '"') {
            const std::size_t close = value.find('"', from + 1);
            // Without a closing quote, the rest of the header becomes the value and nothing after
            // it is parsed.
            if (close == std::string_view::npos) {
                p.value = std::string(value.substr(from + 1));
                out.push_back(std::move(p));
                break;
            }
            p.value = std::string(value.substr(from + 1, close - from - 1));
            // The search starts at the closing quote, so a semicolon inside the quotes stays in
            // the value: filename="a;b.txt" gives a;b.txt.
            at = value.find(';', close);
        } else {
            at = value.find(';', from);
            p.value = std::string(
                multipartTrimmed(value.substr(from, at == std::string_view::npos ? value.npos : at - from)));
        }
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

// --- Names ---

std::optional<std::string> MultipartUploadReader::boundaryFromContentType(std::string_view contentType) {
    // Without a semicolon this is npos and substr takes the whole text; the type may then match,
    // but no boundary is found and the result is empty.
    const std::size_t semicolon = contentType.find(';');
    if (multipartLowered(multipartTrimmed(contentType.substr(0, semicolon))) != "multipart/form-data")
        return std::nullopt;
    for (const HeaderParameter& p : headerParameters(contentType)) {
        // The first boundary parameter decides: if its value is refused, a later one is not tried.
        if (p.name != "boundary") continue;
        if (p.value.empty() || p.value.size() > kMaxBoundaryLength) return std::nullopt;
        for (const char c : p.value)
            if (c == '\r' || c == '\n' || c == '\0') return std::nullopt;
        return p.value;
    }
    return std::nullopt;
}

std::optional<std::string> MultipartUploadReader::storedFileName(std::string_view sentName) {
    // Both separators count on any platform, so a sent "C:\docs\a.txt" is stored as "a.txt", and a
    // name ending in a slash is refused as empty.
    const std::size_t slash = sentName.find_last_of("\\/");
    const std::string_view name = slash == std::string_view::npos ? sentName : sentName.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxUploadNameBytes) return std::nullopt;
    for (const char c : name) {
        // Where char is signed, the bytes of non-ASCII characters are negative and would pass for
        // control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
    }
    if (!platform::isSafeName(name)) return std::nullopt;
    return std::string(name);
}

// --- Reading ---

MultipartUploadReader::MultipartUploadReader() { problem_ = "the request is no multipart form"; }

// The delimiter includes the CR LF before the dashes, because that line break belongs to the
// boundary and must not end up as the last two bytes of the file.
MultipartUploadReader::MultipartUploadReader(std::string boundary, std::filesystem::path partialFolder,
                                             std::uint64_t maxFileBytes)
    : delimiter_("\r\n--" + boundary),
      partialFolder_(std::move(partialFolder)),
      maxFileBytes_(maxFileBytes),
      state_(State::Preamble),
      // The first boundary line may open the body: it then has no CR LF of its own before it.
      pending_("\r\n") {}

MultipartUploadReader::~MultipartUploadReader() { discard(); }

void MultipartUploadReader::processBodyData(std::span<const std::uint8_t> piece) {
    // Once the file is complete or reading has failed, the rest of the body is ignored, so the
    // caller may keep passing pieces.
    if (state_ == State::Done || state_ == State::Failed) return;
    pending_.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    advance();
}

bool MultipartUploadReader::finishBody() {
    // A complete file is left on disk for moveInto. Otherwise a reason recorded earlier is kept,
    // unless the body stopped in the middle of the file part.
    if (!fileComplete_) {
        if (inFilePart_)
            problem_ = "the body ended inside the file";
        else if (problem_.empty())
            problem_ = sawFilePart_ ? "the file was not stored" : "the form holds no file";
        discard();
    }
    pending_.clear();
    return fileComplete_;
}

// Each state either consumes bytes and loops on to the next step, or returns to wait for more,
// leaving its unread bytes in pending_.
void MultipartUploadReader::advance() {
    for (;;) {
        switch (state_) {
            case State::Preamble:
            case State::Content: {
                const std::size_t at = pending_.find(delimiter_);
                if (at == std::string::npos) {
                    // All but what could still be the start of a delimiter is decided.
                    const std::size_t keep = delimiter_.size() - 1;
                    if (pending_.size() > keep) {
                        // With the boundary "AB" the delimiter is 6 bytes long, so 5 are kept
                        // back: of 1000 pending bytes 995 are written, and a delimiter split
                        // between two pieces is still found.
                        const std::size_t decided = pending_.size() - keep;
                        if (inFilePart_) writeContent(reinterpret_cast<const std::uint8_t*>(pending_.data()), decided);
                        if (state_ == State::Failed) return;
                        pending_.erase(0, decided);
                    }
                    return;
                }
                if (inFilePart_) writeContent(reinterpret_cast<const std::uint8_t*>(pending_.data()), at);
                // A failed write must stop here, since going on would replace the Failed state
                // with AfterBoundary.
                if (state_ == State::Failed) return;
                pending_.erase(0, at + delimiter_.size());
                if (state_ == State::Content) endContent();
                if (fileComplete_) {
                    // Whatever follows the file (the submit button, the closing delimiter) is not needed.
                    state_ = State::Done;
                    pending_.clear();
                    return;
                }
                state_ = State::AfterBoundary;
                break;
            }
            case State::AfterBoundary: {
                // Two bytes are needed to tell the closing "--" from a line end.
                if (pending_.size() < 2) return;
                if (pending_.compare(0, 2, "--") == 0) {
                    state_ = State::Done;
                    pending_.clear();
                    return;
                }
                // Transport padding may stand between the boundary and its line end.
                std::size_t blanks = 0;
                while (blanks < pending_.size() && (pending_[blanks] == ' ' || pending_[blanks] == '\t')) ++blanks;
                pending_.erase(0, blanks);
                if (pending_.size() < 2) return;
                if (pending_.compare(0, 2, "\r\n") != 0) return fail("a boundary line does not end in CR LF");
                pending_.erase(0, 2);
                state_ = State::Headers;
                headerLines_ = 0;
                headerScanFrom_ = 0;
                // These describe one part only; left over, the name of an earlier form field would
                // be taken for that of the next part.
                partName_.reset();
                partFileName_.reset();
                partHasFileName_ = false;
                break;
            }
            case State::Headers: {
                // A line that arrives a byte at a time is not searched again from its start.
                const std::size_t end = pending_.find("\r\n", headerScanFrom_);
                if (end == std::string::npos) {
                    if (pending_.size() > kMaxHeaderLineLength) return fail("a part header line is too long");
                    // The last byte may be a CR whose LF comes with the next piece, so it is
                    // searched again: after 10 bytes without a line end, the search resumes at
                    // offset 9.
                    headerScanFrom_ = pending_.empty() ? 0 : pending_.size() - 1;
                    return;
                }
                headerScanFrom_ = 0;
                // A long line that arrives together with its line end has not met the check above.
                if (end > kMaxHeaderLineLength) return fail("a part header line is too long");
                // An empty line ends the part's headers; what follows it is content.
                if (end == 0) {
                    pending_.erase(0, 2);
                    state_ = State::Content;
                    beginContent();
                    if (state_ == State::Failed) return;
                    break;
                }
                if (++headerLines_ > kMaxHeaderLines) return fail("a part has too many header lines");
                const bool ok = handleHeaderLine(std::string_view(pending_).substr(0, end));
                // The line passed to handleHeaderLine is a view into pending_, so it may be erased
                // only after that call.
                pending_.erase(0, end + 2);
                if (!ok) return;
                break;
            }
            case State::Done:
            case State::Failed: pending_.clear(); return;
        }
    }
}

bool MultipartUploadReader::handleHeaderLine(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;  // not a header: no meaning to us
    if (multipartLowered(multipartTrimmed(line.substr(0, colon))) != "content-disposition") return true;
    // form-data; name="file"; filename="a.bin" sets partName_ to file and partFileName_ to a.bin.
    // An empty filename still counts as present, which lets beginContent report that no file was
    // chosen.
    for (const HeaderParameter& p : headerParameters(line.substr(colon + 1))) {
        if (p.name == "name") partName_ = p.value;
        if (p.name == "filename") {
            partFileName_ = p.value;
            partHasFileName_ = true;
        }
    }
    return true;
}

void MultipartUploadReader::beginContent() {
    // For other parts inFilePart_ stays false, so advance drops their content instead of writing
    // it.
    if (sawFilePart_ || partName_ != "file" || !partHasFileName_) return;
    sawFilePart_ = true;
    fileName_ = storedFileName(*partFileName_);
    if (!fileName_) {
        return fail(partFileName_->empty() ? "no file was chosen"
                                           : "the file name \"" + *partFileName_ + "\" is refused");
    }
    std::error_code ec;
    std::filesystem::create_directories(partialFolder_, ec);
    std::string path = (partialFolder_ / "upload-XXXXXX").string();
    // mkostemp replaces the X characters in path itself, so afterwards path holds the name really
    // created. A failure to create the folder shows up here too, as a failed open.
    fd_ = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd_ < 0) return fail(platform::posixError(errno, "Cannot create " + path).localizedDescription());
    // Set only once the file exists, so discard does not unlink a name this reader did not create.
    partialPath_ = path;
    inFilePart_ = true;
    written_ = 0;
}

void MultipartUploadReader::writeContent(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    // Checked before writing, so the file on disk never exceeds the limit: with a limit of 100 and
    // 90 written, 10 more bytes pass and 11 fail.
    if (written_ + count > maxFileBytes_) {
        fileTooLarge_ = true;
        return fail("the file is larger than " + std::to_string(maxFileBytes_) + " bytes");
    }
    std::size_t done = 0;
    while (done < count) {
        // write may take fewer bytes than asked or be interrupted by a signal, so the loop goes on
        // from the first byte not yet written.
        const ssize_t n = ::write(fd_, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            return fail(platform::posixError(errno, "Cannot write " + partialPath_.string()).localizedDescription());
        done += static_cast<std::size_t>(n);
    }
    written_ += count;
}

void MultipartUploadReader::endContent() {
    if (!inFilePart_) return;
    inFilePart_ = false;
    const int fd = fd_;
    // The descriptor is given up before close, so that the discard inside fail does not close it a
    // second time.
    fd_ = -1;
    if (::close(fd) != 0)
        return fail(platform::posixError(errno, "Cannot write " + partialPath_.string()).localizedDescription());
    fileComplete_ = true;
}

void MultipartUploadReader::fail(std::string why) {
    state_ = State::Failed;
    // The first reason is kept, as it is the cause of any later one.
    if (problem_.empty()) problem_ = std::move(why);
    pending_.clear();
    inFilePart_ = false;
    if (!fileComplete_) discard();
}

// --- The file ---

platform::Result<std::filesystem::path> MultipartUploadReader::moveInto(const std::filesystem::path& folder) {
    if (!fileComplete_ || partialPath_.empty() || !fileName_)
        return platform::Error::withDescription(platform::kPOSIXErrorDomain, ENOENT, "No uploaded file");
    const std::filesystem::path target = folder / *fileName_;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // rename replaces an existing file of the same name in one step, but works only within one
    // file system; across two it fails and the upload is discarded.
    if (::rename(partialPath_.c_str(), target.c_str()) != 0) {
        // Saved first, because the calls in discard may change errno.
        const int err = errno;
        discard();
        return platform::posixError(err, "Cannot move the upload to " + target.string());
    }
    // The file now belongs to the caller: with the path cleared, discard and the destructor leave
    // it alone, and a second moveInto returns an error.
    partialPath_.clear();
    fileComplete_ = false;
    return target;
}

// Closes and removes whatever exists and resets both markers, so calling it again does nothing.
void MultipartUploadReader::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!partialPath_.empty()) {
        ::unlink(partialPath_.c_str());
        partialPath_.clear();
    }
    inFilePart_ = false;
    fileComplete_ = false;
}

}  // namespace zr
