// What the upload screen's tests share: interfaces a test lists instead of the machine's, the
// publisher and facts installed for one test, a zip made from files (stored, so that the files'
// own bytes stand in the archive as they are), and the port the address label shows.
#pragma once

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/UploadsViewController.h"
#include "common/Loopback.h"
#include "platform/FakeNetworkFacts.h"
#include "platform/NetworkFacts.h"
#include "platform/ServicePublishing.h"
#include "webserver/HTTPServer.h"

namespace zr::testing {

/// Interfaces as a test lists them, (name, IPv4 address or "" for an IPv6-only entry), in the
/// platform tests' stand-in for the machine's network.
inline std::shared_ptr<test::FakeNetworkFacts> listedInterfaces(
    const std::vector<std::pair<std::string, std::string>>& interfaces) {
    auto facts = std::make_shared<test::FakeNetworkFacts>();
    for (const auto& [name, address] : interfaces) {
        const unsigned flags = IFF_UP | IFF_RUNNING | (name.rfind("lo", 0) == 0 ? IFF_LOOPBACK : IFF_BROADCAST);
        if (address.empty())
            facts->addOther(name, flags, AF_INET6);
        else
            facts->addIpv4(name, flags, address.c_str());
    }
    return facts;
}

/// Installs facts and a publisher for the test's length, and puts the previous ones back.
class ScopedUploadNetwork {
public:
    ScopedUploadNetwork(std::shared_ptr<platform::NetworkFacts> facts,
                        std::shared_ptr<platform::ServicePublisher> publisher)
        : previousPublisher_(platform::ServicePublisher::shared()) {
        platform::NetworkFacts::setShared(std::move(facts));
        platform::ServicePublisher::setShared(std::move(publisher));
    }
    ~ScopedUploadNetwork() {
        platform::NetworkFacts::setShared(nullptr);
        platform::ServicePublisher::setShared(previousPublisher_);
    }
    ScopedUploadNetwork(const ScopedUploadNetwork&) = delete;
    ScopedUploadNetwork& operator=(const ScopedUploadNetwork&) = delete;

private:
    std::shared_ptr<platform::ServicePublisher> previousPublisher_;
};

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The files of `folder` as a zip at `zip` (entries stored, not compressed), by Python's zipfile.
inline void zipFolder(const std::filesystem::path& folder, const std::filesystem::path& zip) {
    commandOutput("cd '" + folder.string() +
                  "' && /usr/bin/python3 -c \"import zipfile,os,sys\nwith zipfile.ZipFile(sys.argv[1],'w',"
                  "zipfile.ZIP_STORED) as z:\n for r,d,f in os.walk('.'):\n  for n in sorted(f): "
                  "z.write(os.path.join(r,n),os.path.relpath(os.path.join(r,n),'.'))\" '" +
                  zip.string() + "'");
}

inline std::string sha256Of(const std::filesystem::path& path) {
    const std::string out = commandOutput("sha256sum '" + path.string() + "'");
    return out.substr(0, out.find(' '));
}

/// The port in the label's "http://ADDRESS:PORT"; 0 when it shows none.
inline int labelPort(const std::string& label) {
    const auto colon = label.rfind(':');
    if (label.rfind("http://", 0) != 0 || colon == std::string::npos) return 0;
    return std::atoi(label.c_str() + colon + 1);
}

}  // namespace zr::testing
