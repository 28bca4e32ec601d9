// FM voices captured into the bank and the bank file.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/ClockEvent.h"
#include "platform/Platform.h"
#include "voicebank/vm3unit.h"
#include "TestSupport.h"

namespace regmidi {
namespace {

using test::Bytes;
using test::Message;
using test::Settings;

// Takes FM voices from single register fields to the saved bank. The setters pack fields into a
// 55-byte TVoiceRecord, a capture fills such a record from a channel's state, TVm3 collects the
// records, and ExtraMode conversions show the program numbers and bank file that result. Blank
// spells out a fresh record, which the tests patch by offset: number at 5, name at 8 to 23,
// algorithm at 26, then four operator blocks of 7 bytes from 27. Setters OR their bits in, so a
// record must go through InitVoice before it is filled again.
Bytes Blank() {
    Bytes b{0x00, 0x00, 0x34, 0x7C, 0x01, 0x00, 0x00, 0x00};
    b.insert(b.end(), 16, 0x20);
    b.insert(b.end(), {0x00, 0x79});
    b.insert(b.end(), 29, 0x00);
    return b;
}

Bytes AsBytes(const TVoiceRecord& r) { return Bytes(r.begin(), r.end()); }

TEST(VoiceRecord, InitVoiceBytes) {
    TVoiceRecord r;
    // Garbage first, so that a byte InitVoice failed to write would show up as 0xEE.
    r.fill(0xEE);
    TVm3::InitVoice(r);
    EXPECT_EQ(AsBytes(r), Blank());
}

TEST(VoiceRecord, SettersMaskShiftAndOr) {
    struct Case {
        const char* name;
        void (*set)(TVoiceRecord&, int, std::uint8_t);
        std::size_t byte;  // within block 1
        std::uint8_t stored;  // for value 0xFF
    };
    const Case cases[] = {
        {"D2R", TVm3::SetD2R, 0, 0xF0},  {"RR", TVm3::SetRR, 1, 0xF0},   {"D1R", TVm3::SetD1R, 1, 0x0F},
        {"AR", TVm3::SetAR, 2, 0xF0},    {"D1L", TVm3::SetD1L, 2, 0x0F}, {"TL", TVm3::SetTL, 3, 0xFC},
        {"KS", TVm3::SetKS, 3, 0x03},    {"AMSEN", TVm3::SetAMSEN, 4, 0x10}, {"MUL", TVm3::SetMUL, 5, 0xF0},
        {"DT1", TVm3::SetDT1, 5, 0x07},  {"FB", TVm3::SetFeedback, 6, 0x07},
    };
    for (const auto& c : cases) {
        TVoiceRecord r;
        TVm3::InitVoice(r);
        c.set(r, 1, 0xFF);
        Bytes expected = Blank();
        // Block 1 starts at 27 + 7 = 34. Comparing the whole record also catches bits that spill
        // into a neighbouring field: TL 0xFF keeps six bits and becomes 0xFC, leaving the two KS
        // bits below it clear.
        expected[34 + c.byte] = c.stored;
        EXPECT_EQ(AsBytes(r), expected) << c.name;
    }
    TVoiceRecord r;
    TVm3::InitVoice(r);
    TVm3::SetTL(r, 0, 0x21);
    TVm3::SetTL(r, 0, 0x12);  // no clearing: the second value ORs in
    // Byte 3 of block 0 is 27 + 3 = 30, and 0x21 | 0x12 = 0x33.
    EXPECT_EQ(r[30], 0x33 << 2);
    TVm3::SetAlgorithm(r, 0xFD);
    EXPECT_EQ(r[26], 0x05);
}

TEST(VoiceBank, FindIgnoresStoredNumberAndName) {
    TVm3 bank;
    TVoiceRecord a, b;
    TVm3::InitVoice(a);
    TVm3::SetMUL(a, 2, 3);
    TVm3::InitVoice(b);
    TVm3::SetMUL(b, 2, 4);
    EXPECT_EQ(bank.FindVoice(a), -1);
    bank.AddVoice(b, 200, "first");  // number keeps its low seven bits
    bank.AddVoice(a, 9, "A much longer name than sixteen");
    // AddVoice writes the number and the name into the caller's record too, not just into the
    // bank's copy.
    EXPECT_EQ(a[5], 9);
    EXPECT_EQ(std::string(a.begin() + 8, a.begin() + 24), "A much longer na");
    EXPECT_EQ(bank.Record(0)[5], 200 & 0x7F);
    // Names fill exactly 16 bytes: longer ones are cut, shorter ones padded with spaces.
    EXPECT_EQ(std::string(bank.Record(0).begin() + 8, bank.Record(0).begin() + 24), "first           ");
    TVoiceRecord probe;
    TVm3::InitVoice(probe);
    TVm3::SetMUL(probe, 2, 3);
    // The probe still has number 0 and a blank name, yet it matches the record stored with number
    // 9. The result is the position in the bank, 1, not that number.
    EXPECT_EQ(bank.FindVoice(probe), 1);
    TVm3::SetMUL(probe, 2, 4);  // now 3 | 4 = 7: in neither
    EXPECT_EQ(bank.FindVoice(probe), -1);
}

TEST(VoiceBank, FileOfThreeVoicesAndTheEndMarker) {
    test::ScratchDir dir;
    TVm3 bank;
    TVoiceRecord r;
    for (int i = 0; i < 3; ++i) {
        // A fresh start for each voice; without it the multiples would OR together, and the third
        // would hold 1 | 2 | 3.
        TVm3::InitVoice(r);
        TVm3::SetMUL(r, 0, static_cast<std::uint8_t>(i + 1));
        bank.AddVoice(r, static_cast<std::uint8_t>(i), "Regmidi");
    }
    TVm3::InitVoice(r);
    bank.AddVoice(r, 3, "Regmidi-End");
    bank.SaveToFile(dir.File("b.vm3"));
    const Bytes file = test::ReadFile(dir.File("b.vm3"));
    // An 8-byte header and four records of 55: 8 + 220. The header's last four bytes hold that 220
    // (0xDC), high byte first.
    ASSERT_EQ(file.size(), 228u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{'F', 'M', 'M', '3', 0x00, 0x00, 0x00, 0xDC}));
    Bytes end{0x00, 0x03, 0x34, 0x7C, 0x01, 0x03, 0x00, 0x00};
    for (char ch : std::string("Regmidi-End     ")) end.push_back(static_cast<std::uint8_t>(ch));
    end.insert(end.end(), {0x00, 0x79});
    end.insert(end.end(), 29, 0x00);
    EXPECT_EQ(Bytes(file.begin() + 8 + 3 * 55, file.end()), end);
    for (int i = 0; i < 3; ++i) {
        const auto at = static_cast<std::size_t>(8 + 55 * i);
        EXPECT_EQ(file[at + 1], i);
        EXPECT_EQ(std::string(file.begin() + static_cast<long>(at) + 8, file.begin() + static_cast<long>(at) + 24),
                  "Regmidi         ");
        // MUL sits in the high half of byte 5 of block 0, at 27 + 5 = 32 within the record.
        EXPECT_EQ(file[at + 32], (i + 1) << 4);
    }
}

TEST(VoiceBank, EmptyBankWritesNothing) {
    test::ScratchDir dir;
    TVm3 bank;
    EXPECT_NO_THROW(bank.SaveToFile(dir.File("none/b.vm3")));
    // The missing folder would have to be created, or cause an error, if the save got as far as
    // opening a file.
    EXPECT_FALSE(test::Exists(dir.File("none")));
}

// Sets channel states directly and captures them, with no register writes or conversion in
// between.
class Capture : public ::testing::Test {
protected:
    TClockEvent clock;
    TChannelState& Ch(int c) { return clock.Cur[static_cast<std::size_t>(c)]; }
    // Each capture lands in the one Scratch record, so the bytes are copied out for a test to
    // compare several captures.
    Bytes Voice(int c) {
        clock.Voices.Capture(clock.Cur[static_cast<std::size_t>(c)]);
        return AsBytes(clock.Voices.Scratch);
    }
    // Gives each operator different values, so that swapped operators show. DT1 runs from 8 to 11,
    // beyond its three bits, to exercise the mask.
    void Fill(int c, std::uint8_t con) {
        Ch(c).Algorithm = con;
        Ch(c).Feedback = 5;
        for (std::size_t k = 0; k < 4; ++k) {
            auto& o = Ch(c).Ops[k];
            o.AR = static_cast<std::uint8_t>(31 - k);
            o.D1R = static_cast<std::uint8_t>(20 + k);
            o.D2R = static_cast<std::uint8_t>(9 + k);
            o.RR = static_cast<std::uint8_t>(15 - k);
            o.D1L = static_cast<std::uint8_t>(k + 1);
            o.TL = static_cast<std::uint8_t>(10 * k + 5);
            o.KS = static_cast<std::uint8_t>(k);
            o.MUL = static_cast<std::uint8_t>(k + 2);
            o.DT1 = static_cast<std::uint8_t>(8 + k);
            o.AMSEN = static_cast<std::uint8_t>(k & 1);
        }
    }
};

TEST_F(Capture, FieldsOfEachBlock) {
    Fill(0, 7);
    const Bytes v = Voice(0);
    Bytes expected = Blank();
    expected[26] = 2;  // CON 7
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t b = 27 + 7 * k;
        // The record has four bits for rates that have five here, so AR, D1R and D2R lose their
        // lowest bit (D2R 9 becomes 4), while RR is stored whole. For k = 3, byte 1 is 12 << 4 |
        // 23 >> 1 = 0xCB.
        expected[b + 0] = static_cast<std::uint8_t>(((9 + k) >> 1) << 4);
        expected[b + 1] = static_cast<std::uint8_t>((15 - k) << 4 | (20 + k) >> 1);
        expected[b + 2] = static_cast<std::uint8_t>(((31 - k) >> 1) << 4 | (k + 1));
        // The last operator's level, 35 here, is stored as 0. KS loses its low bit: for k = 2 the
        // byte is 25 << 2 | 1 = 0x65.
        expected[b + 3] = static_cast<std::uint8_t>((k == 3 ? 0 : (10 * k + 5)) << 2 | k >> 1);
        expected[b + 4] = static_cast<std::uint8_t>((k & 1) << 4);
        expected[b + 5] = static_cast<std::uint8_t>((k + 2) << 4 | ((8 + k) & 7));
    }
    expected[33] = 5;  // feedback, block 0 only
    EXPECT_EQ(v, expected);
}

TEST_F(Capture, AlgorithmCodes) {
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0, 4}, {1, 4}, {2, 3}, {3, 4},
                                                           {4, 5}, {5, 5}, {6, 5}, {7, 2}};
    for (const auto& [con, code] : cases) {
        // Captures follow one another through the same Scratch, so the code 3 after a 4 also shows
        // that nothing is left over: 4 | 3 would give 7.
        Ch(1).Algorithm = con;
        EXPECT_EQ(Voice(1)[26], code) << int(con);
    }
}

TEST_F(Capture, FeedbackOnlyInBlockZero) {
    Ch(2).Feedback = 7;
    const Bytes v = Voice(2);
    EXPECT_EQ(v[33], 7);
    // Byte 6 of blocks 1, 2 and 3.
    for (std::size_t at : {40, 47, 54}) EXPECT_EQ(v[at], 0) << at;
}

TEST_F(Capture, TotalLevelsThatCannotBeStoredMakeNoDifference) {
    Fill(0, 4);
    Fill(1, 4);
    const Bytes base = Voice(0);
    for (std::size_t k = 0; k < 3; ++k) {
        Ch(0).Ops[k].TL = 63;
        // 64, 84 and 104 must all be stored as 63; masking to six bits would turn 64 into 0, the
        // loudest level.
        Ch(1).Ops[k].TL = static_cast<std::uint8_t>(64 + 20 * k);
    }
    // Channel 0 keeps 35 here; the captures still match because this operator's level is not
    // stored.
    Ch(1).Ops[3].TL = 127;
    EXPECT_EQ(Voice(0), Voice(1));
    EXPECT_NE(Voice(0), base);
}

TEST_F(Capture, ConnectionFiveOrsTheFirstModulatorIntoBlockTwo) {
    Ch(0).Algorithm = 5;
    Ch(0).Ops[0].MUL = 1;
    Ch(0).Ops[2].MUL = 2;
    Ch(0).Ops[0].TL = 127;  // halved, not clamped: 63
    Ch(0).Ops[2].TL = 0;
    const Bytes v = Voice(0);
    // Block 2 starts at 27 + 14 = 41, and its multiple is 1 | 2 = 3. Its level of 63 can only come
    // from the first operator, since its own is 0.
    EXPECT_EQ(v[41 + 5] >> 4, 3);
    EXPECT_EQ(v[41 + 3] >> 2, 63);
    EXPECT_EQ(v[27 + 5] >> 4, 1);
    EXPECT_EQ(v[27 + 3] >> 2, 63);
    // Connections 5 and 6 share the algorithm code 5, but under 6 block 2 holds its own multiple
    // alone.
    Ch(0).Algorithm = 6;
    EXPECT_EQ(Voice(0)[41 + 5] >> 4, 2);
}

// Channel ch sounds a voice whose first modulator's attack rate and detune encode v
// (0..127 distinct voices), then releases it.
RglWriter& PlayVoice(RglWriter& log, int ch, int v) {
    log.FmVoice(ch, 7, 0);
    log.FmOp(0x40, ch, 0, static_cast<std::uint8_t>((v / 16) << 4 | 1));  // DT1, MUL 1
    // Doubled because the capture drops AR's lowest bit: 0, 2, ... 30 are stored as 0 to 15, so no
    // two values of v give the same record.
    log.FmOp(0x80, ch, 0, static_cast<std::uint8_t>((v % 16) * 2));      // AR
    return log.FmKeyCode(ch, 0x4A).FmKeyOn(ch).Wait(1).FmKeyOff(ch).Wait(1);
}

TEST(ExtraMode, VoicesAreNumberedInTheOrderTheyFirstSound) {
    RglWriter log;
    PlayVoice(log, 0, 5);
    PlayVoice(log, 3, 5);  // the same voice on another channel: found, program 0
    PlayVoice(log, 0, 6);
    PlayVoice(log, 0, 5);
    Bytes bank;
    Settings s;
    s.ExtraMode = true;
    const auto events = test::AfterSetup(test::ParseMidi(test::ConvertLog(log.Bytes(), s, &bank)));
    std::vector<Message> programs;
    for (const auto& e : events) {
        if ((e.Data[0] & 0xF0) == 0xC0) programs.push_back(e);
    }
    // One PlayVoice lasts two frames, which is 3 ticks here.
    EXPECT_EQ(programs, (std::vector<Message>{{0, {0xC0, 0}}, {3, {0xC3, 0}}, {6, {0xC0, 1}}, {9, {0xC0, 0}}}));
    // Two distinct voices and the end marker, whose number is the count of voices before it.
    ASSERT_EQ(bank.size(), 8u + 3 * 55);
    EXPECT_EQ(bank[8 + 55 + 5], 1);
    EXPECT_EQ(bank[8 + 110 + 5], 2);
    EXPECT_EQ(std::string(bank.begin() + 8 + 110 + 8, bank.begin() + 8 + 110 + 24), "Regmidi-End     ");
}

TEST(ExtraMode, NoProgramChangeWhenTheVoiceStaysTheSame) {
    RglWriter log;
    PlayVoice(log, 0, 5);
    PlayVoice(log, 0, 5);  // voice written again: found, program 0 as before
    Settings s;
    s.ExtraMode = true;
    int programChanges = 0;
    for (const auto& e : test::ConvertEvents(log, s)) programChanges += (e.Data[0] & 0xF0) == 0xC0;
    EXPECT_EQ(programChanges, 1);
}

TEST(ExtraMode, NoVoiceGivesABankOfTheEndMarkerAlone) {
    Bytes bank;
    Settings s;
    s.ExtraMode = true;
    test::ConvertLog(RglWriter().Wait(3).Bytes(), s, &bank);
    Bytes expected{'F', 'M', 'M', '3', 0, 0, 0, 55};
    Bytes end = Blank();
    end[5] = 0;
    const std::string name = "Regmidi-End";
    // Eleven characters over Blank's sixteen spaces, which leaves the padding in place.
    std::copy(name.begin(), name.end(), end.begin() + 8);
    expected.insert(expected.end(), end.begin(), end.end());
    EXPECT_EQ(bank, expected);
}

TEST(ExtraMode, TheBankHoldsAtMost126CapturedVoices) {
    RglWriter log;
    for (int v = 0; v < 128; ++v) PlayVoice(log, 0, v);
    PlayVoice(log, 1, 127);  // a new voice on a channel without a program gets 0
    PlayVoice(log, 2, 3);    // voices in the bank are still found
    Bytes bank;
    Settings s;
    s.ExtraMode = true;
    const auto events = test::AfterSetup(test::ParseMidi(test::ConvertLog(log.Bytes(), s, &bank)));
    std::vector<int> ch0, others;
    for (const auto& e : events) {
        if (e.Data[0] == 0xC0) ch0.push_back(e.Data[1]);
        // Status and program packed into one number: 0xC203 is program 3 on channel 2.
        if (e.Data[0] == 0xC1 || e.Data[0] == 0xC2) others.push_back(e.Data[0] << 8 | e.Data[1]);
    }
    // A voice that no longer fits sends no program change on a channel that already has a program.
    ASSERT_EQ(ch0.size(), 126u) << "voices 126 and 127 keep program 125";
    for (int i = 0; i < 126; ++i) EXPECT_EQ(ch0[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(others, (std::vector<int>{0xC100, 0xC203}));
    // 126 voices and the end marker.
    ASSERT_EQ(bank.size(), 8u + 127 * 55);
    EXPECT_EQ(bank[8 + 126 * 55 + 1], 126);  // position
    EXPECT_EQ(bank[8 + 126 * 55 + 5], 126);  // the end marker's number
}

TEST(ExtraMode, ABankThatCannotBeWrittenIsAnError) {
    test::ScratchDir dir;
    // No voice sounds in this log, but the end marker alone still makes a bank to be written.
    test::WriteBytes(dir.File("a.rgl"), RglWriter().Wait(1).Bytes());
    std::filesystem::create_directory(dir.File("a.vm3"));
    TrglFormat format;
    format.Settings.MarkerFolder = dir.Folder();
    format.Settings.ForceExtraMode = true;
    const test::ScopedLanguage english(TLanguage::English);
    EXPECT_EQ(test::ConversionError(format, dir.File("a.rgl")),
              "cannot write the file " + dir.File("a.vm3") + ": a folder of that name is in the way");
    // The folder is empty, so a plain remove before writing would have deleted it.
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("a.vm3")));
}

}  // namespace
}  // namespace regmidi
