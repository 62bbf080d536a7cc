// Runs a program and reports its CPU time and peak resident size: the idle window's CPU use and
// zal-flash's memory during a 16 MiB upgrade.
//
//   zal-bench-process SECONDS -- PROGRAM ARGS...   stops the program after SECONDS (0: waits)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: %s SECONDS -- PROGRAM ARGS...\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[3], argv + 3);
        std::perror(argv[3]);
        _exit(127);
    }
    if (seconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        kill(child, SIGTERM);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu =
        usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    std::printf("wall %.3f s  cpu %.3f s (%.2f %% of one core)  peak resident %.1f MiB  exit %d\n", wall, cpu,
                100 * cpu / wall, usage.ru_maxrss / 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
