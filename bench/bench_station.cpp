// The station's own cost, against the targets: the time it adds to each unit beyond the upgrade
// itself (8 simulated fixtures at real line timing, 20 units each, against the same upgrades by
// zal-flash alone, 8 loops of 20 side by side), and its idle CPU with 8 fixtures waiting for units (the station and its
// waiting zal-flash children together).
//
//   zal-bench-station BIN_DIR [UNITS] [IDLE_SECONDS]
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kOverheadTarget = 0.3;  // seconds per unit
constexpr double kIdleTarget = 1.0;      // % of one core

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Starts argv with standard output piped to *out (standard error to /dev/null).
pid_t Start(const std::vector<std::string>& args, int* out) {
    int p[2];
    if (pipe(p) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        const int none = open("/dev/null", O_RDWR);
        dup2(none, 0);
        dup2(none, 2);
        close(p[0]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(p[1]);
    *out = p[0];
    return pid;
}

// Reads the child's output until it holds `lines` lines containing `marker`, or it ends.
size_t ReadUntil(int fd, const std::string& marker, size_t lines, double limit) {
    std::string text;
    size_t found = 0;
    const auto start = Clock::now();
    while (found < lines && Since(start) < limit) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buffer[8192];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        found = 0;
        for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) ++found;
    }
    return found;
}

// Ends the child by SIGTERM and returns the CPU seconds it and its reaped children used.
double Stop(pid_t pid, int fd) {
    kill(pid, SIGTERM);
    char buffer[8192];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// CPU seconds used so far by pid and its living descendants (Linux /proc).
double TreeCpu(pid_t pid) {
    double total = 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (std::getline(stat, line)) {
        // Fields after the command's closing parenthesis: state is 3, utime 14, stime 15.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; rest >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) {
                stime = std::stoull(field);
                break;
            }
        }
        total += static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
    }
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child; children >> child;) total += TreeCpu(child);
    return total;
}

std::string Scenario(const fs::path& dir, int n, const std::string& body) {
    const fs::path path = dir / ("fixture" + std::to_string(n) + ".ini");
    std::ofstream(path) << "[DEVICE]\nSerial = BENCH00" << n << "\n" << body;
    return "sim:" + path.string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BIN_DIR [UNITS] [IDLE_SECONDS]\n", argv[0]);
        return 2;
    }
    const std::string bin = fs::absolute(argv[1]).string();
    const int units = argc > 2 ? std::atoi(argv[2]) : 20;
    const double idleSeconds = argc > 3 ? std::atof(argv[3]) : 10;
    const int fixtures = 8;
    const fs::path dir = fs::temp_directory_path() / ("zal-bench-station-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string image = bin + "/samples/sample-direct.zal";
    unsetenv("ZAL_SIM_CLOCK_SCALE");
    setenv("ZAL_SIM_SHIFT_START", "0", 1);  // every unit has long arrived: each asks as soon as it is opened
    std::string unitList;
    for (int i = 0; i < units; ++i) unitList += std::string(i ? ", " : "") + "0";
    const std::string timing = "RequestDelay = 0\nLineTiming = 1\nUnits = " + unitList + "\n";
    int status = 0;

    // The upgrades alone: on each of the 8 devices one zal-flash after the other, as 8 scripts
    // would run them side by side.
    const auto aloneStart = Clock::now();
    std::vector<std::thread> scripts;
    for (int n = 1; n <= fixtures; ++n) {
        const std::string device = Scenario(
            dir, 20 + n, timing + "UnitsState = " + (dir / ("alone" + std::to_string(n) + ".state")).string() + "\n");
        scripts.emplace_back([&, device] {
            for (int i = 0; i < units; ++i) {
                int out = -1;
                const pid_t pid =
                    Start({bin + "/zal-flash", "--json", "--no-history", "--device", device, image}, &out);
                char buffer[8192];
                while (read(out, buffer, sizeof buffer) > 0) {
                }
                close(out);
                waitpid(pid, nullptr, 0);
            }
        });
    }
    for (std::thread& t : scripts) t.join();
    const double perUnitAlone = Since(aloneStart) / units;

    // The station: 8 fixtures, the same units each, every row recorded.
    std::ofstream config(dir / "station.ini");
    config << "[STATION]\nHistory = " << (dir / "history.sqlite").string() << "\nStation = bench\n";
    for (int n = 1; n <= fixtures; ++n)
        config << "[FIXTURE " << n << "]\nDevice = "
               << Scenario(dir, n,
                           timing + "UnitsState = " + (dir / ("f" + std::to_string(n) + ".state")).string() + "\n")
               << "\nImage = " << image << "\n";
    config.close();
    int out = -1;
    const auto stationStart = Clock::now();
    pid_t pid = Start({bin + "/zal-station", "--config", (dir / "station.ini").string()}, &out);
    const size_t verdicts = ReadUntil(out, ": ok ", static_cast<size_t>(units * fixtures), 60.0 + units * 10.0);
    const double perUnitStation = Since(stationStart) / units;
    Stop(pid, out);
    const double overhead = perUnitStation - perUnitAlone;
    std::printf("  %zu of %d units ok; per unit: %.3f s on each of %d fixtures, %.3f s by zal-flash loops alone\n",
                verdicts, units * fixtures, perUnitStation, fixtures, perUnitAlone);
    std::printf("  station overhead per unit %.3f s   target <= %.1f s   %s\n", overhead, kOverheadTarget,
                overhead <= kOverheadTarget && verdicts == static_cast<size_t>(units * fixtures) ? "met" : "MISSED");
    if (overhead > kOverheadTarget) status = 1;

    // Idle: 8 fixtures whose units never ask.
    std::ofstream idle(dir / "idle.ini");
    idle << "[STATION]\nHistory = off\n";
    for (int n = 1; n <= fixtures; ++n)
        idle << "[FIXTURE " << n << "]\nDevice = " << Scenario(dir, 10 + n, "Silent = 1\n") << "\nImage = " << image
             << "\n";
    idle.close();
    pid = Start({bin + "/zal-station", "--config", (dir / "idle.ini").string()}, &out);
    // Measured once every fixture's child has started and waits.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double cpuBefore = TreeCpu(pid);
    const auto idleStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
    const double cpu = TreeCpu(pid) - cpuBefore;
    const double percent = 100 * cpu / Since(idleStart);
    Stop(pid, out);
    std::printf("  idle CPU with %d fixtures waiting %.2f %% of one core   target <= %.0f %%   %s\n", fixtures, percent,
                kIdleTarget, percent <= kIdleTarget ? "met" : "MISSED");
    if (percent > kIdleTarget) status = 1;
    fs::remove_all(dir);
    return status;
}
