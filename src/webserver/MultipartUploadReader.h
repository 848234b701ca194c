// MultipartUploadReader: receives the file of an upload form ("multipart/form-data") while the
// body arrives, in pieces of any size, without holding the body in memory.
//
// The boundary comes from the request's Content-Type. The reader finds the part whose
// Content-Disposition names the form field "file" and carries a file name, and writes that
// part's bytes, exactly up to the delimiter that ends it, into a new file in the partial
// folder. Part headers may be split across pieces; the other parts (the submit button) and
// what follows the file part, even nothing at all, do not matter. A body that ends before the
// file part's delimiter leaves no file behind.
//
// The partial folder must lie outside every folder that someone scans for finished files:
// the file is complete only once `moveInto` has renamed it into its destination.
//
// Not thread-safe: one reader per request body, used from one queue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace zr {

class MultipartUploadReader {
public:
    /// Longest accepted part header line and most header lines per part.
    static constexpr std::size_t kMaxHeaderLineLength = 8190;
    static constexpr std::size_t kMaxHeaderLines = 100;
    /// Longest boundary taken from a Content-Type (RFC 2046 allows 70).
    static constexpr std::size_t kMaxBoundaryLength = 200;

    enum class State {
        /// Before the first boundary line.
        Preamble,
        /// A boundary line was read; its end (CR LF, or "--" for the last) is awaited.
        AfterBoundary,
        /// Reading a part's header lines.
        Headers,
        /// Inside a part's content (the file part's is written).
        Content,
        /// The closing delimiter was read.
        Done,
        /// The body cannot be read as a form, or the file could not be written.
        Failed,
    };

    /// `boundary` without the leading "--"; files are created in `partialFolder` (made when
    /// missing) and may not grow beyond `maxFileBytes`.
    MultipartUploadReader(std::string boundary, std::filesystem::path partialFolder, std::uint64_t maxFileBytes);
    /// A reader that refuses every body (no usable boundary): it only swallows the pieces.
    MultipartUploadReader();
    ~MultipartUploadReader();
    MultipartUploadReader(const MultipartUploadReader&) = delete;
    MultipartUploadReader& operator=(const MultipartUploadReader&) = delete;

    /// The boundary parameter of a "multipart/form-data" Content-Type (quoted or not); nullopt
    /// for another type, a missing, empty or over-long boundary, or one with CR, LF or NUL.
    static std::optional<std::string> boundaryFromContentType(std::string_view contentType);

    /// The file name an upload is stored under: the text after the last "\" and the last "/";
    /// nullopt for an empty name, ".", "..", or one with NUL or other control characters.
    static std::optional<std::string> storedFileName(std::string_view sentName);

    void processBodyData(std::span<const std::uint8_t> piece);
    /// The body has ended. True when the file part arrived whole (up to its delimiter); a
    /// file part cut short is deleted.
    bool finishBody();

    /// After a successful finishBody: renames the file to `folder`/<its stored name>, replacing
    /// a file of that name. The reader gives the file up either way.
    platform::Result<std::filesystem::path> moveInto(const std::filesystem::path& folder);
    /// Deletes the partial file, if any (also done by the destructor).
    void discard();

    State state() const { return state_; }
    /// The stored name of the file part once its headers were read.
    const std::optional<std::string>& fileName() const { return fileName_; }
    /// Where the file part is written until moveInto(); empty when there is none.
    const std::filesystem::path& partialPath() const { return partialPath_; }
    bool fileComplete() const { return fileComplete_; }
    /// Why the body was refused or the file not kept, for the log; empty while all is well.
    const std::string& problem() const { return problem_; }
    /// Whether the file was refused for growing beyond the bound the reader was made with.
    bool fileTooLarge() const { return fileTooLarge_; }

private:
    void fail(std::string why);
    /// Runs the state machine over `pending_` as far as it can go.
    void advance();
    bool handleHeaderLine(std::string_view line);
    void beginContent();
    void endContent();
    void writeContent(const std::uint8_t* bytes, std::size_t count);

    std::string delimiter_;  // CR LF "--" boundary
    std::filesystem::path partialFolder_;
    std::uint64_t maxFileBytes_ = 0;
    State state_ = State::Failed;
    // Bytes read but not yet decided on: at most a delimiter's length (less one) in the content,
    // a header line in the headers.
    std::string pending_;
    std::size_t headerLines_ = 0;
    std::size_t headerScanFrom_ = 0;  // where the search for the header line's end goes on
    // The current part's disposition.
    std::optional<std::string> partName_;
    std::optional<std::string> partFileName_;
    bool partHasFileName_ = false;
    // The file part.
    bool inFilePart_ = false;
    bool sawFilePart_ = false;
    bool fileComplete_ = false;
    std::optional<std::string> fileName_;
    std::filesystem::path partialPath_;
    int fd_ = -1;
    std::uint64_t written_ = 0;
    std::string problem_;
    bool fileTooLarge_ = false;
};

}  // namespace zr
