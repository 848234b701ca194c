// ZipWrapper against archives made by Info-ZIP and crafted with Python's zipfile.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "zip/ZipWrapper.h"

namespace fs = std::filesystem;
using zr::ZipWrapper;

namespace {

// Bytes are read without newline translation, so binary content compares exactly. A path that
// cannot be opened gives an empty string, just as an empty file does, so an empty result alone
// does not prove that the file exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The stream's destructor flushes and closes it before the
// function returns, so a Python or unzip process started next sees the full text. The parent
// folder has to exist; a failed open is not reported here.
void spit(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Keeps messages and questions so that a test can count them after the extraction. `answer` starts
// empty, which stands for a delegate that gives no answer to the overwrite question; setting it to
// false refuses.
struct Recorder : zr::ZipWrapperDelegate {
    std::vector<std::string> errors;
    std::optional<bool> answer;
    std::vector<std::string> asked;
    void errorMessage(const std::string& m) override { errors.push_back(m); }
    std::optional<bool> overWriteOperation(const std::string& p) override {
        asked.push_back(p);
        return answer;
    }
};

class ZipWrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes that run at the same time out of
        // each other's files.
        dir = fs::temp_directory_path() / ("zr-zip-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an aborted run may still be there and would
        // spoil the comparisons.
        fs::remove_all(dir);
        fs::create_directories(dir / "out");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs Python with `body` after `import zipfile, sys; z = path of the archive`.
    fs::path craft(const std::string& body) {
        // The archive name is fixed: a second craft() in the same test replaces the first archive,
        // as the table tests do for each case.
        fs::path zip = dir / "a.zip";
        fs::path script = dir / "make.py";
        // `struct` is imported as well, for the bodies that patch header fields. The body starts
        // on a line of its own at column zero, so it has to bring its own newlines and
        // indentation.
        spit(script, "import zipfile, sys, struct\nz = sys.argv[1]\n" + body + "\n");
        std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + zip.string() + "'";
        // This is EXPECT because gtest's ASSERT macros return without a value and cannot be used
        // in a function that returns a path. A failing script is reported with its source and the
        // test goes on.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << body;
        return zip;
    }

    // A new wrapper per call means that extractions share nothing but `rec`, whose messages and
    // questions add up until a test clears them. The returned value is that of the extraction
    // alone; opening and closing are checked in here, and closing has to succeed even after a
    // failed extraction.
    bool extract(const fs::path& zip, bool overwrite = true,
                 std::uint64_t maximumExtractedBytes = ZipWrapper::kDefaultMaximumExtractedBytes) {
        ZipWrapper w;
        w.setDelegate(rec);
        w.setMaximumExtractedBytes(maximumExtractedBytes);
        EXPECT_TRUE(w.unzipOpenFile(zip));
        bool ok = w.unzipFileToOverWrite(dir / "out", overwrite);
        EXPECT_TRUE(w.unzipCloseFile());
        return ok;
    }

    // Every regular file below out, relative, with content.
    std::map<std::string, std::string> tree() {
        // Folders are entered too, with "<dir>" in place of content, so a comparison also catches
        // a folder that is missing or was made by mistake. The map sorts by path, which makes the
        // unspecified order of directory iteration harmless.
        std::map<std::string, std::string> m;
        for (auto& e : fs::recursive_directory_iterator(dir / "out"))
            m[fs::relative(e.path(), dir / "out").string()] = e.is_directory() ? "<dir>" : slurp(e.path());
        return m;
    }

    fs::path dir;
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
};

using Tree = std::map<std::string, std::string>;

TEST_F(ZipWrapperTest, ExtractionTable) {
    // Filled by position, so the field order matters; the cap comes last and has a default, so
    // most cases can leave it out. `errors` is independent of `result`: the zip slip case expects
    // true with 5 messages, the bad CRC case false with 1.
    struct Case {
        const char* what;
        const char* python;
        bool result;
        Tree expected;
        std::size_t errors;
        std::uint64_t maximumExtractedBytes = ZipWrapper::kDefaultMaximumExtractedBytes;
    };
    // A zip stores name, CRC and sizes in both the local header and the central directory, so the
    // patches change both copies. In the CP437 case byte 0x82 has to come out as the UTF-8 bytes
    // C3 A9. With the cap at 1000, a.txt brings the total to 600 and stays, while b.txt would make
    // it 1200 and is refused. The entry that states 100 bytes is within the cap on paper, so its
    // 50000 zeros have to be stopped while inflating.
    const Case cases[] = {
        {"slash names, folder entry then file", "with zipfile.ZipFile(z,'w') as f:\n f.writestr('d/','')\n f.writestr('d/a.txt','A')",
         true, {{"d", "<dir>"}, {"d/a.txt", "A"}}, 0},
        {"backslash names go to the same folders", "with zipfile.ZipFile(z,'w') as f:\n f.writestr('d\\\\','')\n f.writestr('d\\\\e\\\\a.txt','A')",
         true, {{"d", "<dir>"}, {"d/e", "<dir>"}, {"d/e/a.txt", "A"}}, 0},
        {"file without folder entry gets its folder", "with zipfile.ZipFile(z,'w') as f:\n f.writestr('x/y/z.txt','Z')",
         true, {{"x", "<dir>"}, {"x/y", "<dir>"}, {"x/y/z.txt", "Z"}}, 0},
        {"empty archive", "zipfile.ZipFile(z,'w').close()", true, {}, 0},
        {"zip slip and absolute names are skipped and reported",
         "with zipfile.ZipFile(z,'w') as f:\n"
         " for n in ['../evil.txt','a/../../evil2.txt','/abs.txt','\\\\abs2.txt','..\\\\evil3.txt','ok.txt']:\n"
         "  i = zipfile.ZipInfo('x'); i.filename = n; f.writestr(i, 'E')",
         true, {{"ok.txt", "E"}}, 5},
        {"dot and doubled separators are dropped", "with zipfile.ZipFile(z,'w') as f:\n i = zipfile.ZipInfo('x'); i.filename = './p//q.txt'; f.writestr(i,'Q')",
         true, {{"p", "<dir>"}, {"p/q.txt", "Q"}}, 0},
        {"CP437 names when the UTF-8 flag is clear",
         // zipfile writes a name that is not ASCII as UTF-8 with the flag; craft the raw
         // CP437 bytes by patching a placeholder name (same length) in the written archive.
         "with zipfile.ZipFile(z,'w') as f:\n f.writestr('caf#.txt','C')\n"
         "d = open(z,'rb').read().replace(b'caf#', b'caf\\x82')\nopen(z,'wb').write(d)",
         true, {{"caf\xc3\xa9.txt", "C"}}, 0},
        {"UTF-8 flagged name", "with zipfile.ZipFile(z,'w') as f:\n f.writestr('\\u00fcber.txt','U')",
         true, {{"\xc3\xbc" "ber.txt", "U"}}, 0},
        {"bad CRC: partial file removed, result NO, others kept",
         "with zipfile.ZipFile(z,'w', zipfile.ZIP_DEFLATED) as f:\n f.writestr('good.txt','G')\n f.writestr('bad.txt','B'*10000)\n"
         "d = bytearray(open(z,'rb').read())\n"
         "i = zipfile.ZipFile(z).getinfo('bad.txt')\n"
         "crc = struct.pack('<I', i.CRC)\n"
         "p = d.find(crc, i.header_offset); d[p] ^= 0xff\n"
         "c = d.find(crc, p + 4); d[c] ^= 0xff\n"
         "open(z,'wb').write(d)",
         false, {{"good.txt", "G"}}, 1},
        {"damaged deflate stream: result NO",
         "with zipfile.ZipFile(z,'w', zipfile.ZIP_DEFLATED) as f:\n f.writestr('bad.txt', bytes(range(256))*64)\n"
         "d = bytearray(open(z,'rb').read())\n"
         "i = zipfile.ZipFile(z).getinfo('bad.txt')\n"
         "s = i.header_offset + 30 + len(i.filename)\n"
         "for k in range(s, s + 40): d[k] = 0xff\n"
         "open(z,'wb').write(d)",
         false, {}, 1},
        {"more than the extraction cap: the entry over it is refused, result NO",
         "with zipfile.ZipFile(z,'w', zipfile.ZIP_DEFLATED) as f:\n f.writestr('a.txt','A'*600)\n f.writestr('b.txt','B'*600)",
         false, {{"a.txt", std::string(600, 'A')}}, 1, 1000},
        {"entry inflating beyond its stated size: removed, result NO",
         "with zipfile.ZipFile(z,'w', zipfile.ZIP_DEFLATED) as f:\n f.writestr('liar.txt', b'\\0'*50000)\n"
         "d = bytearray(open(z,'rb').read())\n"
         "h = zipfile.ZipFile(z).getinfo('liar.txt').header_offset\n"
         "d[h+22:h+26] = struct.pack('<I', 100)\n"
         "c = d.find(b'PK\\x01\\x02'); d[c+24:c+28] = struct.pack('<I', 100)\n"
         "open(z,'wb').write(d)",
         false, {}, 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One fixture serves the whole table, so files and messages of the previous case would
        // otherwise show up in tree() and in the error count.
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        rec->errors.clear();
        EXPECT_EQ(extract(craft(c.python), true, c.maximumExtractedBytes), c.result);
        EXPECT_EQ(tree(), c.expected);
        EXPECT_EQ(rec->errors.size(), c.errors);
        // Nothing was written beside the target.
        for (auto& e : fs::directory_iterator(dir)) {
            auto n = e.path().filename().string();
            // '../evil.txt' would land in this folder, the parent of `out`. The three accepted
            // names are the ones the fixture and craft() put there.
            EXPECT_TRUE(n == "out" || n == "a.zip" || n == "make.py") << n;
        }
    }
}

// Each bound refuses the whole archive before anything is written, and says which it was;
// the bounds are made small so that the archives stay small.
TEST_F(ZipWrapperTest, ArchivesBeyondABoundAreRefusedWhole) {
    // Each refused case crosses one bound and stays within the others: 6 tiny files against 5
    // entries, 4001 bytes against 4000 for an entry, 3 x 3500 = 10500 against 10000 in total, and
    // 3999 zeros, which pass by size but deflate to an archive less than a twentieth as large.
    const zr::ZipBounds tight{.maximumEntries = 5,
                              .maximumEntryBytes = 4000,
                              .maximumTotalBytes = 10000,
                              .maximumRatio = 20,
                              .ratioFreeBytes = 2000};
    struct Case {
        const char* what;
        const char* python;
        const char* problem;  // nullptr: extracted
    };
    const Case cases[] = {
        {"within every bound", "with zipfile.ZipFile(z,'w', zipfile.ZIP_DEFLATED) as f:\n f.writestr('a.txt', 'A'*1500)",
         nullptr},
        {"too many entries", "with zipfile.ZipFile(z,'w') as f:\n for i in range(6): f.writestr('f%d.txt' % i, 'x')",
         "it holds more than 5 entries"},
        {"one entry too large", "import os\nwith zipfile.ZipFile(z,'w') as f:\n f.writestr('ok.txt','x')\n f.writestr('big.bin', os.urandom(4001))",
         "its entry \u201Cbig.bin\u201D unpacks to more than"},
        {"too much in all", "import os\nwith zipfile.ZipFile(z,'w') as f:\n for i in range(3): f.writestr('f%d.bin' % i, os.urandom(3500))",
         "it unpacks to more than"},
        {"zeros: far more than the archive's size", "with zipfile.ZipFile(z,'w', zipfile.ZIP_DEFLATED) as f:\n f.writestr('zeros.bin', bytes(3999))",
         "times its own size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Unlike in the table test, `out` is not made again, so its mere existence after a refusal
        // would show that something was written.
        fs::remove_all(dir / "out");
        rec->errors.clear();
        const fs::path zip = craft(c.python);
        // extract() does not fit here: the bounds have to be set before the extraction, and
        // boundReached() has to be asked of the same wrapper afterwards.
        ZipWrapper w;
        w.setDelegate(rec);
        w.setBounds(tight);
        // Opening succeeds even for an archive beyond a bound; it is the extraction that refuses
        // it.
        ASSERT_TRUE(w.unzipOpenFile(zip));
        const bool ok = w.unzipFileToOverWrite(dir / "out", true);
        if (!c.problem) {
            EXPECT_TRUE(ok);
            EXPECT_FALSE(w.boundReached());
            continue;
        }
        EXPECT_FALSE(ok);
        // ASSERT ends the test here if no bound is reported, because the next line dereferences
        // the result.
        ASSERT_TRUE(w.boundReached());
        EXPECT_NE(w.boundReached()->find(c.problem), std::string::npos) << *w.boundReached();
        EXPECT_FALSE(fs::exists(dir / "out")) << "nothing is written";
        // One message for the whole archive, not one per entry.
        EXPECT_EQ(rec->errors.size(), 1u);
    }
}

TEST_F(ZipWrapperTest, DoesNotWriteThroughSymlinksInTheTarget) {
    fs::create_directories(dir / "elsewhere");
    // The link leads to a folder that is also below `dir`, so a write through it can be seen.
    // fs::remove_all() later deletes the link itself and does not follow it.
    fs::create_directory_symlink(dir / "elsewhere", dir / "out" / "link");
    auto zip = craft("with zipfile.ZipFile(z,'w') as f:\n f.writestr('link/x.txt','X')\n f.writestr('fine.txt','F')");
    // An entry refused because of a link makes the result false, while the unsafe names in the
    // table leave it true. In both cases the remaining entries are still extracted.
    EXPECT_FALSE(extract(zip));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_EQ(slurp(dir / "out" / "fine.txt"), "F");
}

TEST_F(ZipWrapperTest, OverwriteRules) {
    auto zip = craft("with zipfile.ZipFile(z,'w') as f:\n f.writestr('a.txt','new')");
    // YES replaces without asking; NO without an answer from the delegate replaces too.
    for (bool overwrite : {true, false}) {
        spit(dir / "out" / "a.txt", "old");
        EXPECT_TRUE(extract(zip, overwrite));
        EXPECT_EQ(slurp(dir / "out" / "a.txt"), "new");
    }
    // Two extractions but one question: it came from the pass with false, so the pass with true
    // did not ask.
    EXPECT_EQ(rec->asked.size(), 1u);
    // NO with a delegate that refuses keeps the file.
    rec->answer = false;
    spit(dir / "out" / "a.txt", "old");
    // Keeping a file because the delegate said so is not a failure, so the result stays true.
    EXPECT_TRUE(extract(zip, false));
    EXPECT_EQ(slurp(dir / "out" / "a.txt"), "old");
}

TEST_F(ZipWrapperTest, DamagedEntryKeepsTheOldFile) {
    // writestr() stores without compression by default, so the content can be found in the raw
    // bytes. Turning its first 'n' into 'N' keeps all lengths and offsets but no longer matches
    // the stored CRC.
    auto zip = craft(
        "with zipfile.ZipFile(z,'w') as f:\n f.writestr('a.txt','new content')\n"
        "d = bytearray(open(z,'rb').read()); p = d.find(b'new content'); d[p] = ord('N')\n"
        "open(z,'wb').write(d)");
    spit(dir / "out" / "a.txt", "old");
    EXPECT_FALSE(extract(zip));
    // The mismatch shows after the data has been read, so the old file must not be given up before
    // that check.
    EXPECT_EQ(slurp(dir / "out" / "a.txt"), "old");
}

TEST_F(ZipWrapperTest, NotAnArchive) {
    spit(dir / "junk.zip", "this is not a zip file");
    ZipWrapper w;
    EXPECT_FALSE(w.unzipOpenFile(dir / "junk.zip"));
    EXPECT_FALSE(w.unzipOpenFile(dir / "missing.zip"));
    // With no archive open, extraction reports failure, while closing counts as success.
    EXPECT_FALSE(w.unzipFileToOverWrite(dir / "out", true));
    EXPECT_TRUE(w.unzipCloseFile());
}

TEST_F(ZipWrapperTest, CreateThenExtractRoundTripCheckedByInfoZip) {
    fs::create_directories(dir / "src");
    std::string big;
    // The bytes run through 0 to 250 in a scattered order (0, 138, 25, ...), including zero bytes
    // and values above 127 that text handling could damage.
    for (unsigned i = 0; i < 300000; ++i) big += static_cast<char>((i * 7919u) % 251u);
    spit(dir / "src" / "big.bin", big);
    spit(dir / "src" / "small.txt", "hello");
    // A known local modification time: 2019-06-15 13:45:30 local.
    std::tm tm{};
    // tm counts years from 1900 and months from 0, and tm_isdst = -1 lets mktime() decide about
    // summer time. The seconds are even because zip's DOS time has steps of two seconds.
    tm.tm_year = 119; tm.tm_mon = 5; tm.tm_mday = 15; tm.tm_hour = 13; tm.tm_min = 45; tm.tm_sec = 30; tm.tm_isdst = -1;
    const std::time_t when = std::mktime(&tm);
    ASSERT_TRUE(zr::platform::setModificationDate(dir / "src" / "small.txt", zr::platform::Date::fromUnix(double(when))));

    {
        ZipWrapper w;
        // Adding and closing both fail until createZipFile2() has opened an archive.
        EXPECT_FALSE(w.addFileToZipNewname(dir / "src" / "small.txt", "x"));
        EXPECT_FALSE(w.closeZipFile2());
        ASSERT_TRUE(w.createZipFile2(dir / "made.zip"));
        EXPECT_TRUE(w.addFileToZipNewname(dir / "src" / "big.bin", "data/big.bin"));
        EXPECT_TRUE(w.addFileToZipNewname(dir / "src" / "small.txt", "small.txt"));
        // A missing source file fails that one call; the archive can still be closed and has to
        // pass the checks below.
        EXPECT_FALSE(w.addFileToZipNewname(dir / "src" / "missing", "missing"));
        EXPECT_TRUE(w.closeZipFile2());
    }
    // -t makes unzip unpack each entry in memory and compare its CRC, so a second implementation
    // judges the archive before ZipWrapper reads its own output.
    std::string cmd = "unzip -tq '" + (dir / "made.zip").string() + "' >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // Info-ZIP reads the entry date back as the file's local time.
    cmd = "TZ=\"$TZ\" unzip -Z -T '" + (dir / "made.zip").string() + "' small.txt > '" + (dir / "list").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // zipinfo's -T prints dates as yyyymmdd.hhmmss, hence the form of this string.
    EXPECT_NE(slurp(dir / "list").find("20190615.134530"), std::string::npos) << slurp(dir / "list");

    EXPECT_TRUE(extract(dir / "made.zip"));
    EXPECT_EQ(slurp(dir / "out" / "data" / "big.bin"), big);
    EXPECT_EQ(slurp(dir / "out" / "small.txt"), "hello");
}

TEST_F(ZipWrapperTest, InfoZipArchiveWithNestedFolders) {
    fs::create_directories(dir / "p" / "q" / "r");
    spit(dir / "p" / "q" / "r" / "deep.txt", "deep");
    spit(dir / "p" / "top.txt", "top");
    // The cd makes the stored names start at "p/" rather than at the temporary folder, and zip -r
    // adds entries for the folders too.
    std::string cmd = "cd '" + dir.string() + "' && zip -qr a.zip p";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(extract(dir / "a.zip"));
    EXPECT_EQ(slurp(dir / "out" / "p" / "q" / "r" / "deep.txt"), "deep");
    EXPECT_EQ(slurp(dir / "out" / "p" / "top.txt"), "top");
}

TEST(ZipWrapperDate, Date1980IsLocalMidnight) {
    std::time_t t = static_cast<std::time_t>(ZipWrapper::date1980().unixTime());
    std::tm tm{};
    // Converting back with localtime_r() makes the check hold in whatever time zone the test runs.
    localtime_r(&t, &tm);
    EXPECT_EQ(tm.tm_year, 80);
    EXPECT_EQ(tm.tm_mon, 0);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_hour, 0);
}

}  // namespace
