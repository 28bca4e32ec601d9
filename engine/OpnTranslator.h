// The OPN family (YM2612, YM2608, YM2203) as writes to the YM2151 and PSG decoders. The
// FM channels are the YM2151's: the same four operators, connections and envelope fields,
// in other registers and with another pitch encoding; the SSG of the YM2203 and the
// YM2608 is an AY-3-8910. See OpnTranslator.cpp for the registers.
#pragma once

#include <array>
#include <cstdint>

#include "engine/TranslatedWrites.h"

namespace regmidi {

enum class TOpnChip : std::uint8_t { Ym2612, Ym2608, Ym2203 };

// The key codes written are those of a 4 MHz YM2151: the FM decoder's pitch base for an
// OPN chip (1/10000 Hz, key code 0).
inline constexpr std::int64_t kOpnPitchBase = 194454;

class TOpnTranslator {
public:
    // clock: the chip's (Hz). fm: its FM channels play (as FM channels 0-5, 0-2 on the
    // YM2203); ssg: its SSG plays (as PSG channels A-C; the YM2612 has none), where out's
    // PSG clock constant is the one of SsgPsgClock at the default prescaler.
    TOpnTranslator(TOpnChip chip, std::uint32_t clock, bool fm, bool ssg, TRegisterWrites& out);

    // A write of data to register reg of port 0 or 1 (the YM2203 has port 0 only).
    void Write(int port, std::uint8_t reg, std::uint8_t data) {
        if (fm_ || ssg_) Decode(port, reg, data);
    }

    // The PSG clock constant of the SSG at the default prescaler: twice its AY-3-8910
    // clock, which is clock / 2 on the YM2203 and clock / 4 on the YM2608.
    static std::int32_t SsgPsgClock(TOpnChip chip, std::uint32_t clock);

    // The YM2151 key code whose note, through the FM decoder at kOpnPitchBase, key
    // fraction 0 and multiple 1, is the given MIDI note; notes beyond the key codes'
    // range take the nearest end.
    static std::uint8_t KeyCodeOfNote(int note);

private:
    // The MIDI note nearest the tone of F-number fnum at block (0 for no tone at all).
    int NoteOf(std::uint16_t fnum, std::uint8_t block) const;
    void Decode(int port, std::uint8_t reg, std::uint8_t data);
    void Control(std::uint8_t reg, std::uint8_t data);  // port 0, 0x20-0x2F
    void Ssg(std::uint8_t reg, std::uint8_t data);      // port 0, 0x00-0x0F
    void SsgPeriod(int ch, bool fineDue, bool coarseDue);
    void Prescale(int prescale);
    void Dac(bool on);
    // The YM2151 writes of one OPN register of FM channel ch (0-5).
    void Operator(int port, std::uint8_t reg, int ch);
    void OutputsFeedbackConnection(int port, int ch);
    void KeyCode(int ch);
    void KeyOnOff(int ch);
    // Every register of the channel again (channel 5 after the DAC).
    void Resend(int ch);
    // The channel does not sound: channel 5 while the DAC plays.
    bool Muted(int ch) const { return dac_ && ch == 5; }
    int Channels() const { return chip_ == TOpnChip::Ym2203 ? 3 : 6; }

    TOpnChip chip_;
    std::uint32_t clock_;
    bool fm_, ssg_;
    TRegisterWrites& out_;
    std::array<std::array<std::uint8_t, 256>, 2> regs_{};  // data last written, by port and register
    std::uint8_t latch_ = 0;                      // block and F-number high bits, for the next low byte
    std::array<std::uint16_t, 6> fnum_{};         // 11-bit F-numbers
    std::array<std::uint8_t, 6> block_{};
    std::array<bool, 6> pitched_{};               // an F-number was written
    std::array<std::uint8_t, 6> keySlots_{};      // slots keyed on: bit 0 slot 1 .. bit 3 slot 4
    int prescale_ = 6;                            // 6, 3 or 2
    bool dac_ = false;
    std::array<std::uint16_t, 3> ssgWritten_{};   // tone periods the PSG decoder was last given
};

}  // namespace regmidi
