#include "platform/engine/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/engine/engine.h"

namespace {

using Steady = std::chrono::steady_clock;

const Steady::time_point processStart = Steady::now();
std::atomic<double> clockScale{1.0};

double RealSecondsSinceStart() { return std::chrono::duration<double>(Steady::now() - processStart).count(); }

}  // namespace

double ClockNow() { return RealSecondsSinceStart() * clockScale.load(std::memory_order_relaxed); }

double ClockScale() { return clockScale.load(std::memory_order_relaxed); }

void ClockSetScale(double scale) {
    if (scale > 0) clockScale.store(scale, std::memory_order_relaxed);
}

double ClockToReal(double clockSeconds) { return clockSeconds / ClockScale(); }

void ClockSleep(double seconds) {
    if (seconds <= 0) return;
    const double until = ClockNow() + seconds;
    // sleep_for may wake early on some systems; loop until the clock has really moved on.
    for (double left = seconds; left > 0; left = until - ClockNow()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(ClockToReal(left)));
    }
}

// The engine's clock operations are this clock.
double Timer() { return ClockNow(); }

void Delay(double seconds) { ClockSleep(seconds); }
