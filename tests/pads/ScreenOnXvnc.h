// A pad screen's fixture on a real computer: TigerVNC Xvnc on loopback (started once per test
// suite) with the XInput2 observer on its display, and a real VncConnection to it as the
// screens' connection, connected before each test and closed after it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "common/NotificationRecorder.h"
#include "common/RealServers.h"
#include "remote/VncConnection.h"

namespace zr::testing {

template <class ScreenTest>
class ScreenOnXvnc : public WithSuiteXvnc<ScreenTest> {
protected:
    using WithSuiteXvnc<ScreenTest>::desktop;

    void SetUp() override {
        ASSERT_TRUE(desktop->ready()) << "Xvnc did not start";
        this->services->connectionOverride = vnc;
        observer = std::make_unique<Observer>(desktop->display());
        ASSERT_TRUE(observer->waitReady());
        vnc->connectToHostOnPort("127.0.0.1", desktop->port());
        ASSERT_TRUE(notes.waitFor("ConnectionSuccess")) << "no connection";
        observer->clear();
    }
    void TearDown() override { vnc->disconnect(); }

    std::unique_ptr<Observer> observer;
    std::shared_ptr<VncConnection> vnc = VncConnection::create(std::make_shared<VncConnectionEnvironment>());
    NotificationRecorder notes{"ConnectionSuccess"};
};

}  // namespace zr::testing
