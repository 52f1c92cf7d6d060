// exports_test.cpp - every filter library exports exactly its one entry point.
#include <dirent.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "test_support.h"

// One nm over every library (a start of nm per library cost a minute on a busy machine); its lines
// are "LIBRARY:ADDRESS TYPE SYMBOL".
TEST(FilterExports, EachLibraryExportsOnlyItsEntryPoint)
{
    DIR* d = opendir(XLAT_TEST_FILTER_DIR);
    ASSERT_NE(d, nullptr);
    std::vector<std::string> libraries;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 7 || name.compare(0, 3, "lib") != 0 || name.compare(name.size() - 3, 3, ".so") != 0) continue;
        libraries.push_back(name);
    }
    closedir(d);
    ASSERT_GE(libraries.size(), 2u);
    std::string command = "cd '" XLAT_TEST_FILTER_DIR "' && nm -D --defined-only -A";
    for (const std::string& name : libraries) command += " '" + name + "'";
    std::string out;
    ASSERT_EQ(run_command(command, &out), 0);
    std::map<std::string, std::string> symbols;
    std::map<std::string, int> count;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t colon = line.find(':');
        if (line.empty() || colon == std::string::npos) continue;
        std::string library = line.substr(0, colon);
        symbols[library] += line.substr(colon + 1) + "\n";
        count[library]++;
    }
    for (const std::string& name : libraries) {
        const std::string& s = symbols[name];
        EXPECT_EQ(count[name], 1) << name << " exports:\n" << s;
        EXPECT_TRUE(s.find(" XlatDrvrInitFr\n") != std::string::npos || s.find(" XlatDrvrInitTo\n") != std::string::npos)
            << name << " exports:\n" << s;
    }
}
