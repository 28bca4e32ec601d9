#include "engine/Notices.h"

#include <cstdio>

#include "engine/chips/Chip.h"
#include "platform/Messages.h"

namespace regmidi {

std::string Grouped(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string SampleText(std::uint64_t offset, std::uint64_t bytes) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%06llX", static_cast<unsigned long long>(offset));
    return std::string("sample at ") + hex + ", " + Grouped(bytes) + " bytes";
}

std::string DrumSampleText(int key, const std::string& sample) { return "drum " + std::to_string(key) + ": " + sample; }

std::string SpecialModeText() { return "channel 3 special mode"; }

std::string AdpcmBText() { return "ADPCM-B"; }

std::string FdsText() { return "FDS"; }

std::string DmcPcmText() { return "DMC PCM ($4011 writes)"; }

std::string DmcUnplayedText() { return "DMC samples (no drum channel)"; }

std::string AdpcmAUnplayedText() { return "ADPCM-A samples (no drum channel)"; }

std::string DdaText() { return "DDA samples"; }

std::string LfoVibratoText() { return "LFO vibrato"; }

std::string SecondNoiseText() { return "second noise at once"; }

std::string NoFreeChannelText(const std::string& channel) { return channel + ": no free MIDI channel"; }

std::string LeftOutText(const std::vector<TLeftOut>& leftOut) {
    std::string text;
    for (const TLeftOut& l : leftOut) {
        text += text.empty() ? "left out: " : ", ";
        text += l.What + " (" + Grouped(l.Writes) + (l.Writes == 1 ? " write)" : " writes)");
    }
    return text;
}

std::string ChipsNotConvertedText(unsigned chips) {
    return chips == 1 ? Text(TMsg::ChipNotConverted) : Text(TMsg::ChipsNotConverted, {std::to_string(chips)});
}

}  // namespace regmidi
