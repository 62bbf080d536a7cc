// Who may press Start: only the station's own browser, on the page the station served it.
#include "programs/station/page/station_page.h"

#include <gtest/gtest.h>

TEST(PageSecurity, ReadsListenAddresses) {
    struct Case {
        const char* text;
        bool ok;
        bool enabled;
        const char* host;
        int port;
    };
    // Brackets mark an IPv6 host and are not part of the result; without them the last colon of
    // ::1:8080 could belong to the address, so it is refused. 65536 is one above the largest port.
    // "off" in either case parses well but leaves the page disabled.
    const Case cases[] = {
        {"127.0.0.1:8080", true, true, "127.0.0.1", 8080},
        {"0.0.0.0:80", true, true, "0.0.0.0", 80},
        {"[::1]:9000", true, true, "::1", 9000},
        {"localhost:8080", true, true, "localhost", 8080},
        {"off", true, false, "", 0},
        {"OFF", true, false, "", 0},
        {"127.0.0.1", false, false, "", 0},
        {":8080", false, false, "", 0},
        {"127.0.0.1:65536", false, false, "", 0},
        {"127.0.0.1:80a", false, false, "", 0},
        {"::1:8080", false, false, "", 0},
        {"[::1]8080", false, false, "", 0},
        {"", false, false, "", 0},
    };
    for (const Case& c : cases) {
        ListenAddress address;
        std::string error;
        // Stops the test at the first wrong verdict, since the checks below would otherwise read
        // an address that was never filled in.
        ASSERT_EQ(ParseListenAddress(c.text, &address, &error), c.ok) << c.text;
        if (!c.ok) {
            // A refused text must give an error that names Listen, so that the reader knows which
            // setting to look at.
            EXPECT_NE(error.find("Listen"), std::string::npos);
            continue;
        }
        EXPECT_EQ(address.enabled, c.enabled) << c.text;
        // For "off" the host and port columns are only fillers and are not compared.
        if (c.enabled) {
            EXPECT_EQ(address.host, c.host);
            EXPECT_EQ(address.port, c.port);
        }
    }
}

TEST(PageSecurity, TakesAnActionOnlyFromTheStationsOwnPage) {
    ListenAddress listen;
    // Listening on all interfaces lets other machines connect, so the refusals below must come
    // from the request itself.
    listen.host = "0.0.0.0";
    const std::string token(64, 'a');
    const ActionRequest good{"POST", "127.0.0.1", "127.0.0.1:8080", "http://127.0.0.1:8080", token};
    // An empty answer means allowed. This request has to pass first, or a refusal below would not
    // show that its one change caused it.
    EXPECT_EQ(RefuseAction(good, listen, 8080, token), "");

    struct Case {
        const char* what;
        ActionRequest request;
        bool allowed;
    };
    // Copies the good request and alters the copy, so each case starts from the same allowed
    // request. Where host and origin change together they still agree with each other, which
    // leaves the name or the port as the reason to refuse.
    auto with = [&](auto change) {
        ActionRequest r = good;
        change(r);
        return r;
    };
    // clang-format off
    const Case cases[] = {
        {"GET", with([](ActionRequest& r) { r.method = "GET"; }), false},
        {"another machine", with([](ActionRequest& r) { r.peer = "192.168.1.20"; }), false},
        {"a mapped loopback peer", with([](ActionRequest& r) { r.peer = "::ffff:127.0.0.1"; }), true},
        {"IPv6 loopback", with([](ActionRequest& r) { r.peer = "::1"; r.host = "[::1]:8080"; r.origin = "http://[::1]:8080"; }), true},
        {"localhost", with([](ActionRequest& r) { r.host = "localhost:8080"; r.origin = "http://localhost:8080"; }), true},
        {"a rebound name", with([](ActionRequest& r) { r.host = "evil.example:8080"; r.origin = "http://evil.example:8080"; }), false},
        {"another port", with([](ActionRequest& r) { r.host = "127.0.0.1:8081"; r.origin = "http://127.0.0.1:8081"; }), false},
        {"a foreign origin", with([](ActionRequest& r) { r.origin = "http://evil.example"; }), false},
        {"no origin", with([](ActionRequest& r) { r.origin = ""; }), false},
        {"an origin with https", with([](ActionRequest& r) { r.origin = "https://127.0.0.1:8080"; }), false},
        {"no token", with([](ActionRequest& r) { r.token = ""; }), false},
        {"a wrong token", with([&](ActionRequest& r) { r.token = std::string(63, 'a') + "b"; }), false},
        {"a short token", with([&](ActionRequest& r) { r.token = std::string(63, 'a'); }), false},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(RefuseAction(c.request, listen, 8080, token).empty(), c.allowed) << c.what;
    // A station without a token (none could be made) takes no action at all.
    EXPECT_FALSE(RefuseAction(with([](ActionRequest& r) { r.token = ""; }), listen, 8080, "").empty());
}
