// The one clock of the process. The engine's Timer and Delay, and the simulated device, all read
// it, so tests may run it faster than real time (a 6 s pause in 60 ms) without changing any
// behaviour that depends on how waits relate to one another.
#pragma once

// Seconds since the process started, scaled; never decreasing.
double ClockNow();
// Sleeps until ClockNow() has advanced by at least `seconds`.
void ClockSleep(double seconds);
// Clock seconds per real second (1 by default). Set it before anything starts waiting.
void ClockSetScale(double scale);
double ClockScale();
// Real seconds for a span of clock seconds.
double ClockToReal(double clockSeconds);
