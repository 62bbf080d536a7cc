// The live page over a board driven by commands on standard input, so the browser tests and the
// benchmark can make fixtures move as a station would. One command a line, each answered "ok"
// (or "no") once done:
//   start N ID            a unit starts on fixture N (history id ID): connecting
//   send N BYTES TOTAL RATE LEFT
//   drain N               reading the device's closing messages
//   log N TEXT            log text of the running unit
//   end N STATUS CLASS SECONDS [REASON]   the unit's verdict; the fixture waits again
//   wait-start N          a segmented fixture waits for Start
//   took N                "yes" when a Start was asked for on fixture N since the last time
//   quit
#include <ctime>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "history/history_target.h"
#include "programs/station/page/station_page.h"
#include "programs/station/station_board.h"
#include "upgrade/transfer_outcome.h"

int main(int argc, char** argv) {
    int fixtures = 3, port = 0;
    bool hostile = false;
    std::string history;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--fixtures" && i + 1 < argc)
            fixtures = std::stoi(argv[++i]);
        else if (a == "--port" && i + 1 < argc)
            port = std::stoi(argv[++i]);
        else if (a == "--history" && i + 1 < argc)
            history = argv[++i];
        else if (a == "--hostile")
            hostile = true;
        else {
            std::cerr << "usage: zal-page-demo [--fixtures N] [--port N] [--history FILE] [--hostile]\n";
            return 2;
        }
    }
    StationBoard board;
    for (int n = 1; n <= fixtures; n++) {
        FixtureSnapshot f;
        f.number = n;
        f.name = "Bench " + std::to_string(n);
        f.device = "sim:" + std::to_string(n);
        f.imageName = "sample-direct.zal";
        f.imageKind = "direct";
        if (hostile && n == fixtures) {
            f.name = "<b id=\"hostile-name\">bold</b>";
            f.imageName = "<img src=x onerror=\"document.title='pwned'\">.zal";
        }
        board.AddFixture(f);
    }
    StationPageOptions options;
    options.listen.host = "0.0.0.0";
    options.listen.port = port;
    options.stationName = "demo";
    options.history.localPath = history;
    std::string error;
    if (!StartStationPage(board, options, &error)) {
        std::cerr << error << "\n";
        return 1;
    }
    std::cout << "listening " << StationPagePort() << std::endl;

    std::map<int, UnitSummary> running;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        int n = 0;
        in >> command >> n;
        bool ok = true;
        if (command == "quit") break;
        if (command == "start") {
            UnitSummary u;
            in >> u.upgradeId;
            u.fixture = n;
            u.fixtureName = "Bench " + std::to_string(n);
            u.device = "sim:" + std::to_string(n);
            u.startedAt = std::time(nullptr);
            u.status = "running";
            running[n] = u;
            board.UnitStarted(n, u);
            board.SetActivity(n, FixtureActivity::Connecting);
        } else if (command == "send") {
            uint32_t bytes = 0, total = 0;
            double rate = 0, left = -1;
            in >> bytes >> total >> rate >> left;
            board.SetActivity(n, FixtureActivity::Sending);
            board.SetProgress(n, bytes, total, rate, left);
        } else if (command == "drain") {
            board.SetActivity(n, FixtureActivity::Draining);
        } else if (command == "log") {
            std::string text;
            std::getline(in >> std::ws, text);
            board.UnitLog(n, text + "\n");
        } else if (command == "end") {
            UnitSummary u = running[n];
            in >> u.status >> u.failureClass >> u.seconds;
            std::getline(in >> std::ws, u.reason);
            u.className = FailureClassName(u.failureClass);
            u.firstPass = true;
            board.UnitEnded(n, u);
            board.SetActivity(n, FixtureActivity::WaitingForUnit);
        } else if (command == "wait-start") {
            board.SetActivity(n, FixtureActivity::WaitingForStart);
        } else if (command == "took") {
            ok = board.TakeStartRequest(n);
            std::cout << (ok ? "yes" : "no") << std::endl;
            continue;
        } else {
            ok = false;
        }
        std::cout << (ok ? "ok" : "no") << std::endl;
    }
    StopStationPage();
    return 0;
}
