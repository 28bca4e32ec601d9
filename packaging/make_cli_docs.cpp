// Makes the documents from the code's own tables: the manual pages and the bash
// completion from the command line's definition (CliHelp), the message catalog, the chip
// and channel tables and the settings' defaults, so none can drift from --help or from
// what the program does:
//   make_cli_docs man TEMPLATE OUT.gz         a manual page, gzip-compressed, in ASCII
//   make_cli_docs completion TEMPLATE OUT     a bash completion script
//   make_cli_docs description OUT.cmake       the Debian package's description, for CPack
//   make_cli_docs readme README.md            the README's marked sections, rewritten in place
// The template's fields (@OPTIONS@ and the like) are filled in; an unknown one is an error.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "cli/CliMain.h"
#include "cli/Documents.h"
#include "platform/Messages.h"

namespace {

using regmidi::TCliHelp;
using regmidi::TOptionHelp;

using regmidi::docs::AsciiRoff;
using regmidi::docs::Roff;

// A help text as a sentence: a capital first, a full stop last.
std::string Sentence(std::string text) {
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') text.front() = static_cast<char>(text.front() - 'a' + 'A');
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

// A tagged paragraph for each option: names in bold, the value in italics, then the text.
std::string ManOptions(const TCliHelp& help) {
    std::string out;
    for (const TOptionHelp& option : help.Options) {
        out += ".TP\n";
        for (std::size_t i = 0; i < option.Names.size(); ++i) {
            if (i > 0) out += ", ";
            // Appended piece by piece: GCC 12 at -O3 warns falsely of overlap for "x" + string.
            out += "\\fB";
            out += Roff(option.Names[i]);
            out += "\\fR";
            if (!option.Value.empty()) {
                out += " \\fI";
                out += Roff(option.Value);
                out += "\\fR";
            }
        }
        out += '\n';
        out += Roff(Sentence(option.Text));
        out += '\n';
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// The names of the options whose value is named value, as a case pattern ("-o|--x").
std::string Pattern(const TCliHelp& help, const std::string& value) {
    std::string out;
    for (const TOptionHelp& option : help.Options) {
        if (option.Value != value) continue;
        for (const std::string& name : option.Names) out += (out.empty() ? "" : "|") + name;
    }
    return out;
}

std::string AllNames(const TCliHelp& help) {
    std::string out;
    for (const TOptionHelp& option : help.Options) {
        for (const std::string& name : option.Names) out += (out.empty() ? "" : " ") + name;
    }
    return out;
}

// The text with each field @NAME@ (capitals and "_") replaced; any other "@" stays.
std::string Fill(const std::string& text, const std::map<std::string, std::string>& fields) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('@', at);
        if (open == std::string::npos) break;
        std::size_t close = open + 1;
        while (close < text.size() && (std::isupper(static_cast<unsigned char>(text[close])) || text[close] == '_')) ++close;
        if (close == open + 1 || close == text.size() || text[close] != '@') {
            out += text.substr(at, open + 1 - at);
            at = open + 1;
            continue;
        }
        const std::string name = text.substr(open + 1, close - open - 1);
        const auto field = fields.find(name);
        if (field == fields.end()) throw std::runtime_error("unknown field @" + name + "@");
        out += text.substr(at, open - at) + field->second;
        at = close + 1;
    }
    return out + text.substr(std::min(at, text.size()));
}

std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteGzip(const std::string& name, const std::string& text) {
    // zlib's gzip header carries neither a name nor a time: the same text, the same bytes.
    gzFile file = gzopen(name.c_str(), "wb9");
    if (file == nullptr) throw std::runtime_error("cannot write " + name);
    const bool written = gzwrite(file, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size());
    if (gzclose(file) != Z_OK || !written) throw std::runtime_error("cannot write " + name);
}

void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary);
    out << text;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + name);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    if (!(argc == 4 && (kind == "man" || kind == "completion")) && !(argc == 3 && (kind == "description" || kind == "readme"))) {
        std::cerr << "usage: make_cli_docs man|completion TEMPLATE OUT, make_cli_docs description OUT, "
                     "make_cli_docs readme README.md\n";
        return 2;
    }
    try {
        // The documents are written in English, with the Japanese texts beside where they list them.
        regmidi::SetLanguage(regmidi::TLanguage::English);
        const TCliHelp help = regmidi::CliHelp(regmidi::TLanguage::English);
        const std::string version = help.Version.substr(help.Version.find_last_of(' ') + 1);
        if (kind == "description") {
            // CMake's string: quotes, backslashes and dollars escaped.
            std::string text;
            for (const char c : regmidi::docs::PackageDescription()) {
                if (c == '"' || c == '\\' || c == '$') text += '\\';
                text += c;
            }
            WriteFile(argv[2], "set(CPACK_DEBIAN_PACKAGE_DESCRIPTION \"" + text + "\")\n");
            return 0;
        }
        if (kind == "readme") {
            std::string text = ReadFile(argv[2]);
            text = regmidi::docs::WithSection(text, "options", regmidi::docs::ReadmeOptions());
            text = regmidi::docs::WithSection(text, "chips", regmidi::docs::ReadmeChips());
            text = regmidi::docs::WithSection(text, "channels", regmidi::docs::ReadmeChannels());
            text = regmidi::docs::WithSection(text, "messages", regmidi::docs::ReadmeMessages());
            text = regmidi::docs::WithSection(text, "extra-mode", regmidi::docs::ReadmeExtraMode());
            WriteFile(argv[2], text);
            return 0;
        }
        const std::string text = ReadFile(argv[2]);
        if (kind == "man") {
            std::map<std::string, std::string> fields = regmidi::docs::ManDialogFields();
            fields.insert({{"VERSION", Roff(version)},
                           {"SUMMARY", Roff(help.Summary)},
                           {"PATH", Roff(help.PathName)},
                           {"PATH_TEXT", Roff(help.PathText)},
                           {"OPTIONS", ManOptions(help)},
                           {"CHIPS", regmidi::docs::ManChips()},
                           {"PRECEDENCE", Roff(regmidi::docs::PrecedenceText())},
                           {"FREE_CHANNELS", Roff(regmidi::docs::FreeChannelsText())},
                           {"CHANNELS", Roff(regmidi::docs::ChannelsText())},
                           {"DIAGNOSTICS", regmidi::docs::ManDiagnostics()},
                           {"EXTRA_MODE", Roff(regmidi::docs::ExtraModeText())}});
            WriteGzip(argv[3], AsciiRoff(Fill(text, fields)));
        } else if (kind == "completion") {
            WriteFile(argv[3], Fill(text, {{"OPTIONS", AllNames(help)},
                                           {"DIR_OPTIONS", Pattern(help, "DIR")},
                                           {"NUMBER_OPTIONS", Pattern(help, "N")}}));
        } else {
            std::cerr << "make_cli_docs: unknown kind " << kind << "\n";
            return 2;
        }
    } catch (const std::exception& e) {
        std::cerr << "make_cli_docs: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
