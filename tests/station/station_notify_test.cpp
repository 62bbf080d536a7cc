// The station under systemd (Type=notify, a watchdog): READY=1 once the fixtures run, WATCHDOG=1
// at half the watchdog's interval, STOPPING=1 as it ends.
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>

#include "station/station_fixture.h"

TEST_F(StationTest, TellsTheServiceManagerItIsReadyFeedsTheWatchdogAndStops) {
    // A socket's path is short (108 bytes): not in the test's own folder, which may be deep.
    const std::string path = "/tmp/zal-notify-" + std::to_string(getpid());
    unlink(path.c_str());
    const int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    SetEnvironment("NOTIFY_SOCKET", path.c_str());
    SetEnvironment("WATCHDOG_USEC", "200000");
    StartStation({"--config", Config(Fixture(1, Scenario("waits", "Silent = 1\n"), DirectImage()))});
    SetEnvironment("NOTIFY_SOCKET", nullptr);
    SetEnvironment("WATCHDOG_USEC", nullptr);

    std::vector<std::string> messages;
    auto receive = [&](double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            Pump(20);
            char buffer[512];
            const ssize_t n = recv(sock, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) messages.emplace_back(buffer, static_cast<size_t>(n));
        }
    };
    receive(1.5);
    ASSERT_FALSE(messages.empty()) << err_;
    EXPECT_EQ(messages[0].rfind("READY=1\n", 0), 0u) << messages[0];
    const long watchdogs = std::count(messages.begin(), messages.end(), "WATCHDOG=1");
    EXPECT_GE(watchdogs, 5) << "1.5 s at one every 0.1 s";
    EXPECT_EQ(StopStation(), 0);
    receive(0.2);
    EXPECT_EQ(messages.back(), "STOPPING=1");
    close(sock);
    unlink(path.c_str());
}
