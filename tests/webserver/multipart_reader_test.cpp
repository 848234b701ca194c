// The upload form's body reader: every body of the table is fed in pieces of every size from
// one byte to the whole, so that a boundary, a header line or the end of the headers falls
// across pieces at every position; the stored file must be exactly the file part's bytes, or
// nothing at all.
#include <set>

#include "webserver/MultipartUploadReader.h"
#include "webserver_test_util.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF pairs as stored. A missing file reads as an empty string, so the
// empty-file case relies on the folder listing to prove that the file exists.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file whose bytes look like the form's own structure: CR LF pairs, "--" runs, the boundary
// without the CR LF before it, and delimiters short of their last byte (a client picks a
// boundary that the file does not hold whole).
std::string trickyFile() {
    std::string s = "PK\x03\x04\r\n--\r\n----\r\n\r\nx--XyZ--XyZ\r\n\r\n--Xy";
    // The length 4 is given because the literal starts with a NUL, at which a plain one would end.
    s += std::string("\0\r\n-", 4);
    // 37 is odd, so i * 37 % 256 runs through all 256 byte values before it repeats, and 300
    // rounds cover each at least once.
    for (int i = 0; i < 300; ++i) s += static_cast<char>(i * 37 % 256);
    // The upper and lower case variants check that the boundary is matched by exact case. The last
    // CR meets the CR LF of the delimiter that follows: of CR CR LF the first byte belongs to the
    // file, and matching has to start again at the second.
    s += "\r\n--XYZ\r\n--xyz\r\n-\r\n--X\r\n\r";
    return s;
}

// The CR LF after the content belongs to the next delimiter, not to the file, so parts can be
// joined directly and closed with kEnd.
std::string part(const std::string& disposition, const std::string& content, const std::string& type = "") {
    std::string out = "--XyZ\r\nContent-Disposition: form-data; " + disposition + "\r\n";
    if (!type.empty()) out += "Content-Type: " + type + "\r\n";
    return out + "\r\n" + content + "\r\n";
}

const std::string kSubmit = part("name=\"button\"", "Submit");
const std::string kEnd = "--XyZ--\r\n";

struct BodyCase {
    const char* name;
    std::string body;
    std::optional<std::string> stored;  // the stored name; nullopt: nothing stored
    std::string content;
};

// A file counts as complete once the delimiter after it is seen, even without the closing one. The
// cut at half the part falls inside the file, as the headers take only about 100 of some 470
// bytes. A boundary line with a stray character fails the body, although a good file part follows.
std::vector<BodyCase> bodyCases() {
    const std::string file = trickyFile();
    const std::string filePart = part("name=\"file\"; filename=\"p.zip\"", file, "application/zip");
    return {
        {"file then submit, as a browser sends", filePart + kSubmit + kEnd, "p.zip", file},
        {"file alone, as curl may send", filePart + kEnd, "p.zip", file},
        {"file part ended but no closing delimiter", filePart + "--XyZ", "p.zip", file},
        {"preamble and transport padding",
         "ignored preamble\r\n--XyZ  \r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.zip\"\r\n\r\n" +
             file + "\r\n" + kEnd,
         "p.zip", file},
        {"submit first, then the file", kSubmit + filePart + kEnd, "p.zip", file},
        {"an empty file", part("name=\"file\"; filename=\"e.zip\"", "") + kEnd, "e.zip", ""},
        {"header case and unquoted name",
         "--XyZ\r\ncontent-disposition: form-data; NAME=file; FILENAME=\"u.zip\"\r\n\r\nabc\r\n" + kEnd, "u.zip",
         "abc"},
        {"Windows path", part("name=\"file\"; filename=\"C:\\Users\\a\\w.zip\"", "w") + kEnd, "w.zip", "w"},
        {"climbing path", part("name=\"file\"; filename=\"../../x.zip\"", "x") + kEnd, "x.zip", "x"},
        {"absolute path", part("name=\"file\"; filename=\"/etc/x.zip\"", "x") + kEnd, "x.zip", "x"},
        {"folder path", part("name=\"file\"; filename=\"a/b.zip\"", "b") + kEnd, "b.zip", "b"},
        {"name \"..\"", part("name=\"file\"; filename=\"a/..\"", "x") + kEnd, std::nullopt, ""},
        {"name \".\"", part("name=\"file\"; filename=\".\"", "x") + kEnd, std::nullopt, ""},
        {"name ending in a slash", part("name=\"file\"; filename=\"dir/\"", "x") + kEnd, std::nullopt, ""},
        {"control character in the name", part("name=\"file\"; filename=\"a\tb.zip\"", "x") + kEnd, std::nullopt, ""},
        {"no file chosen", part("name=\"file\"; filename=\"\"", "", "application/octet-stream") + kSubmit + kEnd,
         std::nullopt, ""},
        {"no file part", kSubmit + kEnd, std::nullopt, ""},
        {"field named file without a file name", part("name=\"file\"", "text") + kEnd, std::nullopt, ""},
        {"body cut inside the file", filePart.substr(0, filePart.size() / 2), std::nullopt, ""},
        {"body cut inside the headers", "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filen", std::nullopt,
         ""},
        {"empty body", "", std::nullopt, ""},
        {"boundary line not ended by CR LF", "--XyZ?\r\n" + filePart + kEnd, std::nullopt, ""},
    };
}

class MultipartReader : public ::testing::Test {
protected:
    // The partial folder and the destination, side by side in one temporary folder.
    fs::path partial() const { return dir_.path() / "partial"; }
    // The fixture creates neither folder: the reader has to make them when it needs them.
    fs::path uploads() const { return dir_.path() / "uploads"; }
    // A missing folder counts as empty, and the set hides the unspecified order of
    // directory_iterator.
    std::set<std::string> itemsIn(const fs::path& folder) const {
        std::set<std::string> out;
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
        return out;
    }
    test::TempDir dir_;
};

TEST_F(MultipartReader, EveryBodyInEveryPieceSize) {
    for (const BodyCase& c : bodyCases()) {
        std::vector<std::size_t> sizes;
        for (std::size_t n = 1; n <= 80; ++n) sizes.push_back(n);
        sizes.push_back(std::max<std::size_t>(1, c.body.size()));
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(size));
            {
                // The inner block destroys the reader before the folders are checked, so its
                // cleanup is part of what is tested. The limit of 1048576 bytes is far above the
                // size of every body here.
                MultipartUploadReader reader("XyZ", partial(), 1 << 20);
                for (std::size_t at = 0; at < c.body.size(); at += size) {
                    const auto n = std::min(size, c.body.size() - at);
                    // Pieces keep coming after a body has gone wrong, so the reader must take them
                    // without reviving the upload.
                    reader.processBodyData({reinterpret_cast<const std::uint8_t*>(c.body.data()) + at, n});
                }
                const bool complete = reader.finishBody();
                // ASSERT ends the test on a mismatch, because moveInto() is only meant to follow a
                // finishBody() that returned true.
                ASSERT_EQ(complete, c.stored.has_value()) << reader.problem();
                if (complete) {
                    auto moved = reader.moveInto(uploads());
                    ASSERT_TRUE(moved.ok()) << moved.error().localizedDescription();
                    EXPECT_EQ(*moved, uploads() / *c.stored);
                    EXPECT_EQ(contentOf(*moved), c.content);
                } else {
                    EXPECT_FALSE(reader.problem().empty());
                }
            }
            // Nothing is left where uploads arrive, and nothing lands anywhere but the destination.
            EXPECT_EQ(itemsIn(partial()), std::set<std::string>{});
            EXPECT_EQ(itemsIn(dir_.path()).count("x.zip"), 0u);
            std::set<std::string> expected;
            if (c.stored) expected.insert(*c.stored);
            EXPECT_EQ(itemsIn(uploads()), expected);
            std::error_code ec;
            // Each round needs an empty destination: a file left from this one would fail the rows
            // that store nothing.
            fs::remove_all(uploads(), ec);
        }
    }
}

// The 5000 bytes pass the limit of 4096 within a single piece. The reader is still alive when the
// folder is listed, so the partial file has to be gone by the end of finishBody(), not only on
// destruction.
TEST_F(MultipartReader, AFileOverTheLimitIsNotKept) {
    const std::string body = part("name=\"file\"; filename=\"big.zip\"", std::string(5000, 'b')) + kEnd;
    MultipartUploadReader reader("XyZ", partial(), 4096);
    reader.processBodyData({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
    EXPECT_FALSE(reader.finishBody());
    EXPECT_EQ(reader.state(), MultipartUploadReader::State::Failed);
    EXPECT_EQ(itemsIn(partial()), std::set<std::string>{});
}

TEST_F(MultipartReader, AReaderDroppedMidFileLeavesNothing) {
    {
        MultipartUploadReader reader("XyZ", partial(), 1 << 20);
        const std::string head = part("name=\"file\"; filename=\"p.zip\"", std::string(1000, 'p'));
        // Leaving out the last 10 bytes drops the CR LF and 8 of the 1000 content bytes, so the
        // reader is in the middle of the file and has seen no delimiter after it.
        reader.processBodyData({reinterpret_cast<const std::uint8_t*>(head.data()), head.size() - 10});
        // One item here shows that the file was already being written, so the empty folder after
        // the block is the destructor's work; finishBody() is not called.
        EXPECT_EQ(itemsIn(partial()).size(), 1u);
    }
    EXPECT_EQ(itemsIn(partial()), std::set<std::string>{});
}

// Type and parameter names ignore case while the value keeps its own. A quoted value may hold a
// semicolon, so the header cannot simply be split there. An empty boundary is refused like a
// missing one.
TEST(MultipartNames, BoundaryFromContentType) {
    const struct {
        const char* contentType;
        std::optional<std::string> boundary;
    } cases[] = {
        {"multipart/form-data; boundary=----WebKitFormBoundaryAbC123", "----WebKitFormBoundaryAbC123"},
        {"multipart/form-data; boundary=------------------------d74496d66958873e",
         "------------------------d74496d66958873e"},
        {"Multipart/Form-Data;BOUNDARY=\"quoted; boundary\"", "quoted; boundary"},
        {"multipart/form-data; charset=utf-8; boundary=x", "x"},
        {"multipart/form-data", std::nullopt},
        {"multipart/form-data; boundary=", std::nullopt},
        {"multipart/form-data; boundary=\"\"", std::nullopt},
        {"multipart/mixed; boundary=x", std::nullopt},
        {"application/x-www-form-urlencoded", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MultipartUploadReader::boundaryFromContentType(c.contentType), c.boundary) << c.contentType;
    EXPECT_EQ(MultipartUploadReader::boundaryFromContentType("multipart/form-data; boundary=" + std::string(201, 'b')),
              std::nullopt);
}

// The name is cut after the last slash or backslash, and the checks apply to what is left:
// ../../x.zip becomes x.zip, but a/.. leaves .. and is refused. Control bytes, 0x7f included, are
// refused, while UTF-8 bytes pass unchanged. 256 bytes is one more than common file systems allow
// in a name.
TEST(MultipartNames, StoredFileName) {
    const struct {
        std::string sent;
        std::optional<std::string> stored;
    } cases[] = {
        {"p.zip", "p.zip"},
        {"C:\\Users\\a\\p.zip", "p.zip"},
        {"../../x.zip", "x.zip"},
        {"/etc/x.zip", "x.zip"},
        {"a/b.zip", "b.zip"},
        {"a\\..\\b/c.zip", "c.zip"},
        {"Profil \xC3\xA9t\xC3\xA9.zip", "Profil \xC3\xA9t\xC3\xA9.zip"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"a/..", std::nullopt},
        {"x\\", std::nullopt},
        {std::string("a\0b.zip", 7), std::nullopt},
        {"a\nb.zip", std::nullopt},
        {"a\x7f.zip", std::nullopt},
        {std::string(256, 'n'), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MultipartUploadReader::storedFileName(c.sent), c.stored) << c.sent;
}

}  // namespace
}  // namespace zr
