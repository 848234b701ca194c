// The launched program with the catalogue's address pointed at a scripted catalogue peer
// (tests/peers), the list's first-launch sheet dismissed and the catalogue's screens registered.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppFixture.h"
#include "common/PythonPeer.h"
#include "profiles/CatalogueAddress.h"
#include "profiles/ProfilesLayouts.h"
#include "screens/ScreenPresentation.h"

namespace zr::testing {

class CatalogueAppTest : public AppTest {
protected:
    CatalogueAppTest(const std::string& peerScript, std::vector<std::string> peerArgs)
        : peer(peerScript, std::move(peerArgs)) {}
    void SetUp() override {
        AppTest::SetUp();
        launch();
        platform::RunLoop::main().runUntil([] { return !listPresentations().empty(); }, 2);
        delegate->navigationController()->dismissModalViewControllerAnimated(false);
        platform::RunLoop::main().runUntil([] { return false; }, 0.1);
        registerProfilesLayouts();
        setCatalogueBaseURLOverride(peer.hello()["base"].stringValue());
    }
    void TearDown() override {
        setCatalogueBaseURLOverride(std::nullopt);
        AppTest::TearDown();
    }
    ui::UIWindow& window() { return *delegate->window(); }

    PythonPeer peer;
};

}  // namespace zr::testing
