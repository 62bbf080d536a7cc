// The file the window opens at start and the file its output check protects are one and the same:
// Qt's options and their values are never taken for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/window/files_given.h"

namespace {

TEST(FilesGiven, SkipsQtOptionsAndTheirValues) {
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> files;
    } cases[] = {
        {{}, {}},
        {{"unit.zal"}, {"unit.zal"}},
        {{"-platform", "offscreen", "unit.zal"}, {"unit.zal"}},
        {{"--style", "fusion", "unit.chy"}, {"unit.chy"}},
        {{"-style=fusion", "unit.chy"}, {"unit.chy"}},
        {{"-reverse", "unit.zal", "other.zal"}, {"unit.zal", "other.zal"}},
        {{"-qwindowtitle", "a.zal", "b.zal"}, {"b.zal"}},
        {{"-platform"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> owned = {"zal-upgrade"};
        owned.insert(owned.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        for (std::string& a : owned) argv.push_back(a.data());
        EXPECT_EQ(FilesGiven(static_cast<int>(argv.size()), argv.data()), c.files)
            << ::testing::PrintToString(c.arguments);
    }
}

}  // namespace
