// Every front end's way in: nothing a program does may end it on an uncaught exception (which
// would abort it with an exit status of its own, with the device open, the history row unwritten
// and no word of why). What escapes is said on standard error, the program's own clean-up runs
// (the upgrade given up the way Abort gives it up), and the program ends with `status`.
#pragma once

#include <cstdio>
#include <exception>

template <class Body, class CleanUp>
int RunCatchingEverything(const char* program, int status, Body&& body, CleanUp&& cleanUp) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: internal error: %s\n", program, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: internal error\n", program);
    }
    try {
        cleanUp();
    } catch (...) {
    }
    return status;
}
