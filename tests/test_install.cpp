// What an installed program differs in: where the extra-mode marker is looked for, and
// the command line's description that its manual page and completion are made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include <zlib.h>

#include <fstream>
#include <iterator>

#include "cli/CliMain.h"
#include "cli/Documents.h"
#include "engine/ChipTable.h"
#include "engine/VgmReader.h"
#include "platform/Platform.h"
#include "tests/Language.h"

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
    const test::ScopedLanguage english(TLanguage::English);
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

std::string ReadText(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadGzip(const std::string& name) {
    gzFile file = gzopen(name.c_str(), "rb");
    EXPECT_NE(file, nullptr) << name;
    std::string text;
    if (file == nullptr) return text;
    char block[65536];
    for (int got; (got = gzread(file, block, sizeof block)) > 0;) text.append(block, static_cast<std::size_t>(got));
    gzclose(file);
    return text;
}

// The documents are made from the tables the code uses: the README's lists are what the
// generator makes of them now, and the built manual page, completion and package
// description hold every chip, message and option.
TEST(Documents, AreMadeFromTheCodesOwnTables) {
    const test::ScopedLanguage english(TLanguage::English);  // the texts compared are the English ones
    const std::string readme = ReadText(std::string(REGMIDI_SOURCE_DIR) + "/README.md");
    const std::string regenerate = " is stale: build/make_cli_docs readme README.md";
    EXPECT_EQ(docs::Section(readme, "options"), docs::ReadmeOptions()) << "the README's options" << regenerate;
    EXPECT_EQ(docs::Section(readme, "chips"), docs::ReadmeChips()) << "the README's chip list" << regenerate;
    EXPECT_EQ(docs::Section(readme, "channels"), docs::ReadmeChannels()) << "the README's MIDI channels" << regenerate;
    EXPECT_EQ(docs::Section(readme, "messages"), docs::ReadmeMessages()) << "the README's messages" << regenerate;
    EXPECT_EQ(docs::Section(readme, "extra-mode"), docs::ReadmeExtraMode()) << "the README's extra mode" << regenerate;

    const std::string page = ReadGzip(std::string(REGMIDI_DOCS_DIR) + "/rgl2mid.1.gz");
    EXPECT_NE(page.find(docs::AsciiRoff(docs::ManDiagnostics())), std::string::npos) << "the manual page's messages";
    EXPECT_NE(page.find(docs::AsciiRoff(docs::ManChips())), std::string::npos) << "the manual page's chips";
    EXPECT_NE(page.find(docs::Roff(docs::ExtraModeText())), std::string::npos) << "the manual page's extra mode";
    for (const std::string& text : {docs::PrecedenceText(), docs::FreeChannelsText(), docs::ChannelsText()}) {
        EXPECT_NE(page.find(docs::Roff(text)), std::string::npos) << "the manual page lacks: " << text;
    }
    const std::string dialogPage = ReadGzip(std::string(REGMIDI_DOCS_DIR) + "/regmidi.1.gz");
    for (const auto& [field, text] : docs::ManDialogFields()) {
        EXPECT_NE(dialogPage.find(docs::AsciiRoff(text)), std::string::npos) << "the dialog's page lacks " << field;
    }
    const std::string description = ReadText(std::string(REGMIDI_DOCS_DIR) + "/description.cmake");
    const std::string completion = ReadText(std::string(REGMIDI_DOCS_DIR) + "/rgl2mid.bash");
    for (const TChipEntry& chip : ConvertedChips()) {
        EXPECT_NE(description.find(chip.Name), std::string::npos) << chip.Name;
        EXPECT_NE(page.find(docs::Roff(chip.Name)), std::string::npos) << chip.Name;
        EXPECT_NE(VgmNoChipText("x").find(chip.Name), std::string::npos) << chip.Name;
    }
    // The completion's words: compgen -W 'WORDS'.
    const std::size_t words = completion.find("compgen -W '");
    ASSERT_NE(words, std::string::npos);
    const std::size_t from = words + 12;
    std::string offered = " ";
    offered.append(completion, from, completion.find('\'', from) - from).append(" ");
    for (const TOptionHelp& option : CliHelp().Options) {
        for (const std::string& name : option.Names) EXPECT_NE(offered.find(" " + name + " "), std::string::npos) << name;
    }
    // The documents' chip table is the engine's, in its order (the AY8910 by its full name).
    const std::span<const TChipEntry> chips = ConvertedChips();
    ASSERT_EQ(chips.size(), ChipTable().size());
    for (std::size_t i = 0; i < chips.size(); ++i) {
        const std::string name = ChipTable()[i].Name();
        EXPECT_EQ(chips[i].Name, name == "AY8910" ? std::string("AY-3-8910") : name);
    }
    // Every text of the catalog in both languages, its arguments the same in each.
    for (const TMsgEntry& entry : MessageCatalog()) {
        EXPECT_NE(std::string(entry.Japanese), "");
        EXPECT_NE(std::string(entry.English), "");
        for (const char* argument : {"%1", "%2", "%3"}) {
            EXPECT_EQ(std::string(entry.Japanese).find(argument) == std::string::npos,
                      std::string(entry.English).find(argument) == std::string::npos)
                << entry.English << " " << argument;
        }
        EXPECT_EQ(entry.Use == TMsgUse::Part, std::string(entry.Meaning).empty()) << entry.English;
    }
}

// Where the documents say the chips play: anchors that the channel table must give, for a
// chip alone and with a second of its kind (the noise of a second SN76489 takes the lowest
// free channel; a second YM2151 finds three free FM channels).
TEST(Documents, SayWhereEachChipPlays) {
    struct TCase {
        const char* Chip;
        const char* Alone;
        const char* Second;
    };
    const TCase cases[] = {
        {"YM2151", "FM 0-7", "FM 8, 14, 15; 5 channels left out"},
        {"YM2203", "FM 0-2, SSG 10-12", "FM 3-5, SSG 14, 15, 8"},
        {"YM2608", "FM 0-5, SSG 10-12, drums 9 (the rhythm section)", "FM 6-8, 14, 15, SSG 13, drums 9"},
        {"AY-3-8910", "tone 10-12", "tone 14, 15, 8"},
        {"SN76489", "tone 10-12, noise 13", "tone 14, 15, 8, noise 0"},
        {"NES APU", "tone 10-12, noise 13, drums 9 (the DMC's samples)", "tone 14, 15, 8, noise 0, drums 9"},
        {"HuC6280", "tone 10-12, 14, 15, 8, noise 13", "tone 0-5, noise 6"},
        {"YM2413", "FM 0-8, drums 9 (rhythm mode)", "FM 14, 15, drums 9 (rhythm mode); 7 channels left out"},
        {"YMF262", "FM 0-8, 14, 15, 10-13, drums 9 (rhythm mode); 3 channels left out", "18 channels left out"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(docs::ChipPlaces(c.Chip).rfind(c.Alone, 0), 0u) << c.Chip << ": " << docs::ChipPlaces(c.Chip);
        EXPECT_NE(docs::SecondChipPlaces(c.Chip).find(c.Second), std::string::npos)
            << c.Chip << ": " << docs::SecondChipPlaces(c.Chip);
    }
    // Every chip whose decoder plays drums says what plays as drums.
    for (std::size_t i = 0; i < ChipTable().size(); ++i) {
        const std::string places = docs::ChipPlaces(ConvertedChips()[i].Name);
        EXPECT_EQ(places.find("drums 9 (") != std::string::npos, ChipTable()[i].PlaysDrums) << places;
    }
    EXPECT_THROW(docs::ChipPlaces("YM2612B"), std::invalid_argument);

    // The precedence as the channel table has it, the drums on 9, the free channels'
    // orders with 14 and 15.
    const std::string precedence = docs::PrecedenceText();
    EXPECT_NE(precedence.find("first present of YM2151, YM2612, YM2608 FM, YM2203 FM, YM2413"), std::string::npos)
        << precedence;
    EXPECT_NE(precedence.find("first present of AY-3-8910, YM2608 SSG, YM2203 SSG, SN76489"), std::string::npos)
        << precedence;
    EXPECT_NE(precedence.find("The HuC6280 and K051649 play beside"), std::string::npos) << precedence;
    const std::string free = docs::FreeChannelsText();
    EXPECT_NE(free.find("an FM channel the first free of 0-8, 14, 15;"), std::string::npos) << free;
    EXPECT_NE(free.find("a tone channel the first free of 10-12, 14, 15, 8, else the lowest free one;"),
              std::string::npos)
        << free;
    EXPECT_NE(free.find("Channel 9 is never taken"), std::string::npos) << free;
    const std::string channels = docs::ChannelsText();
    EXPECT_NE(channels.find("counted from 0"), std::string::npos) << channels;
    EXPECT_NE(channels.find("tones on 10-12 and its noise on 13"), std::string::npos) << channels;
    EXPECT_NE(channels.find("drums of every chip on 9, General MIDI's percussion channel"), std::string::npos) << channels;
}

// The README's options are every option of --help, with its value's name.
TEST(Documents, ReadmeOptionsAreThoseOfHelp) {
    const std::string table = docs::ReadmeOptions();
    for (const std::string& column : HelpColumns()) {
        std::string cell;
        std::istringstream names(column.substr(0, column.find(' ')));
        const std::string value = column.find(' ') == std::string::npos ? "" : column.substr(column.find(' '));
        for (std::string name; std::getline(names, name, ',');) cell += (cell.empty() ? "`" : ", `") + name + value + "`";
        EXPECT_NE(table.find("| " + cell + " |"), std::string::npos) << column << "\n" << table;
    }
}

}  // namespace
}  // namespace regmidi
