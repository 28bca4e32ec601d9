// The texts of the notice that ends a conversion which left something out, in the
// language of the messages (the catalog's), and the names the MIDI file gives samples,
// always in English: the output is the same whatever the locale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace regmidi {

struct TLeftOut;

// "sample at 0x01F2A0, 2,345 bytes": a sample by its offset in its data bank and size.
// These two are written into the MIDI file as text events.
std::string SampleText(std::uint64_t offset, std::uint64_t bytes);
// "drum 36: sample at 0x01F2A0, 2,345 bytes": the text event naming a drum key's sample.
std::string DrumSampleText(int key, const std::string& sample);

// What a decoder leaves out, as it names it after the chip's name (English shown).
std::string SpecialModeText();  // "channel 3 special mode"
std::string AdpcmBText();       // "ADPCM-B"
std::string FdsText();          // "FDS" (the NES's disk system sound)
std::string DmcPcmText();       // "DMC PCM through $4011"
std::string DmcUnplayedText();  // "DMC samples (no drum channel)"
std::string AdpcmAUnplayedText();  // "ADPCM-A samples (no drum channel)"
std::string DdaText();          // "DDA samples" (the HuC6280's direct output)
std::string LfoVibratoText();   // "LFO vibrato"
std::string SecondNoiseText();  // "second noise at once"
std::string RhythmText();       // "rhythm" (drums struck with no percussion channel)
std::string OplAdpcmText();     // "ADPCM" (the Y8950's)
// A chip channel by its number in the chip or part: "YM2203 #2 SSG channel 2".
std::string ChipChannelText(const std::string& part, int number);
// A chip channel that found no free MIDI channel: "YM2203 #2 SSG channel 2: no free MIDI channel".
std::string NoFreeChannelText(const std::string& channel);

// The notice line of what a conversion left out, each with its count of writes:
// "left out: OKIM6295 (1,234 writes), YM2612 channel 3 special mode (602 writes)".
std::string LeftOutText(const std::vector<TLeftOut>& leftOut);
// The dialog's addition to its status line: ", 2 chips not converted" (", 1 chip ...").
std::string ChipsNotConvertedText(unsigned chips);

// n with a comma between each group of three digits: 2,345.
std::string Grouped(std::uint64_t n);

}  // namespace regmidi
