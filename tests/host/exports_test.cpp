// exports_test.cpp - every filter library exports exactly its one entry point.
#include <dirent.h>
#include <gtest/gtest.h>

#include <sstream>

#include "test_support.h"

TEST(FilterExports, EachLibraryExportsOnlyItsEntryPoint)
{
    DIR* d = opendir(XLAT_TEST_FILTER_DIR);
    ASSERT_NE(d, nullptr);
    int checked = 0;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 7 || name.compare(0, 3, "lib") != 0 || name.compare(name.size() - 3, 3, ".so") != 0) continue;
        std::string out;
        ASSERT_EQ(run_command("nm -D --defined-only '" XLAT_TEST_FILTER_DIR "/" + name + "'", &out), 0) << name;
        std::istringstream lines(out);
        std::string line, symbols;
        int count = 0;
        while (std::getline(lines, line)) {
            if (line.empty()) continue;
            symbols += line + "\n";
            count++;
        }
        EXPECT_EQ(count, 1) << name << " exports:\n" << symbols;
        EXPECT_TRUE(symbols.find(" XlatDrvrInitFr\n") != std::string::npos ||
                    symbols.find(" XlatDrvrInitTo\n") != std::string::npos)
            << name << " exports:\n" << symbols;
        checked++;
    }
    closedir(d);
    EXPECT_GE(checked, 2);
}
