#include "cli/Documents.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/Messages.h"

namespace regmidi::docs {

namespace {

// The names the documents give a message's arguments, in their order.
std::vector<std::string> ArgumentNames(TMsg id, TLanguage language) {
    switch (id) {
        case TMsg::RglHeaderCut: return {"FILE", "N"};
        case TMsg::VgmNoChip: return {"FILE", ChipList()};
        case TMsg::VgmUnplayedChips: return {"CHIPS"};
        case TMsg::VgmStopped: return {"0xOFFSET", "REASON", "0xCC"};
        case TMsg::VgmEndsEarly: return {"BYTES", "N"};
        case TMsg::VgmFewerSamples: return {"SAMPLES", "N"};
        case TMsg::MakeFolderFailed:
        case TMsg::FolderUnreadable: return {"FOLDER"};
        case TMsg::BarDeltaRange: return {"N"};
        case TMsg::OutputReplacesInput:
        case TMsg::OutputShared: return {"OUTPUT", "INPUT"};
        case TMsg::InputGivenTwice:
        case TMsg::InputIsOutput: return {"INPUT"};
        case TMsg::PackUnreadable: return {"PACK"};
        case TMsg::LeftOut:
            return {Text(language, TMsg::LeftOutItem, {"WHAT", "N"}) + Text(language, TMsg::LeftOutSeparator) + "..."};
        case TMsg::StdoutWriteFailed: return {};
        case TMsg::UnknownOption:
        case TMsg::OptionTwice: return {"OPTION"};
        case TMsg::OptionNeedsValue: return {"OPTION", "VALUE"};
        case TMsg::OptionRange: return {"OPTION", "VALUE", "LEAST", "MOST"};
        case TMsg::FlagValue: return {"OPTION", "VALUE"};
        case TMsg::NoPath: return {"PATH"};
        case TMsg::UsageUnclear: return {"TEXT"};
        default: return {"FILE"};
    }
}

std::string Shown(TLanguage language, TMsg id) {
    const std::vector<std::string> names = ArgumentNames(id, language);
    std::vector<std::string_view> views(names.begin(), names.end());
    // Text takes an initializer list: at most four arguments are ever named.
    views.resize(4);
    return Text(language, id, {views[0], views[1], views[2], views[3]});
}

// The reasons a VGM's data stops early, for the notice's REASON.
constexpr TMsg kStopReasons[] = {TMsg::VgmStopUnknown, TMsg::VgmStopCut, TMsg::VgmStopBlock};
// What of a chip the left-out notice names after the chip's name, for its WHAT.
constexpr TMsg kLeftOutParts[] = {TMsg::SpecialMode, TMsg::AdpcmB,         TMsg::Fds,
                                  TMsg::DmcPcm,      TMsg::DmcUnplayed,    TMsg::AdpcmAUnplayed,
                                  TMsg::Dda,         TMsg::LfoVibrato,     TMsg::SecondNoise,
                                  TMsg::NoFreeChannel};

// "FIRST / first; SECOND / second": the pieces in both languages, for the documents.
std::string BothLanguages(std::span<const TMsg> pieces) {
    std::string out;
    for (const TMsg piece : pieces) {
        const std::string_view channel = "CHANNEL";
        out += (out.empty() ? "" : "; ") + Text(TLanguage::Japanese, piece, {channel}) + " / " +
               Text(TLanguage::English, piece, {channel});
    }
    return out;
}

// The lines after the list of messages that tell its words in capitals.
std::string ReasonsText() { return "REASON is one of: " + BothLanguages(kStopReasons) + "."; }
std::string LeftOutPartsText() {
    return "WHAT is a chip the converter does not read, or a chip's name followed by a part of it: " +
           BothLanguages(kLeftOutParts) + ".";
}

std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += i + 1 == words.size() ? " and " : ", ";
        out += words[i];
    }
    return out;
}

std::vector<std::string> ChipNames() {
    std::vector<std::string> names;
    for (const TChipEntry& chip : ConvertedChips()) names.push_back(chip.Name);
    return names;
}

// Words filled into lines of at most width columns (ASCII text).
std::string Wrapped(const std::string& text, std::size_t width) {
    std::string out, line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    return out + line;
}

// The text with a capital first letter (ASCII).
std::string Capitalised(std::string text) {
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') text.front() = static_cast<char>(text.front() - 'a' + 'A');
    return text;
}

// Markdown table cells: a "|" would end the cell.
std::string Cell(std::string text) {
    for (std::size_t at = 0; (at = text.find('|', at)) != std::string::npos; at += 2) text.replace(at, 1, "\\|");
    return text;
}

}  // namespace

std::string ExtraModeText() {
    return "Extra mode changes the FM channels' programs and can change their notes. Each FM channel's program "
           "is the number of its voice in the bank (0 for the first voice met; a program change only when the "
           "channel's voice differs from its last) instead of 87, which every FM channel plays without it. Each "
           "FM note is taken at operator multiple 1, where without extra mode it follows the channel's smallest "
           "multiple: 0 puts the note an octave lower (and silences a channel at octave 0), each step above 1 an "
           "octave higher, so a channel whose smallest multiple is not 1 plays other notes. The other chips' "
           "channels (PSG, wave, NES, Game Boy), pan, levels and timing are the same in both modes.";
}

std::string ReadmeExtraMode() {
    std::string out;
    const std::string text = Wrapped(ExtraModeText(), 88);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        out += "  " + text.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return out;
}

std::string PackageDescription() {
    return Wrapped("regmidi turns logs of YM2151 FM and AY-3-8910 PSG register writes (.rgl) and VGM rips "
                   "(.vgm, .vgz) of the " +
                       Joined(ChipNames()) +
                       ", single files, folders or zip packs of them, into Standard MIDI Files that play the same "
                       "music on any MIDI instrument, and in extra mode collects the FM voices into a voice bank "
                       "(.vm3). It provides the command line rgl2mid and the dialog regmidi; both speak Japanese "
                       "or English, as the locale says.",
                   79);
}

std::string ReadmeChips() {
    std::string out = "| chip | found in | converted |\n|---|---|---|\n";
    for (const TChipEntry& chip : ConvertedChips()) {
        out += "| " + std::string(chip.Name) + " | " + chip.Machines + " | " + chip.Channels + " |\n";
    }
    return out;
}

std::string ReadmeMessages() {
    std::string out =
        "| message (Japanese) | message (English) | when |\n|---|---|---|\n";
    for (const TMsgEntry& entry : MessageCatalog()) {
        if (entry.Use == TMsgUse::Part) continue;
        const std::string when = entry.Use == TMsgUse::Notice ? "(notice, no failure) " : "";
        out += "| " + Cell(Shown(TLanguage::Japanese, entry.Id)) + " | " + Cell(Shown(TLanguage::English, entry.Id)) +
               " | " + Cell(when + entry.Meaning) + " |\n";
    }
    out += "\n" + ReasonsText() + "\n\n" + LeftOutPartsText() + "\n";
    return out;
}

std::string ManChips() {
    std::string out;
    for (const TChipEntry& chip : ConvertedChips()) {
        out += ".TP\n.B " + Roff(chip.Name) + "\n" + Roff(std::string(chip.Machines) + ": " + chip.Channels + ".") + "\n";
    }
    if (!out.empty()) out.pop_back();
    return out;
}

std::string ManDiagnostics() {
    std::string out;
    for (const TMsgEntry& entry : MessageCatalog()) {
        if (entry.Use == TMsgUse::Part) continue;
        out += ".TP\n" + Roff(Shown(TLanguage::Japanese, entry.Id)) + "\n.TQ\n" + Roff(Shown(TLanguage::English, entry.Id)) +
               "\n" + Roff(entry.Use == TMsgUse::Notice ? "A notice, no failure: " + std::string(entry.Meaning) + "."
                                                           : Capitalised(entry.Meaning) + ".") +
               "\n";
    }
    out += ".PP\n" + Roff(ReasonsText()) + "\n.PP\n" + Roff(LeftOutPartsText());
    return out;
}

std::string Roff(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

std::string AsciiRoff(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += text[i++];
            continue;
        }
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (i + length > text.size()) throw std::runtime_error("the page is not UTF-8");
        std::uint32_t code = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        char escape[16];
        std::snprintf(escape, sizeof escape, "\\[u%04X]", static_cast<unsigned>(code));
        out += escape;
        i += length;
    }
    return out;
}

std::string Section(const std::string& text, const std::string& name) {
    const std::string begin = "<!-- begin " + name + " -->\n", end = "<!-- end " + name + " -->";
    const std::size_t from = text.find(begin);
    if (from == std::string::npos) return std::string();
    const std::size_t to = text.find(end, from + begin.size());
    if (to == std::string::npos) return std::string();
    return text.substr(from + begin.size(), to - from - begin.size());
}

std::string WithSection(const std::string& text, const std::string& name, const std::string& content) {
    const std::string begin = "<!-- begin " + name + " -->\n", end = "<!-- end " + name + " -->";
    const std::size_t from = text.find(begin);
    if (from == std::string::npos) return text;
    const std::size_t to = text.find(end, from + begin.size());
    if (to == std::string::npos) return text;
    return text.substr(0, from + begin.size()) + content + text.substr(to);
}

}  // namespace regmidi::docs
