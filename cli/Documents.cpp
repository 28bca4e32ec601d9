/*
 * Builds the text pieces of the README, the manual pages and the package description as strings.
 * Text about channels starts at the engine: Alone gets the layout of a file with one chip or two
 * of it, Places walks ChannelTable beside that layout, and the public functions set the result in
 * prose, Markdown rows or roff. Messages come from MessageCatalog through Shown, which puts
 * placeholder words where a message has its arguments. ChipTable and ConvertedChips are joined by
 * index alone, so they have to keep one order. Roff escapes the single pieces of a page; AsciiRoff
 * has to come after it, because Roff would escape the backslashes that AsciiRoff writes.
 */
#include "cli/Documents.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cli/CliMain.h"
#include "engine/ChannelTable.h"
#include "engine/Fields.h"
#include "engine/Settings.h"
#include "platform/Messages.h"

namespace regmidi::docs {

namespace {

// The names the documents give a message's arguments, in their order.
std::vector<std::string> ArgumentNames(TMsg id, TLanguage language) {
    // The position in each list is the argument's position in the message, so both languages get
    // the same word for the same argument. A message that takes anything other than one file name
    // needs a case here, or its first argument is shown as FILE and the others stay empty.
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
            // This message's argument is itself a list, so the sample is built from the catalog's
            // own pieces: one item with WHAT and N, the separator, then "..." for the items that
            // may follow.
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
    // Kept in a local until the return, because the views below point into these strings while
    // Text reads them.
    const std::vector<std::string> names = ArgumentNames(id, language);
    std::vector<std::string_view> views(names.begin(), names.end());
    // Text takes an initializer list: at most four arguments are ever named.
    views.resize(4);
    // After the resize all four indexes exist: a message with one argument passes its word and
    // three empty views. A fifth name in ArgumentNames would be cut off by the resize without an
    // error.
    return Text(language, id, {views[0], views[1], views[2], views[3]});
}

// The reasons a VGM's data stops early, for the notice's REASON.
constexpr TMsg kStopReasons[] = {TMsg::VgmStopUnknown, TMsg::VgmStopCut, TMsg::VgmStopBlock};
// What of a chip the left-out notice names after the chip's name, for its WHAT.
constexpr TMsg kLeftOutParts[] = {TMsg::SpecialMode, TMsg::AdpcmB,         TMsg::Fds,
                                  TMsg::DmcPcm,      TMsg::DmcUnplayed,    TMsg::AdpcmAUnplayed,
                                  TMsg::Dda,         TMsg::LfoVibrato,     TMsg::SecondNoise,
                                  TMsg::Rhythm,      TMsg::OplAdpcm,
                                  TMsg::NoFreeChannel};

// "FIRST / first; SECOND / second": the pieces in both languages, for the documents.
std::string BothLanguages(std::span<const TMsg> pieces) {
    std::string out;
    for (const TMsg piece : pieces) {
        const std::string_view channel = "CHANNEL";
        // The separator goes before each piece but the first, so the list neither starts nor ends
        // with one. Both languages get the same argument, so that a pair differs in its wording
        // alone.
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
        // The last word is joined with "and", the ones before it with commas: three words give "A,
        // B and C", two give "A and B", one stands alone, and an empty list gives an empty string.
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
    // out holds the finished lines, line the one being filled. Only spaces part words, so a line
    // break already in the text counts as part of a word and does not restart the width.
    std::string out, line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        // The 1 is the space before the word. At width 10, "abcde" and "fghi" make exactly 10 and
        // stay together; one more letter starts a new line. An empty line takes a word of any
        // length, so a word wider than the limit gets a line of its own and is never split.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    // The last line goes out without a line break; a caller that needs one adds it, as Paragraph
    // does.
    return out + line;
}

// The text with a capital first letter (ASCII).
std::string Capitalised(std::string text) {
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') text.front() = static_cast<char>(text.front() - 'a' + 'A');
    return text;
}

// Markdown table cells: a "|" would end the cell.
std::string Cell(std::string text) {
    // The step of 2 passes the backslash just put in and the bar behind it. In "a|b" the bar is
    // found at 1 and moves to 2, and the search goes on at 3; a smaller step would find the same
    // bar again without end.
    for (std::size_t at = 0; (at = text.find('|', at)) != std::string::npos; at += 2) text.replace(at, 1, "\\|");
    return text;
}

// What of a chip plays as drums on the percussion channel, for each chip whose decoder is
// given the drums (TChipRow::PlaysDrums), and what the channel table cannot say of a chip.
struct TChipNote {
    TChipId Id;
    // Shown in parentheses after the drum channel's number, for a first chip and for a second one.
    const char* Drums;
    // Added after a semicolon by ChipPlaces; SecondChipPlaces leaves it out. Empty when there is
    // nothing to add.
    const char* Remark;
};
// A chip without an entry is allowed: NoteOf then returns null, and a chip that plays drums is
// shown with the channel number and no word on what plays there.
constexpr TChipNote kChipNotes[] = {
    {TChipId::Ym2612, "the DAC's samples", ""},
    {TChipId::Ym2608, "the rhythm section", ""},
    {TChipId::Ym2610, "the ADPCM-A samples", "the YM2610's four FM channels on the first four, the YM2610B's six"},
    {TChipId::NesApu, "the DMC's samples", ""},
    {TChipId::Ym2413, "rhythm mode", ""},
    {TChipId::Ym3812, "rhythm mode", ""},
    {TChipId::Ym3526, "rhythm mode", ""},
    {TChipId::Y8950, "rhythm mode", ""},
    {TChipId::Ymf262, "rhythm mode", ""},
};

const TChipNote* NoteOf(TChipId id) {
    for (const TChipNote& note : kChipNotes) {
        if (note.Id == id) return &note;
    }
    return nullptr;
}

// The documents' name of a chip of the engine's table ("AY-3-8910"): the two tables are
// in one order.
std::string DocumentName(TChipId id) {
    // The id is looked up in the engine's table and the name is taken from the same index of the
    // other. Nothing but the index pairs them, so a chip added to one table belongs at the same
    // place in the other.
    const std::span<const TChipRow> rows = ChipTable();
    const std::span<const TChipEntry> chips = ConvertedChips();
    for (std::size_t i = 0; i < rows.size() && i < chips.size(); ++i) {
        if (rows[i].Id == id) return chips[i].Name;
    }
    throw std::logic_error("a chip of the engine's table is missing from the documents'");
}

// The way back from DocumentName, by exact spelling. ChipPlaces and SecondChipPlaces pass their
// argument straight to it, so an unknown name reaches their callers as std::invalid_argument.
TChipId IdByDocumentName(const std::string& name) {
    const std::span<const TChipRow> rows = ChipTable();
    const std::span<const TChipEntry> chips = ConvertedChips();
    for (std::size_t i = 0; i < rows.size() && i < chips.size(); ++i) {
        if (name == chips[i].Name) return rows[i].Id;
    }
    throw std::invalid_argument("no converted chip is named " + name);
}

// A row's name with its part: "YM2608 SSG".
std::string RowName(const TChannelRow& row) { return DocumentName(row.Chip) + row.PartName; }

// MIDI channels in their order, a run of three or more rising by one as "first-last":
// 10, 11, 12, 14, 15, 8 is "10-12, 14, 15, 8".
std::string Runs(const std::vector<int>& channels) {
    std::string out;
    for (std::size_t i = 0; i < channels.size();) {
        // end stops one past the run that starts at i, so end - i is the run's length. A fall such
        // as 15, 8 ends a run just as a gap does.
        std::size_t end = i + 1;
        while (end < channels.size() && channels[end] == channels[end - 1] + 1) ++end;
        if (!out.empty()) out += ", ";
        if (end - i >= 3) {
            out += std::to_string(channels[i]) + "-" + std::to_string(channels[end - 1]);
            i = end;
        } else {
            out += std::to_string(channels[i]);
            // Steps by one channel even inside a run of two. For 14, 15 the first pass writes
            // "14", and the second starts at 15, finds a run of one and writes "15".
            ++i;
        }
    }
    return out;
}

const char* KindName(TSlotKind kind) {
    switch (kind) {
        case TSlotKind::Fm: return "FM";
        case TSlotKind::Tone: return "tone";
        case TSlotKind::Noise: return "noise";
    }
    return "";
}

// Where the chip's instance plays in the assignment: its parts and slot kinds with their
// MIDI channels, the chip channels left without one, and its drums.
std::string Places(const TChannelAssignment& assignment, TChipId id, int instance) {
    const TChipRow* chip = FindChip(id);
    // Indexed by instance first and by chip second; the entry found lists a MIDI channel for each
    // slot of the chip, and is empty when that instance has no assignment.
    const auto& channels = assignment.Channels[static_cast<std::size_t>(instance)][static_cast<std::size_t>(id)];
    std::vector<std::pair<std::string, std::vector<int>>> parts;
    int dropped = 0;
    for (const TChannelRow& row : ChannelTable()) {
        if (row.Chip != id || row.Instance != instance) continue;
        for (int s = row.FirstSlot; s < row.FirstSlot + row.Slots; ++s) {
            // A row covers the slots from FirstSlot on, and s counts through the chip's whole slot
            // list, so it indexes both channels and chip->Slots. The -1 makes each slot of an
            // unassigned instance drop out below.
            const int ch = channels.empty() ? -1 : channels[static_cast<std::size_t>(s)];
            // Counted before the negative values are skipped, so that a channel that found no
            // place still shows up in the "left out" count at the end.
            if (ch == kNoFreeChannel) ++dropped;
            if (ch < 0) continue;
            const TSlot& slot = chip->Slots[static_cast<std::size_t>(s)];
            // A part's name (" SSG") names its channels; a chip of one part, their kind.
            const std::string label = *row.PartName != '\0' ? std::string(row.PartName + 1) : KindName(slot.Kind);
            // Only neighbours with the same label are gathered into one list. A chip of one part
            // with tones and then a noise slot gives two entries, "tone ..." and "noise ...", in
            // slot order.
            if (parts.empty() || parts.back().first != label) parts.push_back({label, {}});
            parts.back().second.push_back(ch);
        }
    }
    std::vector<std::string> pieces;
    for (const auto& [label, list] : parts) pieces.push_back(label + " " + Runs(list));
    // Drums are no slot in the channel rows, so they get a piece of their own after the parts, and
    // all chips share the one drum channel.
    if (chip->PlaysDrums) {
        const TChipNote* note = NoteOf(id);
        pieces.push_back("drums " + std::to_string(kDrumChannel) +
                         (note != nullptr && *note->Drums != '\0' ? std::string(" (") + note->Drums + ")" : ""));
    }
    std::string out;
    for (const std::string& piece : pieces) out += (out.empty() ? "" : ", ") + piece;
    // A semicolon sets the count off from the places. When no slot found a channel and there are
    // no drums, the count is the whole text.
    if (dropped > 0) {
        out += (out.empty() ? "" : "; ") + std::to_string(dropped) + (dropped == 1 ? " channel" : " channels") + " left out";
    }
    return out;
}

// The assignment of a file that holds the chip alone, or two of it.
TChannelAssignment Alone(TChipId id, bool two) {
    // Both arrays are indexed by chip id and start out zeroed, so this chip is the only one marked
    // present. The 1 stands for presence here, not for a real frequency.
    TChipClocks clocks{};
    TChipPairs pairs{};
    clocks[static_cast<std::size_t>(id)] = 1;
    pairs[static_cast<std::size_t>(id)] = two;
    return AssignChannels(clocks, pairs);
}

// Whether a first chip has a row in a fixed group (FM, PSG).
bool InFixedGroup(TChipId id) {
    // Second chips are passed over. A chip can have rows in a fixed group and free rows as well,
    // and this test lets the callers tell such a chip from one that plays on free channels alone.
    for (const TChannelRow& row : ChannelTable()) {
        if (row.Chip == id && row.Instance == 0 && row.Group != TChannelGroup::Free) return true;
    }
    return false;
}

// A free row of a first chip: the chip, or the run of its channels beyond its fixed
// group's ("YMF262 channels 11-17").
std::string FreeRowName(const TChannelRow& row) {
    if (!InFixedGroup(row.Chip)) return RowName(row);
    // Slots count from 0 within the chip: a row with FirstSlot 11 and 7 slots ends at 11 + 7 - 1 =
    // 17, which gives "channels 11-17".
    return RowName(row) + " channels " + std::to_string(row.FirstSlot) + "-" + std::to_string(row.FirstSlot + row.Slots - 1);
}

// The chips of a group of the channel table, first chips only, in its order; of the free
// group those that have no fixed place.
std::vector<std::string> GroupNames(TChannelGroup group) {
    std::vector<std::string> names;
    for (const TChannelRow& row : ChannelTable()) {
        if (row.Group != group || row.Instance != 0) continue;
        // A chip named in a fixed group would otherwise be listed again among those that play
        // beside whatever else is present.
        if (group == TChannelGroup::Free && InFixedGroup(row.Chip)) continue;
        names.push_back(RowName(row));
    }
    return names;
}

// The free channels of a slot kind: "the first free of 10-12, 14, 15, 8, else the lowest
// free one".
std::string FreeOrder(TSlotKind kind) {
    const TFreeChannels free = FreeChannelOrder(kind);
    const std::vector<int> order(free.Order.begin(), free.Order.end());
    // An order of one channel is given as the bare number, since "the first free of" makes sense
    // for a choice of several.
    std::string out = order.size() == 1 ? std::to_string(order.front()) : "the first free of " + Runs(order);
    if (free.LowestAfter) out += ", else the lowest free one";
    return out;
}

// Lines of Markdown of at most 90 columns.
std::string Paragraph(const std::string& text) { return Wrapped(text, 90) + "\n"; }

}  // namespace

// Fixed prose with nothing computed, unlike the texts about channels: a change to the programs,
// the note rule or the default program in extra mode has to be made in these sentences by hand.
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
    // 88 columns and the two spaces put before each line make the README's limit of 90.
    const std::string text = Wrapped(ExtraModeText(), 88);
    for (std::size_t at = 0; at < text.size();) {
        // The last line has no line break after it, so find gives npos and min turns that into the
        // end of the text. The next at then lies past the end and stops the loop.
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

std::string PrecedenceText() {
    // Each list reads as a ranking ("the first present of"), so the sentence depends on
    // ChannelTable listing the chips of a group in their order of precedence.
    return "Of the chips in a file, the first present of " + Joined(GroupNames(TChannelGroup::Fm)) +
           " plays on the FM channels, and the first present of " + Joined(GroupNames(TChannelGroup::Psg)) +
           " on the PSG channels; an FM chip and a PSG chip always play together. The " +
           Joined(GroupNames(TChannelGroup::Free)) +
           " play beside whatever else is present. A chip kept from playing by one before it is named on "
           "standard error.";
}

std::string FreeChannelsText() {
    std::vector<std::string> seconds;
    for (const TChannelRow& row : ChannelTable()) {
        // Holds the free rows of first chips, which the sentence puts ahead of the second chips. A
        // chip with a fixed place is kept here and named by its channel range, while
        // PrecedenceText leaves it out of its free group.
        if (row.Group == TChannelGroup::Free && row.Instance == 0) seconds.push_back(FreeRowName(row));
    }
    return "A second chip of a kind (bit 30 of its clock) plays a part when the same part of the first plays. The " +
           Joined(seconds) +
           ", then the second chips, take the MIDI channels that the first chips leave free: an FM channel " +
           FreeOrder(TSlotKind::Fm) + "; a tone channel " + FreeOrder(TSlotKind::Tone) + "; a noise channel " +
           FreeOrder(TSlotKind::Noise) + "; a first chip's channel that finds none of these free takes the lowest "
           "free one before any second chip does. Channel " + std::to_string(kDrumChannel) +
           " is never taken; a chip channel that finds no free one is left out and named in the notice.";
}

std::string ChannelsText() {
    // Gives just the numbers, as in "10-12, 14, 15, 8"; FreeOrder adds the words about choosing
    // among them. The span is read after the struct it came from is gone, so Order has to view
    // storage that outlasts the call.
    const auto order = [](TSlotKind kind) {
        const std::span<const std::uint8_t> free = FreeChannelOrder(kind).Order;
        return Runs(std::vector<int>(free.begin(), free.end()));
    };
    std::size_t psgTones = 0;
    for (const TChannelRow& row : ChannelTable()) {
        if (row.Group == TChannelGroup::Psg) {
            // The first PSG row stands for the whole group, and its slot count is taken as the
            // number of tones. Three slots counted from a first channel of 10 give 10, 11 and 12,
            // shown as "10-12".
            psgTones = row.Slots;
            break;
        }
    }
    std::vector<int> tones;
    for (std::size_t s = 0; s < psgTones; ++s) tones.push_back(kFirstPsgChannel + static_cast<int>(s));
    return "MIDI channels are counted from 0, as the file's bytes have them (a player counts from 1). The FM chip's "
           "channels play on " + order(TSlotKind::Fm) + " in that order, as many as it has; the PSG chip's tones on " +
           Runs(tones) + " and its noise on " + std::to_string(kPsgNoiseChannel) + "; the drums of every chip on " +
           std::to_string(kDrumChannel) + ", General MIDI's percussion channel (a player's " +
           std::to_string(kDrumChannel + 1) +
           "). The wavetable chips and the second chips take the channels left free, an FM channel in the order " +
           order(TSlotKind::Fm) + ", a tone channel " + order(TSlotKind::Tone) + ", a noise channel " +
           order(TSlotKind::Noise) + ".";
}

std::string ChipPlaces(const std::string& name) {
    const TChipId id = IdByDocumentName(name);
    // The layout is worked out for a file with this chip and no other, so the channels are the
    // ones it gets when nothing competes for them.
    const std::string places = Places(Alone(id, false), id, 0);
    const TChipNote* note = NoteOf(id);
    return note != nullptr && *note->Remark != '\0' ? places + "; " + note->Remark : places;
}

std::string SecondChipPlaces(const std::string& name) {
    const TChipId id = IdByDocumentName(name);
    // The file holds both chips, so the first one has its channels already and the numbers shown
    // are those the second finds left. Instance 1 selects the second chip.
    return Places(Alone(id, true), id, 1);
}

std::string ReadmeOptions() {
    std::string out = "| option | meaning |\n|---|---|\n";
    // CliHelp() without a language follows the language of the messages at the time of the call,
    // and so does this table. Binding the loop to the Options member keeps the whole temporary
    // TCliHelp alive until the loop ends.
    for (const TOptionHelp& option : CliHelp().Options) {
        std::string names;
        for (const std::string& name : option.Names) {
            // The value is repeated after each spelling: "-o" and "--output-dir" with the value
            // DIR give `-o DIR`, `--output-dir DIR`. A flag has an empty value and shows its names
            // alone.
            names += (names.empty() ? "`" : ", `") + name + (option.Value.empty() ? "" : " " + option.Value) + "`";
        }
        out += "| " + names + " | " + Cell(option.Text) + " |\n";
    }
    return out;
}

std::string ReadmeChips() {
    std::string out = "| chip | found in | MIDI channels, the chip alone | a second chip beside it |\n|---|---|---|---|\n";
    for (const TChipEntry& chip : ConvertedChips()) {
        out += "| " + std::string(chip.Name) + " | " + chip.Machines + " | " + Cell(ChipPlaces(chip.Name)) + " | " +
               Cell(SecondChipPlaces(chip.Name)) + " |\n";
    }
    // The empty line ends the Markdown table; without it the first paragraph would be read as one
    // more row.
    return out + "\n" + Paragraph(PrecedenceText()) + "\n" + Paragraph(FreeChannelsText());
}

std::string ReadmeChannels() { return Paragraph(ChannelsText()); }

std::string ReadmeMessages() {
    std::string out =
        "| message (Japanese) | message (English) | when |\n|---|---|---|\n";
    for (const TMsgEntry& entry : MessageCatalog()) {
        // A part is a fragment that other messages are put together from, so it gets no row of its
        // own. The stop reasons and left-out parts are spelled out in the two lines after the
        // table.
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
        // Only the text goes through Roff, not the request lines: Roff would put \& before their
        // leading dot and they would be printed instead of obeyed.
        out += ".TP\n.B " + Roff(chip.Name) + "\n" +
               Roff(std::string(chip.Machines) + ": " + ChipPlaces(chip.Name) + "; a second chip: " +
                    SecondChipPlaces(chip.Name) + ".") +
               "\n";
    }
    // Drops the last line break, so that the piece ends without one, as the text of ManDiagnostics
    // does.
    if (!out.empty()) out.pop_back();
    return out;
}

std::string ManDiagnostics() {
    std::string out;
    for (const TMsgEntry& entry : MessageCatalog()) {
        if (entry.Use == TMsgUse::Part) continue;
        // .TQ adds the English text as a second tag to the Japanese one, so both stand over a
        // single explanation. The full stop is added here, so the catalog's meanings are written
        // without one.
        out += ".TP\n" + Roff(Shown(TLanguage::Japanese, entry.Id)) + "\n.TQ\n" + Roff(Shown(TLanguage::English, entry.Id)) +
               "\n" + Roff(entry.Use == TMsgUse::Notice ? "A notice, no failure: " + std::string(entry.Meaning) + "."
                                                           : Capitalised(entry.Meaning) + ".") +
               "\n";
    }
    out += ".PP\n" + Roff(ReasonsText()) + "\n.PP\n" + Roff(LeftOutPartsText());
    return out;
}

std::map<std::string, std::string> ManDialogFields() {
    // A text in both languages: "パンを出力する" / "Output pan".
    const auto both = [](TMsg id, std::initializer_list<std::string_view> args = {}) {
        // Escaped after the quotation marks are on, so the text starts with a quote and a caption
        // that begins with a dot cannot be taken for a request. Arguments are the same in both
        // languages.
        return Roff("\"" + Text(TLanguage::Japanese, id, args) + "\" / \"" + Text(TLanguage::English, id, args) + "\"");
    };
    // A default-constructed settings object supplies the defaults, so a changed default reaches
    // the page without an edit here.
    const TConversionSettings defaults;
    return {
        {"PAN_CAPTION", both(TMsg::PanCaption)},
        {"PAN_DEFAULT", defaults.PanOutput ? "on" : "off"},
        {"SOFT_ENVELOPE_CAPTION", both(TMsg::SoftEnvelopeCaption)},
        {"SOFT_ENVELOPE_DEFAULT", defaults.IgnoreSoftEnvelope ? "on" : "off"},
        {"BAR_DELTA_CAPTION", both(TMsg::BarDeltaCaption)},
        {"BAR_DELTA_DEFAULT", std::to_string(defaults.BarDelta)},
        {"FILE_BUTTON_CAPTION", both(TMsg::FileButtonCaption)},
        {"SUCCEEDED", both(TMsg::SucceededInto, {"FILE"})},
        {"NOT_CONVERTED", both(TMsg::NotConverted)},
        {"BATCH_DONE", both(TMsg::BatchDoneInto, {"N", "M", "FOLDER"})},
        {"ALL_SUPPORTED_FILTER", both(TMsg::AllSupportedFilter)},
    };
}

std::string Roff(const std::string& text) {
    std::string out;
    // Going byte by byte is sound for UTF-8, since no byte of a longer character equals a
    // backslash or a hyphen; such bytes are copied as they are.
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            // A bare hyphen may be typeset as a typographic one; \- keeps option names such as
            // --stdout as they are typed.
            out += "\\-";
        } else {
            out += c;
        }
    }
    // \& prints nothing but moves the dot or quote away from the start of the line, where roff
    // looks for requests. Only the start of the text is tested, so the text is expected to be a
    // single line.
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
        // The lead byte alone tells the length: from 0xF0 four bytes, from 0xE0 three, otherwise
        // two.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // Keeps the loop below from reading past the end when the last character is cut short.
        if (i + length > text.size()) throw std::runtime_error("the page is not UTF-8");
        // The shift leaves the lead byte's payload bits. For E3 83 91 the length is 3 and the mask
        // 0x0F, so code goes from 3 to 0xC3 to 0x30D1, written as \[u30D1].
        std::uint32_t code = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // Room enough: four bytes carry at most 21 bits, so the longest escape has six hex digits,
        // ten characters and the closing zero.
        char escape[16];
        std::snprintf(escape, sizeof escape, "\\[u%04X]", static_cast<unsigned>(code));
        out += escape;
        i += length;
    }
    return out;
}

std::string Section(const std::string& text, const std::string& name) {
    // The begin marker includes its line break and the end marker has none, so the section starts
    // on the next line and keeps the break of its last line. Of several sections with one name the
    // first is used.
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
    // Both markers stay, so the result can be filled again. Content has to end with a line break,
    // or the end marker would land on the content's last line.
    return text.substr(0, from + begin.size()) + content + text.substr(to);
}

}  // namespace regmidi::docs
