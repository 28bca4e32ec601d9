/*
 * Puts together the wording for conversion notices and for the sample names in the MIDI file.
 * Notice texts come from the message catalog through Text, with names and counts passed in as
 * arguments, so they follow the language in use. The sample texts are built from fixed English
 * pieces instead. Counts of writes and sample sizes both go through Grouped.
 */
#include "engine/Notices.h"

#include <cstdio>

#include "engine/chips/Chip.h"
#include "platform/Messages.h"

namespace regmidi {

std::string Grouped(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: for 2345 that is
        // at i = 1, giving 2,345. The test of i keeps 123 from starting with a comma.
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// A drum's sample as the MIDI file names it (DrumSampleText): never translated.
std::string SampleText(std::uint64_t offset, std::uint64_t bytes) {
    // The longest result is 0x, 16 hex digits and the terminating zero, 19 characters in all; six
    // digits is a minimum width, so larger offsets are not cut.
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%06llX", static_cast<unsigned long long>(offset));
    return std::string("sample at ") + hex + ", " + Grouped(bytes) + " bytes";
}

// Written into the MIDI file: the same English whatever the language of the messages.
std::string DrumSampleText(int key, const std::string& sample) { return "drum " + std::to_string(key) + ": " + sample; }

std::string SpecialModeText() { return Text(TMsg::SpecialMode); }

std::string AdpcmBText() { return Text(TMsg::AdpcmB); }

std::string FdsText() { return Text(TMsg::Fds); }

std::string DmcPcmText() { return Text(TMsg::DmcPcm); }

std::string DmcUnplayedText() { return Text(TMsg::DmcUnplayed); }

std::string AdpcmAUnplayedText() { return Text(TMsg::AdpcmAUnplayed); }

std::string DdaText() { return Text(TMsg::Dda); }

std::string LfoVibratoText() { return Text(TMsg::LfoVibrato); }

std::string SecondNoiseText() { return Text(TMsg::SecondNoise); }

std::string RhythmText() { return Text(TMsg::Rhythm); }

std::string OplAdpcmText() { return Text(TMsg::OplAdpcm); }

std::string ChipChannelText(const std::string& part, int number) {
    return Text(TMsg::ChipChannel, {part, std::to_string(number)});
}

std::string NoFreeChannelText(const std::string& channel) { return Text(TMsg::NoFreeChannel, {channel}); }

std::string LeftOutText(const std::vector<TLeftOut>& leftOut) {
    // With nothing left out the result is empty, not a heading with no items after it.
    if (leftOut.empty()) return std::string();
    std::string list;
    for (const TLeftOut& l : leftOut) {
        if (!list.empty()) list += Text(TMsg::LeftOutSeparator);
        list += l.Writes == 1 ? Text(TMsg::LeftOutItemOne, {l.What}) : Text(TMsg::LeftOutItem, {l.What, Grouped(l.Writes)});
    }
    return Text(TMsg::LeftOut, {list});
}

std::string ChipsNotConvertedText(unsigned chips) {
    // Zero also takes the plural message, with its number.
    return chips == 1 ? Text(TMsg::ChipNotConverted) : Text(TMsg::ChipsNotConverted, {std::to_string(chips)});
}

}  // namespace regmidi
