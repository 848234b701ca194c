// The scenario lines for screens that no screen opens yet, and for the computer's browser:
// `push "NAME"` opens a registered screen on the visible navigation controller, as the screen
// that will open it does; `upload FILE` is a person at the computer who compresses a profile
// folder (or takes a zip as it is) and sends it through the upload page the phone shows.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "Scenario.h"
#include "platform/Files.h"
#include "ui/UIViewController.h"
#include "ui/UIWindow.h"
#include "ui/ViewFinder.h"
#include "zip/ZipWrapper.h"

namespace zr::sim {

namespace {

// Shared by the Content-Type header in postForm and the body built in upload; the two must agree,
// or the page can't split the form.
constexpr const char* kUploadBoundary = "ScenarioFormBoundary7MA4YWxkTrZu0gW";

// The port of the "http://ADDRESS:PORT" the phone shows; 0 when it shows none.
int shownUploadPort(const ui::UIWindow& window) {
    for (const auto& found : ui::visibleTexts(window)) {
        const std::string& text = found.text;
        const auto colon = text.rfind(':');
        if (text.rfind("http://", 0) == 0 && colon != std::string::npos && colon > 7)
            return std::atoi(text.c_str() + colon + 1);
    }
    return 0;
}

// The folder's files, zipped as the page asks: the folder's contents, not the folder.
std::string zipFolderContents(const std::filesystem::path& folder, const std::filesystem::path& zip) {
    ZipWrapper writer;
    if (!writer.createZipFile2(zip)) return "cannot write " + zip.string();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Only regular files are added, so an empty folder leaves no trace in the archive.
        if (!entry.is_regular_file()) continue;
        // The name is relative to the folder: for folder `p`, the file `p/a/b.txt` is stored as
        // `a/b.txt`.
        if (!writer.addFileToZipNewname(entry.path(), std::filesystem::relative(entry.path(), folder).string()))
            return "cannot zip " + entry.path().string();
    }
    // Here, as in the runner's methods below, an empty string means success and anything else is
    // the message to show.
    return writer.closeZipFile2() ? "" : "cannot finish " + zip.string();
}

// One POST of the form to 127.0.0.1:port; the whole reply, or "" (and why) on failure.
std::string postForm(int port, const std::string& body, std::string& why) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The descriptor is tested first, so connect is never tried without a socket, and a refused
    // connection still closes it.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        why = "nothing listens at the address the phone shows (port " + std::to_string(port) + ")";
        return {};
    }
    const std::string request =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nConnection: close\r\nContent-Type: multipart/form-data; boundary=" + kUploadBoundary +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // One send may take only part of a large archive, so the loop goes on from what was accepted.
    // A failed send only ends the loop: a reply that the page has already given can still be read
    // below.
    for (std::size_t sent = 0; sent < request.size();) {
        // MSG_NOSIGNAL turns a connection closed by the page into an error return; otherwise
        // SIGPIPE could end the whole process.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kArrivalSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop look at the deadline again while the page is
        // silent.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[16384];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero means the page closed the connection, which "Connection: close" asks for and which
        // marks the reply's end. At the deadline, whatever has arrived so far is returned.
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (reply.empty()) why = "the upload page did not answer";
    return reply;
}

}  // namespace

// Returns an empty string once the named screen is the visible one, otherwise the reason it is
// not.
std::string ScenarioRunner::pushScreen(const std::string& name) {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return "no window";
    auto top = ui::visibleViewController(*window);
    auto navigation = top ? top->navigationController() : nullptr;
    if (!navigation) return "the visible screen has no navigation controller";
    auto screen = ui::UIViewController::controllerNamed(name);
    if (!screen) return "no screen registered as \"" + name + "\"";
    navigation->pushViewControllerAnimated(screen, true);
    // The push is animated, so the new screen may not be visible at once; up to 20 pumps of 0.1
    // give it time, and the loop stops as soon as it shows.
    for (int i = 0; i < 20 && ui::visibleViewController(*window) != screen; ++i) pump(0.1);
    if (ui::visibleViewController(*window) != screen)
        return "\"" + name + "\" was pushed on " + ui::controllerClassName(navigation.get()) +
               ", but the screen shows " + ui::controllerClassName(ui::visibleViewController(*window).get());
    return {};
}

// Sends one file through the page and returns an empty string when the page gives the expected
// answer, which is the error text when `refused` is set. A folder is first zipped into a scratch
// directory, then sent by a second call with that zip.
std::string ScenarioRunner::upload(const std::string& file, bool refused) {
    auto window = ui::UIWindow::keyWindow();
    if (!window) return "no window";
    const int port = shownUploadPort(*window);
    if (port == 0) return "the phone shows no upload address; visible: " + ui::describeVisibleTexts(*window);
    std::filesystem::path path = folder_ / file;
    if (!std::filesystem::exists(path)) return "no file " + path.string();
    if (std::filesystem::is_directory(path)) {
        // Named after the folder, as the computer names the archive it makes.
        std::string scratch = (std::filesystem::temp_directory_path() / "zr-scenario-XXXXXX").string();
        // mkdtemp replaces the X's in place, so from here on `scratch` holds the real directory
        // name.
        if (!::mkdtemp(scratch.data())) return "no temporary folder for the archive";
        const auto zip = std::filesystem::path(scratch) / (path.filename().string() + ".zip");
        std::string answer = zipFolderContents(path, zip);
        // The scratch path is absolute, so joining it to `folder_` in the second call yields the
        // zip's own path. That path is a regular file, so the recursion goes only one level deep.
        if (answer.empty()) answer = upload(zip.string(), refused);
        std::error_code ec;
        // Runs whether or not the upload worked; the error code overload keeps a failed cleanup
        // from throwing and losing `answer`.
        std::filesystem::remove_all(scratch, ec);
        return answer;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    const std::string boundary = std::string("--") + kUploadBoundary;
    // Two form parts, the file and the submit button, each opened by the boundary with two leading
    // dashes; the last one also ends in two dashes, which closes the form.
    const std::string body = boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                             path.filename().string() + "\"\r\nContent-Type: application/zip\r\n\r\n" + bytes + "\r\n" +
                             boundary + "\r\nContent-Disposition: form-data; name=\"button\"\r\n\r\nSubmit\r\n" +
                             boundary + "--\r\n";
    std::string why;
    const std::string reply = postForm(port, body, why);
    pump(0);
    if (reply.empty()) return why;
    const std::string expected = refused ? "Upload Error." : "Upload Completed.";
    // The tab and the line break tie the match to the result standing at the end of its own line,
    // not to the same words inside other text.
    if (reply.find("\t" + expected + "\n") == std::string::npos) {
        const auto result = reply.find("\tUpload ");
        // Cuts out the result the page did give, without its tab: with the tab at 40 and the line
        // break at 55, 14 characters from 41 on.
        return "the page did not say \"" + expected + "\"" +
               (result == std::string::npos ? std::string()
                                            : ": " + reply.substr(result + 1, reply.find('\n', result) - result - 1));
    }
    return {};
}

}  // namespace zr::sim
