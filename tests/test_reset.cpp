// What a VGM rip starts from: the chip's reset, every FM key released and the NES APU's
// four tone channels enabled. A register log may start in the middle of a piece, so its
// channels count as keyed until released.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DecoderSupport.h"
#include "TestSupport.h"
#include "examples/RglWriter.h"
#include "examples/VgmWriter.h"

namespace regmidi::test {
namespace {

// Each FM chip: a pitch written to its channel 1 sounds no note until the key is written.
TEST(FromReset, NoFmNoteWithoutAKeyOn) {
    using Write = std::function<void(VgmWriter&)>;
    const struct {
        const char* chip;
        Write header, pitch, keyOn;
    } cases[] = {
        {"YM2151", [](VgmWriter& v) { v.Ym2151(3579545); }, [](VgmWriter& v) { v.Fm(0x29, 0x4A); },
         [](VgmWriter& v) { v.Fm(0x08, 0x79); }},
        {"YM2612", [](VgmWriter& v) { v.Ym2612(7670453); },
         [](VgmWriter& v) { v.Opn2(0, 0xA5, 0x22).Opn2(0, 0xA1, 0x69); }, [](VgmWriter& v) { v.Opn2(0, 0x28, 0xF1); }},
        {"YM2203", [](VgmWriter& v) { v.Ym2203(3993600); }, [](VgmWriter& v) { v.Opn(0xA5, 0x22).Opn(0xA1, 0x69); },
         [](VgmWriter& v) { v.Opn(0x28, 0xF1); }},
        {"YM2608", [](VgmWriter& v) { v.Ym2608(7987200); },
         [](VgmWriter& v) { v.Opna(0, 0xA5, 0x22).Opna(0, 0xA1, 0x69); }, [](VgmWriter& v) { v.Opna(0, 0x28, 0xF1); }},
        {"YM2610", [](VgmWriter& v) { v.Ym2610(8000000); },
         [](VgmWriter& v) { v.Opnb(0, 0xA5, 0x22).Opnb(0, 0xA1, 0x69); }, [](VgmWriter& v) { v.Opnb(0, 0x28, 0xF1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        VgmWriter alone, keyed;
        for (VgmWriter* v : {&alone, &keyed}) {
            c.header(*v);
            c.pitch(*v);
            v->WaitFrames(10);
        }
        c.keyOn(keyed);
        const Bytes drone = ConvertVgm(alone.WaitFrames(10).End().Bytes());
        EXPECT_TRUE(PlayedNotes(drone).empty()) << "a pitch alone";
        const std::vector<PlayedNote> notes = PlayedNotes(ConvertVgm(keyed.WaitFrames(10).End().Bytes()));
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].on, TickOfFrame(10)) << "from the key on";
    }
    // The register log's YM2151 counts as keyed from the start.
    RglWriter log;
    log.FmKeyCode(1, 0x4A).Wait(10);
    EXPECT_EQ(PlayedNotes(ConvertLog(log.Bytes())).size(), 1u);
}

// A NES rip that never writes $4015 (its first write $4017 = 0x80, then each channel's
// registers) plays on all four channels, as the APU's reset enables them; a $4015 of 0
// first silences them.
TEST(FromReset, NesChannelsPlayWithoutA4015Write) {
    const auto rip = [](bool silenced) {
        VgmWriter v;
        v.Field32(0x84, 1789773);
        if (silenced) v.Nes(0x15, 0x00);
        v.Nes(0x17, 0x80);
        for (std::uint8_t base : {0x00, 0x04}) {  // pulses: duty 2, length held, volume 15
            v.Nes(base, 0xBF).Nes(static_cast<std::uint8_t>(base + 2), 0xFD).Nes(static_cast<std::uint8_t>(base + 3), 0x08);
        }
        v.Nes(0x08, 0xFF).Nes(0x0A, 0x7E).Nes(0x0B, 0x08);  // triangle, linear counter held
        v.Nes(0x0C, 0x3F).Nes(0x0E, 0x04).Nes(0x0F, 0x08);  // noise, length held, volume 15
        return ConvertVgm(v.WaitFrames(30).End().Bytes());
    };
    std::vector<int> channels;
    for (const PlayedNote& n : PlayedNotes(rip(false))) channels.push_back(n.channel);
    EXPECT_EQ(channels, (std::vector<int>{10, 11, 12, 13}));
    EXPECT_TRUE(PlayedNotes(rip(true)).empty());
}

}  // namespace
}  // namespace regmidi::test
