// The station on a terminal: a line per fixture redrawn in place, the number keys start a fixture,
// q ends the station, and the terminal is given back as it was.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <thread>

#include "station/station_fixture.h"
#include "support/pseudo_terminal.h"

namespace {

// Reads what the terminal shows until `text` appears (after `from`), or the time is up.
bool ReadUntil(int master, std::string* shown, const std::string& text, size_t from, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (shown->find(text, from) == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        shown->append(buffer, static_cast<size_t>(n));
    }
    return shown->find(text, from) != std::string::npos;
}

}  // namespace

TEST_F(StationTest, OnATerminalTheNumberKeyStartsAFixtureAndQEndsTheStation) {
    const std::string config = Config(Fixture(1, Scenario("bus", ""), SegmentedImage()) +
                                      Fixture(2, Scenario("waits", "Silent = 1\n"), DirectImage()));
    std::string slave;
    const int master = OpenPseudoTerminal(&slave);
    ASSERT_GE(master, 0);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int tty = open(slave.c_str(), O_RDWR);
        dup2(tty, 0);
        dup2(tty, 1);
        dup2(tty, 2);
        const std::string program = std::string(ZAL_BIN_DIR) + "/zal-station";
        execl(program.c_str(), program.c_str(), "--config", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    std::string shown;
    EXPECT_TRUE(ReadUntil(master, &shown, "press 1 to start", 0, 20)) << shown;
    EXPECT_TRUE(ReadUntil(master, &shown, "waiting for a unit", 0, 5)) << shown;
    ASSERT_EQ(write(master, "1", 1), 1);
    const size_t pressed = shown.size();
    EXPECT_TRUE(ReadUntil(master, &shown, "fixture 1 (F1): ok", pressed, 60)) << shown;
    EXPECT_TRUE(ReadUntil(master, &shown, "last: ok", pressed, 10)) << shown;
    // The lines are redrawn in place: the cursor goes back up over them.
    EXPECT_NE(shown.find("\033[2A"), std::string::npos);
    ASSERT_EQ(write(master, "q", 1), 1);
    int status = -1;
    // Up to 30 s by the clock: once the station has let go of the terminal a read ends at once, so
    // the reads alone would not take their time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until) {
        std::string rest;
        ReadUntil(master, &rest, "\x01", 0, 0.1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "q did not end the station";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The keys were read raw; the terminal has its line editing and echo back.
    const int tty = open(slave.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ASSERT_EQ(tcgetattr(tty, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
    close(tty);
    close(master);
    const std::vector<UpgradeRecord> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);  // the fixture that only waited has none
    EXPECT_EQ(rows[0].status, "ok");
    EXPECT_EQ(rows[0].imageKind, "segmented");
}
