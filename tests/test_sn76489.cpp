// The SN76489 decoder alone against channel records: its latch and data bytes, attenuation
// 15 as silence, the noise channel on MIDI channel 13, the Game Gear's stereo byte; and
// whole conversions.
#include <gtest/gtest.h>

#include <random>

#include "DecoderSupport.h"
#include "engine/HeardPitch.h"
#include "engine/PitchTables.h"
#include "engine/chips/Ay8910.h"
#include "engine/chips/Sn76489.h"
#include "examples/VgmWriter.h"

namespace regmidi::test {
namespace {

constexpr std::int32_t kTestClock = 3993600;  // Hz: the register log's PSG clock constant

// A decoder alone: tone channels on MIDI channels 10-12, noise on 13.
struct Decoded {
    Records r;
    std::vector<std::int8_t> channels{10, 11, 12, 13};
    TSn76489Decoder sn;
    Decoded() : sn(r.View(), Setup(channels)) {}
    static TChipSetup Setup(const std::vector<std::int8_t>& channels) {
        TChipSetup s;
        s.Clock = kTestClock;
        s.Channels = channels;
        return s;
    }
    void Write(std::uint8_t b) { sn.Write(0, 0, b); }
    void Stereo(std::uint8_t b) { sn.Write(1, 0, b); }
    TChannelState& Ch(int c) { return r.Ch(c); }
};

// What the records should be given, as writes to the PSG registers of an AY-3-8910 (A-C
// at 0x00-0x0A) with a fourth channel D: 0x10 fine and 0x11 coarse period, 0x12
// amplitude, 0x13 mixer mode (bit 0 tone off, bit 1 noise off), 0x14 outputs (left of
// D-A in bits 7-4, right in bits 3-0). The model applies them to records of its own.
struct Write {
    int reg;
    int data;
};
Write P(int reg, int data) { return {reg, data}; }

struct Model {
    Records r;
    std::vector<std::int8_t> channels{10, 11, 12};
    TAy8910Decoder ay{r.View()};
    TPsgPitch pitch;
    Model() {
        TChipSetup s;
        s.Channels = channels;
        ay.Open(s, kTestClock);
        pitch.SetClock(kTestClock);
    }
    void Apply(const Write& w) {
        const auto data = static_cast<std::uint8_t>(w.data);
        TChannelState& d = r.Ch(13);
        if (w.reg < 0x10) {
            ay.Write(0, static_cast<std::uint8_t>(w.reg), data);
        } else if (w.reg <= 0x11) {
            PsgPeriodPart(d, w.reg == 0x11, data);
            pitch.Apply(d);
        } else if (w.reg == 0x12) {
            PsgAmplitude(d, data);
        } else if (w.reg == 0x13) {
            PsgMode(d, static_cast<std::uint8_t>(data & 3));
        } else {
            for (int ch = 0; ch < 4; ++ch) r.Ch(10 + ch).Pan = PanOf((data >> (4 + ch) & 1) != 0, (data >> ch & 1) != 0);
        }
    }
};

// What the decoder gives before the first byte's own: every channel off.
const std::vector<Write> kStart{P(7, 0x3F), P(0x13, 0x03)};

std::vector<Write> Started(std::vector<Write> writes) {
    writes.insert(writes.begin(), kStart.begin(), kStart.end());
    return writes;
}

TEST(Sn76489Decoder, LatchAndDataBytes) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<Write> expected;  // after the start writes
    };
    const Case cases[] = {
        {"a tone latch: the low 4 bits of channel 0's period", {0x8E}, {P(0, 0x0E)}},
        {"a data byte: bits 9-4", {0x8E, 0x0F}, {P(0, 0x0E), P(0, 0xFE)}},
        {"bit 6 of a data byte is not data", {0x8E, 0x4F}, {P(0, 0x0E), P(0, 0xFE)}},
        {"into the coarse part, fine first", {0xA5, 0x3F}, {P(2, 0x05), P(2, 0xF5), P(3, 0x03)}},
        {"a new fine part of 0 goes after the coarse one", {0x8E, 0x0F, 0x80, 0x10},
         {P(0, 0x0E), P(0, 0xFE), P(0, 0xF0), P(1, 0x01), P(0, 0x00)}},
        {"data bytes go on writing the latched register", {0x8E, 0x0F, 0x01, 0x3F},
         {P(0, 0x0E), P(0, 0xFE), P(0, 0x1E), P(0, 0xFE), P(1, 0x03)}},
        {"the same period again gives nothing", {0x8E, 0x0F, 0x8E, 0x0F}, {P(0, 0x0E), P(0, 0xFE)}},
        {"channel 2's period", {0xC1, 0x20}, {P(4, 0x01), P(5, 0x02)}},
        {"attenuation 0: amplitude 15 and the tone on", {0x90}, {P(8, 15), P(7, 0x3E)}},
        {"attenuation 15 turns the tone off", {0x90, 0x9F}, {P(8, 15), P(7, 0x3E), P(7, 0x3F)}},
        {"back from 15 at the same amplitude", {0x93, 0x9F, 0x93}, {P(8, 12), P(7, 0x3E), P(7, 0x3F), P(7, 0x3E)}},
        {"a data byte for an attenuation", {0xB0, 0x07}, {P(9, 15), P(7, 0x3D), P(9, 8)}},
        {"channel 2's attenuation", {0xD4}, {P(10, 11), P(7, 0x3B)}},
        {"two channels on", {0x92, 0xB5}, {P(8, 13), P(7, 0x3E), P(9, 10), P(7, 0x3C)}},
        {"the same attenuation again gives nothing", {0x92, 0x92, 0x9F, 0x9F}, {P(8, 13), P(7, 0x3E), P(7, 0x3F)}},
        {"attenuation 15 from the start gives nothing", {0x9F, 0xBF, 0xDF, 0xFF}, {}},
        {"noise shift rate 0: period 0x10", {0xE4}, {P(0x10, 0x10)}},
        {"rate 1: 0x20", {0xE5}, {P(0x10, 0x20)}},
        {"rate 2: 0x40", {0xE6}, {P(0x10, 0x40)}},
        {"periodic noise plays as white", {0xE2}, {P(0x10, 0x40)}},
        {"rate 3: tone 2's period", {0xC5, 0x3F, 0xE7}, {P(4, 0x05), P(4, 0xF5), P(5, 0x03), P(0x10, 0xF5), P(0x11, 0x03)}},
        {"rate 3 at tone 2's period 0: 1", {0xE7}, {P(0x10, 0x01)}},
        {"rate 3 follows tone 2", {0xE7, 0xC5, 0x3F},
         {P(0x10, 0x01), P(4, 0x05), P(0x10, 0x05), P(4, 0xF5), P(5, 0x03), P(0x10, 0xF5), P(0x11, 0x03)}},
        {"rate 3 does not follow tone 1", {0xE7, 0xA5, 0x3F}, {P(0x10, 0x01), P(2, 0x05), P(2, 0xF5), P(3, 0x03)}},
        {"a data byte for the noise control", {0xE4, 0x06}, {P(0x10, 0x10), P(0x10, 0x40)}},
        {"noise attenuation: amplitude of D, noise only", {0xF1}, {P(0x12, 14), P(0x13, 0x01)}},
        {"noise attenuation 15: D off", {0xF1, 0xFF}, {P(0x12, 14), P(0x13, 0x01), P(0x13, 0x03)}},
        {"a noise hit decaying", {0xF0, 0xF4, 0xF8}, {P(0x12, 15), P(0x13, 0x01), P(0x12, 11), P(0x12, 7)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        EXPECT_EQ(d.r.written, 0u) << "nothing before the first byte";
        for (std::uint8_t b : c.bytes) d.Write(b);
        Model m;
        for (const Write& w : Started(c.expected)) m.Apply(w);
        EXPECT_EQ(d.r.cur, m.r.cur);
    }
}

TEST(Sn76489Decoder, StereoByte) {
    Decoded d;
    d.Stereo(0xFF);  // every output on, as the chip starts
    Model m;
    for (const Write& w : kStart) m.Apply(w);
    EXPECT_EQ(d.r.cur, m.r.cur);
    d.r.Take();
    d.Stereo(0x1E);
    EXPECT_EQ(d.r.Take(), 0x3C00u);
    d.Stereo(0x1E);
    EXPECT_EQ(d.r.Take(), 0u);
    // Left of 0 (bit 4), right of 1, 2 and 3 (bits 1-3).
    EXPECT_EQ(std::tuple(d.Ch(10).Pan, d.Ch(11).Pan, d.Ch(12).Pan, d.Ch(13).Pan), std::tuple(0, 127, 127, 127));
    d.Stereo(0xF0);
    EXPECT_EQ(std::tuple(d.Ch(10).Pan, d.Ch(11).Pan, d.Ch(12).Pan, d.Ch(13).Pan), std::tuple(0, 0, 0, 0));
}

// Every 10-bit period given from others by a latch and a data byte: after each byte the
// channel holds the chip's period, and no period of 0 (no pitch, which restarts the
// note) came between that the chip had neither before nor after the byte.
TEST(Sn76489Decoder, EveryPeriodFromAnyOther) {
    std::mt19937 rng(7);
    for (int ch = 0; ch < 3; ++ch) {
        Decoded d;
        TChannelState& c = d.Ch(10 + ch);
        int chip = 0;  // the chip's period
        // Periods 0 and 1 (0 counts as 1 without the header's flag) are no note: period 0
        // in the record.
        const auto heard = [](int period) { return period <= 1 ? 0 : period; };
        const auto write = [&](std::uint8_t b, int after) {
            const int before = heard(chip);
            c.Retrigger = false;
            d.Write(b);
            chip = after;
            ASSERT_TRUE(!c.Retrigger || before == 0 || heard(after) == 0) << before << " -> " << after;
            ASSERT_EQ(c.KeyCode << 8 | c.KeyFraction, heard(chip));
        };
        for (int n = 0; n < 4 * 1024; ++n) {
            const int to = n < 1024 ? n : static_cast<int>(rng() % 1024);
            write(static_cast<std::uint8_t>(0x80 | ch << 5 | (to & 0x0F)), (chip & 0x3F0) | (to & 0x0F));
            write(static_cast<std::uint8_t>(to >> 4), to);
        }
    }
}

// The noise channel's record: period, pitch, amplitude, mode and pan.
TEST(Sn76489Decoder, TheNoiseChannel) {
    Decoded d;
    TChannelState& n = d.Ch(13);
    d.Write(0xE6);  // shift rate 2: period 0x40
    EXPECT_EQ(n.KeyFraction, 0x40);
    EXPECT_EQ(n.KeyCode, 0);
    EXPECT_EQ(NoteOfChannel(n), NoteOf(1248000000 / 64));  // 3993600 / (32 x 64) Hz
    d.Write(0xF3);  // attenuation 3: amplitude 12
    EXPECT_EQ(n.PsgVolume, 12);
    EXPECT_EQ(n.Level, 119);
    EXPECT_EQ(n.Algorithm, 1);  // noise only
    EXPECT_EQ(n.Program, 122);
    EXPECT_FALSE(n.KeyOff);
    d.Write(0xFF);
    EXPECT_TRUE(n.KeyOff);
    d.Stereo(0x80);
    EXPECT_EQ(n.Pan, 0);
}

// ---------------------------------------------------------------------------------
// Whole conversions.

constexpr std::uint32_t kClock = 3579544;  // an even clock: the AY-3-8910 of half of it plays the same tones

TEST(Sn76489Convert, AttenuationFifteenIsSilence) {
    VgmWriter vgm;
    vgm.Sn76489(kClock);
    vgm.Sn(0x80 | (254 & 0x0F)).Sn(254 >> 4).WaitNtsc();  // a period, still silent
    vgm.Sn(0x92).WaitNtsc();                              // attenuation 2: it sounds
    vgm.Sn(0x9F).WaitNtsc();                              // 15: off
    vgm.Sn(0x96).WaitNtsc();                              // 6: on again, softer
    vgm.Sn(0x9F).WaitFrames(2).End();
    const int note = NoteOf((std::int64_t{kClock} * 10000 + 32 * 254 / 2) / (32 * 254));
    ASSERT_EQ(note, 69);  // 440.4 Hz
    const Messages events = AfterSetup(ParseMidi(ConvertVgm(vgm.Bytes())));
    const Messages expected{{1, {0xCA, 80}},        {1, {0x9A, 69, 127}}, {3, {0x8A, 69, 127}},
                            {4, {0xBA, 11, 95}},    {4, {0x9A, 69, 127}}, {6, {0x8A, 69, 127}},
                            {35, kEndOfTrack}};
    EXPECT_EQ(events, expected);
}

TEST(Sn76489Convert, EveryTonePeriodLandsOnTheNoteOfItsTone) {
    VgmWriter vgm;
    vgm.Sn76489(kClock);
    std::vector<int> expected;
    for (int period = 1; period < 1024; ++period) {
        vgm.Sn(static_cast<std::uint8_t>(0x80 | (period & 0x0F))).Sn(static_cast<std::uint8_t>(period >> 4)).Sn(0x90).WaitNtsc();
        vgm.Sn(0x9F).WaitNtsc();
        if (period == 1) continue;  // 111.9 kHz, above hearing: no note
        // kClock / (32 x period) Hz in 1/10000 Hz, rounded.
        expected.push_back(NoteOf((std::int64_t{kClock} * 10000 + 16 * period) / (32 * period)));
    }
    std::vector<int> notes;
    for (const PlayedNote& n : PlayedNotes(ConvertVgm(vgm.End().Bytes()))) notes.push_back(n.note);
    EXPECT_EQ(notes, expected);
}

// Random tone periods and attenuations on the three tone channels, and the writes an
// AY-3-8910 at half the clock makes for the same sound: tone only where the attenuation is
// below 15, at amplitude 15 - attenuation. Both files give the same MIDI file.
TEST(Sn76489Convert, ToneChannelsPlayAsTheAysAtHalfTheClock) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        VgmWriter sn, ay;
        sn.Sn76489(kClock);
        ay.Ay8910(kClock / 2).Psg(7, 0x3F);
        std::array<int, 3> period{}, attenuation{15, 15, 15};
        for (int frame = 0; frame < 3000; ++frame) {
            for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
                const int ch = static_cast<int>(rng() % 3);
                const auto c = static_cast<std::size_t>(ch);
                if (rng() % 2 == 0) {
                    period[c] = 2 + static_cast<int>(rng() % 1022);  // period 1 is no note on the SN76489
                    sn.Sn(static_cast<std::uint8_t>(0x80 | ch << 5 | (period[c] & 0x0F)));
                    sn.Sn(static_cast<std::uint8_t>(period[c] >> 4));
                    ay.Psg(static_cast<std::uint8_t>(2 * ch), static_cast<std::uint8_t>(period[c] & 0xFF));
                    ay.Psg(static_cast<std::uint8_t>(2 * ch + 1), static_cast<std::uint8_t>(period[c] >> 8));
                } else {
                    attenuation[c] = rng() % 3 == 0 ? 15 : static_cast<int>(rng() % 16);
                    sn.Sn(static_cast<std::uint8_t>(0x90 | ch << 5 | attenuation[c]));
                    if (attenuation[c] != 15) ay.Psg(static_cast<std::uint8_t>(8 + ch), static_cast<std::uint8_t>(15 - attenuation[c]));
                    int mixer = 0x38;
                    for (std::size_t t = 0; t < 3; ++t) mixer |= attenuation[t] == 15 ? 1 << t : 0;
                    ay.Psg(7, static_cast<std::uint8_t>(mixer));
                }
            }
            sn.WaitNtsc();
            ay.WaitNtsc();
        }
        // As heard, where both chips send a channel's program by the last one sent (in
        // the default reading the AY-3-8910 keeps the register log's rule).
        const Settings asHeard{.AsHeard = true};
        const Bytes fromSn = ConvertVgm(sn.End().Bytes(), asHeard);
        ASSERT_GT(fromSn.size(), 10000u);
        EXPECT_EQ(fromSn, ConvertVgm(ay.End().Bytes(), asHeard));
    }
}

// The noise channel on MIDI channel 13 plays as the AY's channel C in noise only at the
// shift rate's period: the same events, on channel 13 for channel 12.
TEST(Sn76489Convert, NoisePlaysOnChannel13AsANoiseOnlyChannel) {
    VgmWriter sn, ay;
    sn.Sn76489(kClock);
    ay.Ay8910(kClock / 2).Psg(7, 0x3F).Psg(4, 0x40).Psg(5, 0);
    // Attenuations frame by frame: a hit that decays, a new hit on a rise of more than 2,
    // a rise of 2 that is no new hit, silence, a hit at another rate.
    const int attenuations[] = {0, 4, 8, 2, 6, 4, 15, 15, 1, 5};
    sn.Sn(0xE6);  // white noise, rate 2: period 0x40
    for (std::size_t i = 0; i < std::size(attenuations); ++i) {
        const int a = attenuations[i];
        if (i == 8) {
            sn.Sn(0xE4);  // rate 0: period 0x10
            ay.Psg(4, 0x10);
        }
        sn.Sn(static_cast<std::uint8_t>(0xF0 | a));
        if (a != 15) ay.Psg(10, static_cast<std::uint8_t>(15 - a));
        ay.Psg(7, a == 15 ? 0x3F : 0x1F);
        sn.WaitNtsc();
        ay.WaitNtsc();
    }
    sn.Sn(0xFF).WaitNtsc().End();
    ay.Psg(7, 0x3F).WaitNtsc().End();
    Messages fromAy = AfterSetup(ParseMidi(ConvertVgm(ay.Bytes())));
    for (Message& m : fromAy) {
        if (m.Data[0] < 0xF0) {
            ASSERT_EQ(m.Data[0] & 0x0F, 12) << m;
            m.Data[0] = static_cast<std::uint8_t>((m.Data[0] & 0xF0) | 13);
        }
    }
    const Messages fromSn = AfterSetup(ParseMidi(ConvertVgm(sn.Bytes())));
    EXPECT_EQ(fromSn, fromAy);
    // Program 122 (the PSG's noise program); hits in frames 0, 3 and 8.
    int hits = 0;
    for (const Message& m : fromSn) hits += m.Data[0] == 0x9D;
    EXPECT_EQ(hits, 3);
    ASSERT_FALSE(fromSn.empty());
    EXPECT_EQ(fromSn.front(), (Message{0, {0xCD, 122}}));
}

TEST(Sn76489Convert, GameGearStereoSetsPan) {
    const auto song = [] {
        VgmWriter v;
        v.Sn76489(kClock).GgStereo(0x10 | 0x02 | 0x44 | 0x00);  // A left, B right, C both, noise off both sides
        v.Sn(0x80 | 0x0E).Sn(0x0F).Sn(0x90).Sn(0xA0 | 0x0E).Sn(0x0F).Sn(0xB0).Sn(0xC0 | 0x0E).Sn(0x0F).Sn(0xD0);
        v.Sn(0xE4).Sn(0xF0).WaitNtsc();
        v.GgStereo(0xFF).WaitNtsc();
        return v.End().Bytes();
    };
    std::vector<Message> pans;
    for (const Message& m : AfterSetup(ParseMidi(ConvertVgm(song())))) {
        if ((m.Data[0] & 0xF0) == 0xB0 && m.Data[1] == 10) pans.push_back(m);
    }
    EXPECT_EQ(pans, (Messages{{0, {0xBA, 10, 0}}, {0, {0xBB, 10, 127}}, {1, {0xBA, 10, 64}}, {1, {0xBB, 10, 64}}}));
    for (const Message& m : AfterSetup(ParseMidi(ConvertVgm(song(), {.PanOutput = false})))) {
        EXPECT_FALSE((m.Data[0] & 0xF0) == 0xB0 && m.Data[1] == 10) << m;
    }
}

// Tone 2 at period 0, and the noise clocked by it (shift rate 3): with bit 0 of the
// header's SN76489 flags (0x2B, version 1.51 on) the period counts as 0x400, a low tone
// and a low noise; without it (or in an older file) as 1: no tone, but the noise sounds
// at the top of its range.
TEST(Sn76489Convert, PeriodZeroByTheHeaderFlag) {
    struct Case {
        const char* name;
        std::uint32_t version;
        std::uint8_t flags;
        std::vector<int> notes;  // tone 2's, then the noise's
    };
    // kClock / (32 x 0x400) Hz is 109.2 Hz, note 45; kClock / 32 Hz is far above note 127.
    const Case cases[] = {
        {"flag set", 0x171, 0x01, {45, 45}},
        {"flag clear", 0x171, 0x00, {127}},
        {"flag set but version 1.50", 0x150, 0x01, {127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VgmWriter vgm(c.version);
        vgm.Sn76489(kClock).Field8(0x2B, c.flags);
        vgm.Sn(0xC0).Sn(0x00).Sn(0xD0).WaitNtsc();  // tone 2: period 0, attenuation 0
        vgm.Sn(0xDF).Sn(0xE7).Sn(0xF0).WaitNtsc();  // tone 2 off; white noise at tone 2's rate
        vgm.Sn(0xFF).WaitNtsc().End();
        std::vector<int> notes;
        for (const PlayedNote& n : PlayedNotes(ConvertVgm(vgm.Bytes()))) notes.push_back(n.note);
        EXPECT_EQ(notes, c.notes);
    }
}

// A converter that converted an SN76489 plays no noise channel for the next log.
TEST(Sn76489Convert, TheFourthChannelIsTheSN76489sOnly) {
    RglWriter log;
    log.Psg(0x13, 0x01).Psg(0x10, 0x40).Psg(0x12, 15).Psg(7, 0x3E).Psg(0, 200).Psg(8, 15).Wait(2);
    const Bytes fresh = ConvertLog(log.Bytes());
    ScratchDir dir;
    TrglFormat format;
    ApplySettings(format, {}, dir);
    WriteBytes(dir.File("sn.vgm"), VgmWriter().Sn76489(kClock).Sn(0xE4).Sn(0xF0).WaitNtsc().End().Bytes());
    WriteBytes(dir.File("song.rgl"), log.Bytes());
    ASSERT_TRUE(format.Convert(dir.File("sn.vgm")));
    ASSERT_TRUE(format.Convert(dir.File("song.rgl")));
    EXPECT_EQ(ReadFile(dir.File("song.mid")), fresh);
    for (const Message& m : AfterSetup(ParseMidi(fresh))) EXPECT_FALSE(m.Data[0] < 0xF0 && (m.Data[0] & 0x0F) == 13) << m;
}

}  // namespace
}  // namespace regmidi::test
