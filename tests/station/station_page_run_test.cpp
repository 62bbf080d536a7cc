// zal-station's live page as the program serves it, on every system (on Windows with cpp-httplib's
// header-only form, under Wine here): the page, the API and the metrics answer, an action without
// the page's token is refused and with it is taken, and a second station cannot take the port.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "station/station_fixture.h"

namespace {

// The port of the "live page: http://127.0.0.1:PORT/" line, 0 when there is none.
int PagePort(const std::string& out) {
    const std::string before = "live page: http://127.0.0.1:";
    const size_t at = out.find(before);
    if (at == std::string::npos) return 0;
    return std::atoi(out.c_str() + at + before.size());
}

std::string PageToken(const std::string& page) {
    const std::string before = "name=\"station-token\" content=\"";
    const size_t at = page.find(before);
    if (at == std::string::npos) return "";
    const size_t from = at + before.size(), end = page.find('"', from);
    return end == std::string::npos ? "" : page.substr(from, end - from);
}

}  // namespace

TEST_F(StationTest, ServesItsLivePageAndTakesAStartOnlyWithThePagesToken) {
    // A segmented fixture: nothing happens on it until a Start is taken.
    const std::string fixture = Fixture(1, Scenario("seg", ""), SegmentedImage());
    StartStation({"--config", Config(fixture), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(WaitForLines("live page: http://127.0.0.1:", 1, 120)) << out_ << err_;
    const int port = PagePort(out_);
    ASSERT_GT(port, 0) << out_;
    const std::string own = "127.0.0.1:" + std::to_string(port);

    // Generous: a Windows program under Wine on a busy machine answers slowly.
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(30, 0);
    client.set_read_timeout(60, 0);
    auto page = client.Get("/");
    ASSERT_TRUE(page) << httplib::to_string(page.error());
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    const std::string token = PageToken(page->body);
    ASSERT_EQ(token.size(), 64u) << page->body;

    auto fixtures = client.Get("/api/fixtures");
    ASSERT_TRUE(fixtures) << httplib::to_string(fixtures.error());
    ASSERT_EQ(fixtures->status, 200);
    const nlohmann::json list = nlohmann::json::parse(fixtures->body, nullptr, false);
    ASSERT_TRUE(list.is_array() && list.size() == 1) << fixtures->body;
    EXPECT_EQ(list[0].value("number", 0), 1);
    EXPECT_EQ(list[0].value("state", ""), "waiting-for-start");

    auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics) << httplib::to_string(metrics.error());
    EXPECT_EQ(metrics->status, 200);
    EXPECT_NE(
        metrics->body.find("zal_station_fixture_state{fixture=\"1\",name=\"F1\",state=\"waiting-for-start\"} 1\n"),
        std::string::npos)
        << metrics->body;

    const httplib::Headers fromPage{{"Origin", "http://" + own}};
    auto refused = client.Post("/api/fixtures/1/start", fromPage, "", "text/plain");
    ASSERT_TRUE(refused) << httplib::to_string(refused.error());
    EXPECT_EQ(refused->status, 403);

    // The port is this station's alone.
    {
        ChildProcess second;
        std::string error, out, err;
        const std::string config =
            WriteFile("second.ini", "[STATION]\nHistory = " + Path("second.sqlite") + "\nListen = " + own + "\n" +
                                        Fixture(1, Scenario("other", ""), SegmentedImage()));
        ASSERT_TRUE(
            second.Start({std::string(ZAL_BIN_DIR) + "/zal-station" ZAL_EXE_SUFFIX, "--config", config}, true, &error))
            << error;
        // One that listens too says so on its first lines, and is ended here.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while ((second.OutputOpen() || second.ErrorsOpen()) && out.find("live page:") == std::string::npos &&
               std::chrono::steady_clock::now() < until) {
            WaitForChildren({&second}, 100);
            second.ReadOutput(&out);
            second.ReadErrors(&err);
        }
        if (out.find("live page:") != std::string::npos || !second.Wait(30000)) second.Kill();
        second.Wait(-1);
        EXPECT_EQ(second.exitCode(), 2) << out << err;
        EXPECT_NE(err.find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos) << err;
    }

    auto started = client.Post("/api/fixtures/1/start", {{"Origin", "http://" + own}, {"X-Station-Token", token}}, "",
                               "text/plain");
    ASSERT_TRUE(started) << httplib::to_string(started.error());
    EXPECT_EQ(started->status, 200) << started->body;
    ASSERT_TRUE(WaitForLines(": ok ", 1, 120)) << out_ << err_;
    EXPECT_EQ(StopStation(), 0) << err_;
    const std::vector<UpgradeRecord> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "ok") << rows[0].log;
}
