// litmus, the WebDAV compliance suite, against DAVConnection on loopback: every test in
// tests/webserver/litmus-pass.txt must pass (the list recorded when the server was built;
// the failures outside it are expected, see the comments in that file).
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

#include "webserver/DAVConnection.h"
#include "webserver_test_util.h"

namespace zr {
namespace {

std::set<std::string> passedTests(const std::string& output) {
    // Result lines look like " 4. put_get............... pass", a warning may come
    // between the name and its result.
    static const std::regex result(R"((\d+)\. (\w+)\.+ (?:WARNING[^\n]*\n\s*\.+ )?pass)");
    std::set<std::string> passed;
    for (std::sregex_iterator it(output.begin(), output.end(), result), end; it != end; ++it)
        passed.insert((*it)[2].str());
    return passed;
}

TEST(Litmus, PassListHolds) {
    if (std::system("command -v litmus >/dev/null") != 0) GTEST_SKIP() << "litmus is not installed";
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "root");
    auto server = HTTPServer::create(platform::ServicePublisher::inProcess());
    server->setDocumentRoot((dir.path() / "root").string());
    server->setConnectionClass<DAVConnection>();
    ASSERT_TRUE(server->start());
    const auto out = dir.path() / "litmus.out";
    const std::string cmd = "cd '" + dir.path().string() +
                            "' && TESTS='basic copymove props locks http' timeout 120 litmus -k http://127.0.0.1:" +
                            std::to_string(server->listeningPort()) + "/ > '" + out.string() + "' 2>&1";
    (void)std::system(cmd.c_str());
    server->stop();
    std::ifstream in(out);
    const std::string output((std::istreambuf_iterator<char>(in)), {});
    const auto passed = passedTests(output);

    std::ifstream expected(std::string(ZR_SOURCE_DIR) + "/tests/webserver/litmus-pass.txt");
    std::string line;
    std::size_t checked = 0;
    while (std::getline(expected, line)) {
        if (line.empty() || line[0] == '#') continue;
        ++checked;
        EXPECT_TRUE(passed.count(line)) << line << " no longer passes\n" << output;
    }
    EXPECT_GT(checked, 0u) << output;
}

}  // namespace
}  // namespace zr
