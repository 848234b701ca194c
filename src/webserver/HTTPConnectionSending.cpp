// Turning a response object into bytes on the socket: the head, then the body as a plain
// stream, as chunked transfer coding, as one byte range or as several, never more than
// kMaxQueuedBodyBytes of body queued on the socket.
#include <algorithm>

#include "platform/Check.h"
#include "platform/Uuid.h"

#include "webserver/HTTPConnection.h"
#include "webserver/HTTPLogging.h"

namespace zr {

namespace {

Data dataFromText(const std::string& s) { return Data(s.begin(), s.end()); }

// Narrows a view from both ends and copies only what is left. The casts matter: std::isspace is
// undefined for a negative value, which a plain char above 127 can be.
std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// A reply whose length is not known before its end goes in chunks to a client of HTTP/1.1; one
// of HTTP/1.0 knows no chunks, and takes the end of the connection for the end of the reply.
bool framedInChunks(HTTPResponse& response, const std::optional<HTTPMessage>& request) {
    // With no request at hand the reply is chunked. The head and the later body pieces both take
    // their framing from this test, so they agree for the whole reply.
    return response.isChunked() && !(request && request->version() == kHTTPVersion1_0);
}

// The last position is inclusive: location 100 and length 50 of 1000 give "bytes 100-149/1000". A
// length of zero would wrap the subtraction; the parser stores no such range.
std::string contentRange(const ByteRange& r, std::uint64_t total) {
    return "bytes " + std::to_string(r.location) + "-" + std::to_string(r.location + r.length - 1) + "/" +
           std::to_string(total);
}

}  // namespace

// Fills ranges_ only when the whole header holds up. One bad piece returns false with ranges_
// unset, and the caller then answers with the full resource. On success ranges_ is non-empty,
// sorted and free of overlaps, and each range lies within contentLength. A contentLength of zero
// fails every form.
bool HTTPConnection::parseRangeRequestWithContentLength(const std::string& rangeHeader, std::uint64_t contentLength) {
    ranges_.reset();
    rangeIndex_ = 0;
    const auto eq = rangeHeader.find('=');
    if (eq == std::string::npos) return false;
    if (!equalsIgnoringCase(trim(std::string_view(rangeHeader).substr(0, eq)), "bytes")) return false;
    const std::string value = trim(std::string_view(rangeHeader).substr(eq + 1));
    const std::uint64_t T = contentLength;
    std::vector<ByteRange> ranges;
    std::size_t start = 0;
    // The bound is <= so that an empty piece, as after a trailing comma, is still examined rather
    // than skipped. After the last piece start is value.size() + 1, which ends the loop.
    while (start <= value.size()) {
        // A request for more pieces than any reader needs is served whole: the parts' heads
        // alone would outweigh the file, and each piece costs the shared queue time.
        if (ranges.size() == kMaxRanges) return false;
        auto end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        const std::string piece = value.substr(start, end - start);
        start = end + 1;
        const auto dash = piece.find('-');
        if (dash == std::string::npos) {
            // A number without a dash asks for that one byte: "5" becomes location 5, length 1.
            std::uint64_t n = 0;
            if (!parseStringIntoUInt64(piece, &n) || n >= T) return false;
            ranges.push_back({n, 1});
            continue;
        }
        std::uint64_t n = 0, m = 0;
        const bool first = parseStringIntoUInt64(piece.substr(0, dash), &n);
        const bool second = parseStringIntoUInt64(piece.substr(dash + 1), &m);
        if (!first && second) {
            // A suffix of zero bytes is unsatisfiable, not an empty range.
            if (m == 0 || m > T) return false;
            // "-200" of 1000 bytes means the last 200: location 800, length 200. The check above
            // keeps T - m from wrapping.
            ranges.push_back({T - m, m});
        } else if (first && !second) {
            if (n >= T) return false;
            // "500-" of 1000 bytes runs to the end: location 500, length 500.
            ranges.push_back({n, T - n});
        } else if (first && second) {
            if (n > m || m >= T) return false;
            // Both ends are inclusive, hence the + 1: "0-99" is 100 bytes. As n <= m < T, neither
            // the subtraction nor the sum can wrap.
            ranges.push_back({n, m - n + 1});
        } else {
            return false;
        }
    }
    // Sorting also sets the sending order: parts go out by ascending position, whatever order the
    // client listed them in.
    std::sort(ranges.begin(), ranges.end(),
              [](const ByteRange& a, const ByteRange& b) { return ByteRangeOrder(&a, &b) < 0; });
    // Sorted, two ranges overlap only if neighbours do.
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ByteRangeOverlap(ranges[i - 1], ranges[i]).length > 0) return false;
    ranges_ = std::move(ranges);
    return true;
}

// Needs ranges_ to hold a range. Content-Length counts the bytes of the range alone; the size of
// the whole resource appears only after the slash in Content-Range.
HTTPMessage HTTPConnection::newUniRangeResponse(std::uint64_t contentLength) {
    auto response = HTTPMessage::initResponseWithStatusCodeDescriptionVersion(206, std::nullopt, kHTTPVersion1_1);
    const ByteRange r = (*ranges_)[0];
    response.setHeaderFieldValue("Content-Length", std::to_string(r.length));
    response.setHeaderFieldValue("Content-Range", contentRange(r, contentLength));
    return response;
}

// Builds every part head in advance, because Content-Length must cover heads, bodies and closing
// delimiter before anything is sent. ranges_headers_ runs parallel to ranges_, one entry for each
// index, and the stored bytes are the ones later written.
HTTPMessage HTTPConnection::newMultiRangeResponse(std::uint64_t contentLength) {
    auto response = HTTPMessage::initResponseWithStatusCodeDescriptionVersion(206, std::nullopt, kHTTPVersion1_1);
    ranges_headers_.clear();
    ranges_boundry_ = platform::newUUIDString();
    std::uint64_t total = 0;
    for (const auto& r : *ranges_) {
        const std::string head =
            "\r\n--" + ranges_boundry_ + "\r\n" + "Content-Range: " + contentRange(r, contentLength) + "\r\n\r\n";
        ranges_headers_.push_back(dataFromText(head));
        total += head.size() + r.length;
    }
    // Has to match, byte for byte in length, the closing delimiter that
    // continueSendingMultiRangeResponseBody writes; otherwise the announced Content-Length is
    // wrong.
    total += ("\r\n--" + ranges_boundry_ + "--\r\n").size();
    response.setHeaderFieldValue("Content-Length", std::to_string(total));
    response.setHeaderFieldValue("Content-Type", "multipart/byteranges; boundary=" + ranges_boundry_);
    return response;
}

// The size is in hexadecimal without padding: 255 gives "ff" and 4096 gives "1000", each followed
// by CR LF.
Data HTTPConnection::chunkedTransferSizeLineForLength(std::uint32_t length) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lx\r\n", static_cast<unsigned long>(length));
    return dataFromText(buf);
}

// The first CR LF closes the data of the chunk just sent; the zero-size chunk and the blank line
// then end the body. It fits only directly after chunk data.
Data HTTPConnection::chunkedTransferFooter() { return dataFromText("\r\n0\r\n\r\n"); }

// Adds up the body pieces recorded in responseDataSizes_; heads and chunk framing are not recorded
// there. The sum is taken in 64 bits and capped, so a large total cannot wrap into a small one and
// let more be queued.
std::uint32_t HTTPConnection::writeQueueSize() {
    std::uint64_t sum = 0;
    for (auto s : responseDataSizes_) sum += s;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, UINT32_MAX));
}

// The size is recorded before the move, since data must not be relied on afterwards. Without a
// socket the bytes are dropped and nothing is recorded.
void HTTPConnection::writeData(Data data, double timeout, std::int32_t tag) {
    ZR_DCHECK_ON_QUEUE(connectionQueue_);
    if (!socket_) return;
    if (!data.empty()) writeSizes_.push_back(data.size());  // an empty write is never reported
    socket_->writeDataWithTimeoutTag(std::move(data), timeout, tag);
}

// Counterpart of writeData for a buffer obtained from the response, passed on by its handle
// instead of as a Data. Body accounting in responseDataSizes_ is left to the caller.
void HTTPConnection::writeShared(const HTTPResponseData& data, double timeout, std::int32_t tag) {
    if (!socket_) return;
    if (data && !data->empty()) writeSizes_.push_back(data->size());
    socket_->writeDataWithTimeoutTag(data, timeout, tag);
}

// Reads at most min(left, room) bytes of the current range and queues them with `tag`; with
// `lastEndsReply` the piece that completes the range is the reply's last write instead.
void HTTPConnection::sendRangePiece(std::uint64_t left, std::uint64_t room, std::int32_t tag, bool lastEndsReply) {
    // left may exceed 32 bits, but room comes from 32-bit limits in the callers, so the smaller of
    // the two survives the cast.
    const auto data = httpResponse_->readDataOfLength(static_cast<std::uint32_t>(std::min(left, room)));
    // Nothing ready yet is no error: nothing is queued, and a later responseHasAvailableData takes
    // up the same range again.
    if (!data || data->empty()) return;
    responseDataSizes_.push_back(data->size());
    writeShared(data, idleTimeout(), lastEndsReply && data->size() == left ? HTTP_RESPONSE : tag);
}

// One piece of a plain reply (chunk framed when the response is chunked).
void HTTPConnection::writeBodyPiece(const HTTPResponseData& data, bool chunked) {
    const bool done = httpResponse_->isDone();
    if (chunked) {
        if (data->empty()) {
            // Nothing more to frame: the previous chunk already ended with its CR LF.
            if (done) writeData(dataFromText("0\r\n\r\n"), idleTimeout(), HTTP_RESPONSE);
            return;
        }
        // Only the payload counts towards the queue limit. A final chunk "hello" goes out as "5",
        // CR LF, "hello", then the footer: three writes that must stay in this order.
        responseDataSizes_.push_back(data->size());
        writeData(chunkedTransferSizeLineForLength(static_cast<std::uint32_t>(data->size())), idleTimeout(),
                  HTTP_CHUNKED_RESPONSE_HEADER);
        writeShared(data, idleTimeout(), HTTP_CHUNKED_RESPONSE_BODY);
        if (done)
            writeData(chunkedTransferFooter(), idleTimeout(), HTTP_RESPONSE);
        else
            writeData(QueueSocket::CRLFData(), idleTimeout(), HTTP_CHUNKED_RESPONSE_FOOTER);
        return;
    }
    // A reply of unknown length sent unframed ends with the connection.
    const bool endsWithConnection = httpResponse_->isChunked();
    // No bytes remain to carry a final tag, so the connection is closed here, once the writes
    // already queued have gone out.
    if (data->empty() && done && endsWithConnection) {
        if (socket_) socket_->disconnectAfterWriting();
        return;
    }
    // The response has more to come but nothing now; sending resumes with the next notice of
    // available data.
    if (data->empty() && !done) return;
    responseDataSizes_.push_back(data->size());
    writeShared(data, idleTimeout(),
                !done                ? HTTP_PARTIAL_RESPONSE_BODY
                : endsWithConnection ? HTTP_FINAL_RESPONSE
                                     : HTTP_RESPONSE);
}

// Settles the framing once, sends the head and starts the body with at most one read; the
// continueSending methods do the rest. The order is: parse ranges, choose the head, write it, then
// write body bytes.
void HTTPConnection::sendResponseHeadersAndBody() {
    if (!httpResponse_ || !socket_) return;
    // sentResponseHeaders_ stays false here, so the next responseHasAvailableData comes back to
    // this method and tries again.
    if (httpResponse_->delayResponeHeaders()) return;
    const bool lengthUnknown = httpResponse_->isChunked();
    const bool chunked = framedInChunks(*httpResponse_, request_);
    const std::uint64_t length = lengthUnknown ? 0 : httpResponse_->contentLength();
    const int status = httpResponse_->status().value_or(200);
    // Ranges apply to the plain reply of a whole resource only.
    bool isRange = false;
    if (!lengthUnknown && status == 200 && request_) {
        if (const auto header = request_->headerField("Range"))
            isRange = parseRangeRequestWithContentLength(*header, length);
    }
    HTTPMessage head = HTTPMessage::initResponseWithStatusCodeDescriptionVersion(status, std::nullopt, kHTTPVersion1_1);
    if (isRange && ranges_->size() > 1) {
        // The multipart head is built first because only then is its full size known. With a
        // 36-character boundary, ranges 0-9 and 20-29 of a 200-byte file take 74 + 10 + 76 + 10 +
        // 44 = 214 bytes, so the whole file is sent.
        head = newMultiRangeResponse(length);
        // Pieces whose reply outweighs the file are answered with the file itself.
        if (const auto total = head.headerField("Content-Length"); total && std::stoull(*total) > length) {
            isRange = false;
            // responseHasAvailableData picks its path by ranges_, so leaving it set would continue
            // a plain reply as a ranged one.
            ranges_.reset();
            ranges_headers_.clear();
            head = HTTPMessage::initResponseWithStatusCodeDescriptionVersion(status, std::nullopt, kHTTPVersion1_1);
        }
    }
    // A multipart reply matches none of these branches and keeps the head built above.
    if (isRange && ranges_->size() == 1) {
        head = newUniRangeResponse(length);
    } else if (!isRange && chunked) {
        head.setHeaderFieldValue("Transfer-Encoding", "chunked");
    } else if (!isRange && lengthUnknown) {
        head.setHeaderFieldValue("Connection", "close");
    } else if (!isRange) {
        head.setHeaderFieldValue("Content-Length", std::to_string(length));
    }
    const bool isHead = request_ && request_->method() == "HEAD";
    // The head is the entire reply here and so carries the final tag. lengthUnknown must be tested
    // because length is then a placeholder zero, not an empty body.
    if (isHead || (!lengthUnknown && length == 0)) {
        writeData(preprocessResponse(head), idleTimeout(), HTTP_RESPONSE);
        sentResponseHeaders_ = true;
        return;
    }
    Data headBytes = preprocessResponse(head);
    // Set before the body is read, so a later notice of data continues the body instead of sending
    // a second head.
    sentResponseHeaders_ = true;
    if (!isRange && !chunked) {
        const auto data = httpResponse_->readDataOfLength(kReadChunkSize);
        // A small reply that is complete at once goes out in one write with its head: half
        // the system calls and packets for the common small file.
        if (data && httpResponse_ && !lengthUnknown && httpResponse_->isDone() && !data->empty() &&
            data->size() <= kSmallReplyBytes) {
            headBytes.insert(headBytes.end(), data->begin(), data->end());
            responseDataSizes_.push_back(data->size());
            writeData(std::move(headBytes), idleTimeout(), HTTP_RESPONSE);
            return;
        }
        writeData(std::move(headBytes), idleTimeout(), HTTP_PARTIAL_RESPONSE_HEADER);
        if (data && httpResponse_) writeBodyPiece(data, false);
        return;
    }
    writeData(std::move(headBytes), idleTimeout(), HTTP_PARTIAL_RESPONSE_HEADER);
    if (isRange && ranges_->size() == 1) {
        const ByteRange r = (*ranges_)[0];
        // The response is positioned at the range before the first read; later calls work out
        // their progress from its offset. httpResponse_ is tested again after the call, before it
        // is used.
        httpResponse_->setOffset(r.location);
        if (!httpResponse_) return;
        sendRangePiece(r.length, kReadChunkSize, HTTP_PARTIAL_RANGE_RESPONSE_BODY, true);
    } else if (isRange) {
        const ByteRange r = (*ranges_)[0];
        writeData(ranges_headers_[0], idleTimeout(), HTTP_PARTIAL_RESPONSE_HEADER);
        httpResponse_->setOffset(r.location);
        if (!httpResponse_) return;
        // The last argument is false even for the final range, because the closing delimiter still
        // has to follow the data.
        sendRangePiece(r.length, kReadChunkSize, HTTP_PARTIAL_RANGES_RESPONSE_BODY, false);
    } else {
        const auto data = httpResponse_->readDataOfLength(kReadChunkSize);
        if (data) writeBodyPiece(data, chunked);
    }
}

// Tops the queue up to kMaxQueuedBodyBytes with one read. Returning early on a full queue also
// keeps the unsigned subtraction from wrapping.
void HTTPConnection::continueSendingStandardResponseBody() {
    if (!httpResponse_) return;
    const std::uint32_t queued = writeQueueSize();
    if (queued >= kMaxQueuedBodyBytes) return;
    const auto data = httpResponse_->readDataOfLength(kMaxQueuedBodyBytes - queued);
    // writeBodyPiece dereferences httpResponse_, hence the second test after the read.
    if (data && httpResponse_) writeBodyPiece(data, framedInChunks(*httpResponse_, request_));
}

void HTTPConnection::continueSendingSingleRangeResponseBody() {
    if (!httpResponse_ || !ranges_ || ranges_->empty()) return;
    const std::uint32_t queued = writeQueueSize();
    if (queued >= kMaxQueuedBodyBytes) return;
    const ByteRange r = (*ranges_)[0];
    // Progress is not stored but derived from the read position: for location 100 and length 50,
    // an offset of 130 means 30 sent and 20 left.
    const std::uint64_t sent = httpResponse_->offset() - r.location;
    const std::uint64_t left = r.length > sent ? r.length - sent : 0;
    if (left == 0) return;
    sendRangePiece(left, kMaxQueuedBodyBytes - queued, HTTP_PARTIAL_RANGE_RESPONSE_BODY, true);
}

// Each call does one step: another piece of the current range, or the next part's head with its
// first piece, or the closing delimiter. After the delimiter rangeIndex_ equals the number of
// ranges, so further calls return at once and it is written only once.
void HTTPConnection::continueSendingMultiRangeResponseBody() {
    if (!httpResponse_ || !ranges_ || rangeIndex_ >= static_cast<std::int32_t>(ranges_->size())) return;
    const std::uint32_t queued = writeQueueSize();
    if (queued >= kMaxQueuedBodyBytes) return;
    const ByteRange r = (*ranges_)[static_cast<std::size_t>(rangeIndex_)];
    const std::uint64_t sent = httpResponse_->offset() - r.location;
    const std::uint64_t left = r.length > sent ? r.length - sent : 0;
    if (left > 0) {
        sendRangePiece(left, kMaxQueuedBodyBytes - queued, HTTP_PARTIAL_RANGES_RESPONSE_BODY, false);
        return;
    }
    ++rangeIndex_;
    if (rangeIndex_ < static_cast<std::int32_t>(ranges_->size())) {
        const ByteRange next = (*ranges_)[static_cast<std::size_t>(rangeIndex_)];
        writeData(ranges_headers_[static_cast<std::size_t>(rangeIndex_)], idleTimeout(), HTTP_PARTIAL_RESPONSE_HEADER);
        httpResponse_->setOffset(next.location);
        if (!httpResponse_) return;
        // queued is still right although a part head was just written, because heads are not
        // counted in responseDataSizes_.
        sendRangePiece(next.length, kMaxQueuedBodyBytes - queued, HTTP_PARTIAL_RANGES_RESPONSE_BODY, false);
    } else {
        writeData(dataFromText("\r\n--" + ranges_boundry_ + "--\r\n"), idleTimeout(), HTTP_RESPONSE);
    }
}

// Compares addresses only and never dereferences sender, which may have been replaced as the
// current response by the time a queued block runs.
bool HTTPConnection::isCurrent(const HTTPResponse* sender, const char* operation) {
    if (sender && sender == httpResponse_.get()) return true;
    HTTP_LOG_WARN("HTTPConnection[%p]: %s - Sender is not current httpResponse", static_cast<void*>(this), operation);
    return false;
}

// The work is moved to connectionQueue_, where the connection's sending state is used; the
// captured self keeps the connection alive until the block has run. The sender is checked inside
// the block, against the response current at that moment.
void HTTPConnection::responseHasAvailableData(const HTTPResponse* sender) {
    auto self = shared_from_this();
    connectionQueue_->async([self, sender] {
        if (!self->isCurrent(sender, "responseHasAvailableData")) return;
        if (!self->sentResponseHeaders_) {
            self->sendResponseHeadersAndBody();
        } else if (self->ranges_) {
            if (self->ranges_->size() == 1)
                self->continueSendingSingleRangeResponseBody();
            else
                self->continueSendingMultiRangeResponseBody();
        } else {
            self->continueSendingStandardResponseBody();
        }
    });
}

// Writes already queued are still sent before the connection closes. No closing chunk or delimiter
// is added, so a client counting on Content-Length or chunks can tell that the reply was cut
// short.
void HTTPConnection::responseDidAbort(const HTTPResponse* sender) {
    auto self = shared_from_this();
    connectionQueue_->async([self, sender] {
        if (!self->isCurrent(sender, "responseDidAbort")) return;
        if (self->socket_) self->socket_->disconnectAfterWriting();
    });
}

}  // namespace zr
