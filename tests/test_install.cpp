// What an installed program differs in: where the extra-mode marker is looked for, and
// the command line's description that its manual page and completion are made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "cli/CliMain.h"
#include "platform/Platform.h"

namespace regmidi {
namespace {

TEST(MarkerFolder, InsideTheBuildFolderItIsTheExecutables) {
    EXPECT_EQ(MarkerFolderFor("/src/build/", "/src/build", "/cfg", "/home/u"), "/src/build/");
    EXPECT_EQ(MarkerFolderFor("/src/build/ui/", "/src/build", "/cfg", "/home/u"), "/src/build/ui/");
    EXPECT_EQ(MarkerFolderFor("/src/build/tests/", "/src/build/", "", ""), "/src/build/tests/");
}

TEST(MarkerFolder, InstalledItIsThePerUserConfigurationFolder) {
    EXPECT_EQ(MarkerFolderFor("/usr/bin/", "/src/build", "/cfg", "/home/u"), "/cfg/regmidi/");
    EXPECT_EQ(MarkerFolderFor("/usr/bin/", "/src/build", "/cfg/", "/home/u"), "/cfg/regmidi/");
    EXPECT_EQ(MarkerFolderFor("/usr/bin/", "/src/build", "", "/home/u"), "/home/u/.config/regmidi/");
    EXPECT_EQ(MarkerFolderFor("/usr/bin/", "/src/build", "", "/home/u/"), "/home/u/.config/regmidi/");
    // A relative XDG_CONFIG_HOME is not taken.
    EXPECT_EQ(MarkerFolderFor("/usr/bin/", "/src/build", "cfg", "/home/u"), "/home/u/.config/regmidi/");
    // A folder whose name only begins like the build folder's is not inside it.
    EXPECT_EQ(MarkerFolderFor("/src/build-asan/", "/src/build", "", "/home/u"), "/home/u/.config/regmidi/");
    EXPECT_EQ(MarkerFolderFor("/src/", "/src/build", "", "/home/u"), "/home/u/.config/regmidi/");
    // The build folder is gone.
    EXPECT_EQ(MarkerFolderFor("/src/build/", "", "", "/home/u"), "/home/u/.config/regmidi/");
}

TEST(MarkerFolder, WithoutAHomeItIsTheExecutables) {
    EXPECT_EQ(MarkerFolderFor("/usr/bin/", "/src/build", "", ""), "/usr/bin/");
    EXPECT_EQ(MarkerFolderFor("/usr/bin/", "/src/build", "", "home"), "/usr/bin/");
}

// The dialog's settings file lives in the per-user configuration folder wherever the
// program runs from; without a usable folder there is none.
TEST(ConfigFolder, IsThePerUserConfigurationFolder) {
    EXPECT_EQ(ConfigFolderFor("/cfg", "/home/u"), "/cfg/regmidi/");
    EXPECT_EQ(ConfigFolderFor("cfg", "/home/u/"), "/home/u/.config/regmidi/");
    EXPECT_EQ(ConfigFolderFor("", ""), "");
    EXPECT_EQ(ConfigFolderFor("cfg", "home"), "");
}

TEST(MarkerFolder, ThisTestRunsFromTheBuildFolder) {
    EXPECT_EQ(DefaultMarkerFolder(), ExecutableDirectory());
}

// The options of --help, as their first column names them: "-o,--output-dir DIR".
std::set<std::string> HelpColumns() {
    const char* const argv[] = {"rgl2mid", "--help"};
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(2, argv, out, err), 0);
    std::set<std::string> columns;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  -", 0) != 0) continue;
        line = line.substr(2);
        columns.insert(line.substr(0, line.find("  ")));
    }
    return columns;
}

TEST(CliHelp, HoldsEveryOptionOfHelpWithItsValueAndText) {
    const TCliHelp help = CliHelp();
    std::set<std::string> columns;
    for (const TOptionHelp& option : help.Options) {
        std::string column;
        for (const std::string& name : option.Names) column += (column.empty() ? "" : ",") + name;
        if (!option.Value.empty()) column += " " + option.Value;
        columns.insert(column);
        EXPECT_FALSE(option.Text.empty()) << column;
    }
    EXPECT_EQ(columns, HelpColumns());
    EXPECT_TRUE(columns.count("-o,--output-dir DIR"));
    EXPECT_TRUE(columns.count("--bar-delta N"));
    EXPECT_TRUE(columns.count("--no-pan"));
}

TEST(CliHelp, HoldsTheSummaryTheOperandsAndTheVersion) {
    const TCliHelp help = CliHelp();
    const char* const argv[] = {"rgl2mid", "--version"};
    std::ostringstream out, err;
    ASSERT_EQ(RunCli(2, argv, out, err), 0);
    EXPECT_EQ(help.Version + "\n", out.str());
    EXPECT_EQ(help.PathName, "PATH");
    EXPECT_NE(help.PathText.find("zip packs"), std::string::npos);
    const char* const helpArgv[] = {"rgl2mid", "--help"};
    std::ostringstream helpOut;
    ASSERT_EQ(RunCli(2, helpArgv, helpOut, err), 0);
    EXPECT_EQ(helpOut.str().rfind(help.Summary + "\n", 0), 0u) << helpOut.str();
}

}  // namespace
}  // namespace regmidi
