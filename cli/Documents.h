// The texts of the documents that describe the converter, made from the tables the code
// itself uses (the message catalog, the chip table, the command line's definition): the
// manual page's lists, the README's lists and the Debian package's description. The
// documents are made or checked from these at build and test time, so none can drift.
#pragma once

#include <string>

namespace regmidi::docs {

// What extra mode changes, in one paragraph (plain text), and as the README has it
// (lines of at most 90 columns, indented as an item's paragraph).
std::string ExtraModeText();
std::string ReadmeExtraMode();

// The Debian package's long description (plain text, lines of at most 79 columns).
std::string PackageDescription();

// The README's sections, in Markdown: the chips a VGM may carry that are converted, and
// the messages (each in Japanese and English, with its meaning).
std::string ReadmeChips();
std::string ReadmeMessages();

// The manual page's pieces, in roff (UTF-8; the page is made ASCII by AsciiRoff).
std::string ManChips();
std::string ManDiagnostics();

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
