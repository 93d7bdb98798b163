/*
 * A gtest fixture that builds the fixture content once per suite into a shared TempDir and starts
 * a fresh DevServerProcess before each test from options(). Subclasses override options() to pass
 * extra server arguments, while the helpers send requests to the server's TLS base URL and trust
 * its CA file.
 */
#pragma once

#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "devserver/testing/devserver_process.h"
#include "devserver_test_support.h"
#include "testsupport/isolated_env.h"

namespace ZELK::DevServer::TestHelpers {

// Builds the fixture content once per test program run and starts a fresh
// server for every test.
class DevServerTest : public ::testing::Test {
protected:
    // folder_ is a raw static pointer so the TempDir lives across every test of the suite and is
    // removed only in TearDownTestSuite.
    static void SetUpTestSuite() {
        folder_ = new ZELK::TestSupport::TempDir("content");
        buildFixtureContent(*folder_ / "source", *folder_ / "content");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    // A new server per test means faults and request logs set by one test never reach the next.
    void SetUp() override { server = std::make_unique<Testing::DevServerProcess>(options()); }

    virtual Testing::DevServerOptions options() const { return {contentDir(), "", {}, {}}; }
    static std::filesystem::path contentDir() { return *folder_ / "content"; }
    static std::filesystem::path sourceDir() { return *folder_ / "source"; }

    Fetched get(const std::string& path, FetchOptions o = {}) const {
        // Defaults to the server's own CA so TLS verification succeeds against its certificate; a
        // test may pass another file to see verification fail.
        if (o.caFile.empty()) o.caFile = server->caFile().string();
        return fetch(server->baseUrl() + path, o);
    }
    // The EXPECTs only record failures; if the body is not JSON, parse throws and ends the test.
    nlohmann::json getJson(const std::string& path) const {
        Fetched f = get(path);
        EXPECT_EQ(f.result, CURLE_OK) << path;
        EXPECT_EQ(f.status, 200) << path << ": " << f.body;
        EXPECT_EQ(f.headers["content-type"], "application/json;charset=utf-8") << path;
        return nlohmann::json::parse(f.body);
    }
    std::string fileUrl(const std::string& rel) const { return server->baseUrl() + "/files/" + rel; }

    std::unique_ptr<Testing::DevServerProcess> server;

private:
    static inline ZELK::TestSupport::TempDir* folder_ = nullptr;
};

}  // namespace ZELK::DevServer::TestHelpers
