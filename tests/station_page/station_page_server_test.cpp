// The live page served for real, over loopback: who gets the token, who may act, what the
// read-only routes give away, and that the event stream neither waits on nor is held by a browser.
#include "programs/station/page/station_page.h"

#include <gtest/gtest.h>
#include <httplib.h>
#ifdef _WIN32
#include <iphlpapi.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

class StationPageTest : public ::testing::Test {
protected:
    // Fixture 2 alone waits for a start, so the start tests use it; 1 and 3 wait for a unit. The
    // page is started and stopped through free functions, and board_ has to outlive it.
    void Start(const std::string& host = "127.0.0.1", int eventClients = 16) {
        for (int n = 1; n <= 3; n++) {
            FixtureSnapshot f;
            f.number = n;
            f.name = "Bench " + std::to_string(n);
            f.imageKind = n == 2 ? "segmented" : "direct";
            f.activity = n == 2 ? FixtureActivity::WaitingForStart : FixtureActivity::WaitingForUnit;
            board_.AddFixture(f);
        }
        StationPageOptions options;
        options.listen.host = host;
        // Port 0 lets the system pick a free one, so test programs can run side by side; the real
        // number is read back below.
        options.listen.port = 0;
        options.eventClients = eventClients;
        std::string error;
        ASSERT_TRUE(StartStationPage(board_, options, &error)) << error;
        port_ = StationPagePort();
        ASSERT_GT(port_, 0);
    }
    // Runs after a failed or skipped test too, so it is also called when Start never was. It stops
    // the page before board_ is destroyed.
    void TearDown() override { StopStationPage(); }

    std::string Own() const { return "127.0.0.1:" + std::to_string(port_); }

    // Always connects to loopback; only the Host header varies, which is how a test plays a page
    // reached under another name. The result is false when no answer came, so tests check it
    // before reading the status.
    httplib::Result Get(const std::string& path, const std::string& host = "") {
        httplib::Client client("127.0.0.1", port_);
        return client.Get(path.c_str(), {{"Host", host.empty() ? Own() : host}});
    }

    // peer is the address connected to. Connecting to one of this machine's own other addresses
    // normally gives the connection that same source address, so the server sees a caller that is
    // not loopback.
    httplib::Result Post(const std::string& path, const httplib::Headers& headers,
                         const std::string& peer = "127.0.0.1") {
        httplib::Client client(peer, port_);
        return client.Post(path.c_str(), headers, "", "text/plain");
    }

    // The token as the page served to the station's own browser carries it.
    std::string PageToken() {
        auto page = Get("/");
        const std::string body = page ? page->body : "";
        const std::string before = "name=\"station-token\" content=\"";
        const size_t start = body.find(before);
        if (start == std::string::npos) return "";
        const size_t from = start + before.size();
        const size_t end = body.find('"', from);
        if (end == std::string::npos) return "";
        const std::string token = body.substr(from, end - from);
        // Anything but lowercase hex counts as no token, so a placeholder left in the page cannot
        // pass for one.
        return token.find_first_not_of("0123456789abcdef") == std::string::npos ? token : "";
    }

    // The headers the station's own page would send. Tests drop or alter one of them to see the
    // action refused.
    httplib::Headers Action(const std::string& token) {
        return {{"Host", Own()}, {"Origin", "http://" + Own()}, {"X-Station-Token", token}};
    }

    StationBoard board_;
    int port_ = 0;
};

UnitSummary Unit(const std::string& id, int fixture, const char* status) {
    UnitSummary u;
    u.upgradeId = id;
    u.fixture = fixture;
    u.status = status;
    u.className = std::string(status) == "ok" ? "none" : "refused";
    // Follows the same rule as className: zero for ok, non-zero for anything else, a running unit
    // included.
    u.failureClass = std::string(status) == "ok" ? 0 : 4;
    u.seconds = 12;
    u.startedAt = std::time(nullptr);
    return u;
}

// A non-loopback IPv4 address of this machine, or "" when it has none.
#ifdef _WIN32
std::string OtherAddress() {
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    // Starts as an overflow so that the loop is entered.
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int tries = 0; tries < 3 && result == ERROR_BUFFER_OVERFLOW; ++tries) {
        buffer.resize(size);
        // On overflow the call writes the size it needs into size, and the next round grows the
        // buffer to it. The tries are bounded because adapters may keep appearing between calls.
        result = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) return "";
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
        // An adapter that is not up may still list an address that nothing can connect to.
        if (a->OperStatus != IfOperStatusUp) continue;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(u->Address.lpSockaddr)->sin_addr, text, sizeof text);
            if (std::string(text).rfind("127.", 0) != 0) return text;
        }
    }
    return "";
}
#else
std::string OtherAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "";
    std::string found;
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        // An interface without an address has a null ifa_addr, so that is tested before the family
        // is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        if (std::string(text).rfind("127.", 0) != 0) found = text;
    }
    // The list belongs to the caller; found is a copy and outlives it.
    freeifaddrs(list);
    return found;
}
#endif

}  // namespace

TEST_F(StationPageTest, GivesTheTokenOnlyToTheStationsOwnBrowserAndNoneThroughTheApi) {
    Start();
    const std::string token = PageToken();
    ASSERT_EQ(token.size(), 64u);
    // A page reached under another name (DNS rebinding) gets nothing from a loopback station.
    for (const char* path : {"/", "/api/fixtures", "/api/units", "/metrics", "/history"}) {
        // The port is right and only the name is foreign, so the 403 is due to the name.
        auto rebound = Get(path, "evil.example:" + std::to_string(port_));
        ASSERT_TRUE(rebound);
        EXPECT_EQ(rebound->status, 403) << path;
        auto own = Get(path);
        ASSERT_TRUE(own);
        EXPECT_EQ(own->status, 200) << path;
        EXPECT_FALSE(own->has_header("Access-Control-Allow-Origin")) << path;
        // The page itself is the one place meant to carry the token.
        if (std::string(path) != "/") {
            EXPECT_EQ(own->body.find(token), std::string::npos) << path;
        }
    }
}

TEST_F(StationPageTest, TakesAnActionOnlyByPostFromItsOwnPageWithTheToken) {
    Start();
    const std::string token = PageToken();
    ASSERT_FALSE(token.empty());
    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
    };
    // Each case goes to fixture 2, which is ready to start, so a 403 comes from the headers and
    // not from the fixture's state.
    const Case refused[] = {
        {"no token", {{"Host", Own()}, {"Origin", "http://" + Own()}}, 403},
        {"a wrong token", Action(std::string(64, '0')), 403},
        {"a foreign origin", {{"Host", Own()}, {"Origin", "http://evil.example"}, {"X-Station-Token", token}}, 403},
        {"no origin", {{"Host", Own()}, {"X-Station-Token", token}}, 403},
    };
    for (const Case& c : refused) {
        auto r = Post("/api/fixtures/2/start", c.headers);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what;
    }
    // A refusal must also leave nothing queued on the board, whatever status was sent.
    EXPECT_FALSE(board_.TakeStartRequest(2));
    auto get = Get("/api/fixtures/2/start");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 403);

    auto started = Post("/api/fixtures/2/start", Action(token));
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, 200);
    // Takes the request off the board, which proves that the press reached it.
    EXPECT_TRUE(board_.TakeStartRequest(2));
    // The headers are good and only the fixture is missing, since Start adds 1 to 3: hence 404 and
    // not 403.
    auto unknown = Post("/api/fixtures/9/start", Action(token));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    auto paused = Post("/api/fixtures/1/pause", Action(token));
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->status, 200);
    EXPECT_TRUE(board_.IsPaused(1));
    // Has to follow the pause, because the board resumes only a paused fixture.
    auto resumed = Post("/api/fixtures/1/resume", Action(token));
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->status, 200);
    EXPECT_FALSE(board_.IsPaused(1));
}

TEST_F(StationPageTest, RefusesAnActionFromAnotherMachineEvenWithTheToken) {
    const std::string other = OtherAddress();
    if (other.empty()) GTEST_SKIP() << "this machine has no address but loopback";
    // Bound to loopback only, the page could not be reached through the other address at all.
    Start("0.0.0.0");
    // Fetched over loopback, so the token sent below is the real one.
    const std::string token = PageToken();
    ASSERT_FALSE(token.empty());
    // Through the other address, the page carries no token either.
    httplib::Client client(other, port_);
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body.find(token), std::string::npos);
    // Host, Origin and token are all those of the own page; the peer address is the only thing
    // left to refuse.
    auto r = Post("/api/fixtures/2/start", Action(token), other);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_FALSE(board_.TakeStartRequest(2));
}

TEST_F(StationPageTest, ShowsALogAsTextAndCountsUnitsInMetrics) {
    Start();
    const std::string id = "0a1b2c3d-0000-4000-8000-000000000001";
    board_.UnitStarted(1, Unit(id, 1, "running"));
    // The board finds the log through the fixture's unit, so the text has to come after
    // UnitStarted.
    board_.UnitLog(1, "device: <script>alert(1)</script>\n");
    board_.UnitEnded(1, Unit(id, 1, "failed"));
    board_.UnitStarted(3, Unit("0a1b2c3d-0000-4000-8000-000000000002", 3, "running"));
    board_.UnitEnded(3, Unit("0a1b2c3d-0000-4000-8000-000000000002", 3, "ok"));

    auto log = Get("/units/" + id);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->status, 200);
    EXPECT_NE(log->body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    // The log page carries no script of its own either, so any match would be the device's text
    // let through as markup.
    EXPECT_EQ(log->body.find("<script"), std::string::npos);
    // Well formed like the others but never put on the board.
    auto missing = Get("/units/0a1b2c3d-0000-4000-8000-00000000ffff");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    auto plain = Get("/api/units/" + id + "/log");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get_header_value("X-Content-Type-Options"), "nosniff");
    // Compares only the beginning, so a charset may follow the type.
    EXPECT_EQ(plain->get_header_value("Content-Type").rfind("text/plain", 0), 0u);

    auto metrics = Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_NE(metrics->body.find("zal_station_units_total{status=\"failed\",class=\"refused\"} 1\n"),
              std::string::npos);
    EXPECT_NE(metrics->body.find("zal_station_units_total{status=\"ok\",class=\"none\"} 1\n"), std::string::npos);
    // One failed and one ok unit, each counted at its end.
    EXPECT_NE(metrics->body.find("zal_station_unit_duration_seconds_count 2\n"), std::string::npos);
    EXPECT_NE(
        metrics->body.find("zal_station_fixture_state{fixture=\"2\",name=\"Bench 2\",state=\"waiting-for-start\"} 1\n"),
        std::string::npos);
}

TEST_F(StationPageTest, AStalledBrowserNeitherHoldsTheBoardNorTheOtherBrowsers) {
    // Room for two streams: the stalled browser takes one and the follower the other.
    Start("127.0.0.1", 2);
    // A browser that asks for the stream and never reads it.
    socket_t stalled = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(stalled, INVALID_SOCKET);
    // Set before connecting, so the window offered is small from the start and the server's sends
    // to this socket back up soon.
    int small = 4096;
    setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The empty line ends the request. Nothing is ever read from this socket afterwards.
    std::string request = "GET /api/events HTTP/1.1\r\nHost: " + Own() + "\r\n\r\n";
    ASSERT_EQ(send(stalled, request.data(), static_cast<int>(request.size()), 0), static_cast<int>(request.size()));

    // Another browser follows the stream while the fixtures write as fast as they can.
    std::atomic<bool> sawLast{false};
    std::thread follower([&] {
        httplib::Client client("127.0.0.1", port_);
        // If no data comes for 30 s the Get ends, and the check after the join fails instead of
        // waiting on a silent stream.
        client.set_read_timeout(30, 0);
        std::string seen;
        client.Get("/api/events", {{"Host", Own()}}, [&](const char* data, size_t length) {
            seen.append(data, length);
            if (seen.find("last-change") != std::string::npos) sawLast = true;
            // Keeps memory bounded. The search comes first and the tail is kept, so a marker split
            // between two pieces is still found once the second arrives.
            if (seen.size() > 1 << 20) seen.erase(0, seen.size() - 4096);
            // Returning false ends the stream once the marker has been seen.
            return !sawLast;
        });
    });
    // With two streams open, a third is told to come back later.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto third = Get("/api/events");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 503);

    const std::string big(4000, 'x');
    // About 8 MB of changes, written on this thread: if the board waited for the stalled browser,
    // this loop would not finish.
    for (int i = 0; i < 2000; i++) board_.SetConverter(1, big + std::to_string(i));
    board_.SetConverter(1, "last-change");
    // The thread uses locals of this test by reference, so it must end before they go; it ends
    // once the last change has reached it.
    follower.join();
    EXPECT_TRUE(sawLast);
#ifdef _WIN32
    closesocket(stalled);
#else
    close(stalled);
#endif
}
