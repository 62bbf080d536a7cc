// Several programs appending to one history at the same time, as child processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "history/history_fixture.h"
#include "history/upgrade_history.h"

namespace {

// Each child appends its rows through its own connection, and the parent counts them once all have
// ended. No history is opened before the fork, so the children also compete to set it up.
TEST_F(UpgradeHistoryTest, EightParallelWritersLoseNoRow) {
    constexpr int kWriters = 8, kRowsEach = 20;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t child = fork();
        if (child == 0) {
            bool ok = true;
            for (int i = 0; i < kRowsEach; ++i) {
                std::string error;
                if (!AppendUpgradeRecord(path_, Sample("sim:" + std::to_string(w)), &error)) {
                    std::fprintf(stderr, "writer %d: %s\n", w, error.c_str());
                    ok = false;
                }
            }
            // _exit keeps the child from running the parent's cleanup or the remaining tests.
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        // A child killed by a signal fails here too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<UpgradeRecord> rows;
    std::string error;
    ASSERT_TRUE(ReadLastUpgradeRecords(path_, 1000, &rows, &error)) << error;
    // 8 writers of 20 rows make 160, well under the limit of 1000 read.
    EXPECT_EQ(rows.size(), size_t{kWriters * kRowsEach});
}

}  // namespace
