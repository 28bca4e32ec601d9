// The texts of the documents that describe the converter, made from the tables the code
// itself uses (the message catalog, the chip table, the command line's definition): the
// manual page's lists, the README's lists and the Debian package's description. The
// documents are made or checked from these at build and test time, so none can drift.
#pragma once

#include <map>
#include <string>

namespace regmidi::docs {

// What extra mode changes, in one paragraph (plain text), and as the README has it
// (lines of at most 90 columns, indented as an item's paragraph).
std::string ExtraModeText();
std::string ReadmeExtraMode();

// The Debian package's long description (plain text, lines of at most 79 columns).
std::string PackageDescription();

// Where the chips play, in sentences (plain text), made from the engine's channel table:
// which chip of several plays the FM and the PSG channels; the MIDI channels that the
// wavetable chips and the second chips take when they are free; and the MIDI channels
// of a file, counted from 0, with the drums on 9.
std::string PrecedenceText();
std::string FreeChannelsText();
std::string ChannelsText();

// Where one chip plays when it is alone in a file ("FM 0-5, SSG 10-12, drums 9 (the
// rhythm section)"), and a second chip of its kind beside it ("FM 3-5, SSG 14, 15, 8"),
// from the engine's channel table; by its documents' name ("AY-3-8910").
std::string ChipPlaces(const std::string& name);
std::string SecondChipPlaces(const std::string& name);

// The README's sections, in Markdown: the command line's options; the chips a VGM may
// carry that are converted, with the precedence and the free channels; the MIDI channels
// of the outputs; and the messages (each in Japanese and English, with its meaning).
std::string ReadmeOptions();
std::string ReadmeChips();
std::string ReadmeChannels();
std::string ReadmeMessages();

// The manual pages' pieces, in roff (UTF-8; a page is made ASCII by AsciiRoff).
std::string ManChips();
std::string ManDiagnostics();
// The dialog's page's fields, by their names in its template (PAN_CAPTION, BAR_DELTA):
// the dialog's texts from the catalog, in Japanese and English ("パンを出力する" /
// "Output pan"), and its settings' defaults, in roff.
std::map<std::string, std::string> ManDialogFields();

// Text as roff prints it: backslashes and hyphens escaped, no line taken for a request.
std::string Roff(const std::string& text);
// Every character beyond ASCII as a groff escape (\[u30D5]), so that a page reads the same
// whatever the reader's locale. The text is UTF-8.
std::string AsciiRoff(const std::string& text);

// The README's marked section `name`: the lines between "<!-- begin NAME -->" and
// "<!-- end NAME -->". Empty when there is none.
std::string Section(const std::string& text, const std::string& name);
// The text with that section's lines replaced by content; unchanged when there is none.
std::string WithSection(const std::string& text, const std::string& name, const std::string& content);

}  // namespace regmidi::docs
