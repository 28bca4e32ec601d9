// The OPN family decoder (YM2612, YM2608, YM2203, and the FM and SSG of the YM2610): FM
// channels with the YM2151's four operators, connections and envelope fields in other
// registers, pitched by F-number and block; and the SSG of the YM2203, the YM2608 and the
// YM2610, an AY-3-8910.
#pragma once

#include <array>
#include <cstdint>

#include "engine/chips/Ay8910.h"
#include "engine/chips/Chip.h"
#include "engine/chips/FmChannel.h"

namespace regmidi {

// Ym2610: the FM and SSG parts of the YM2610 and YM2610B, whose dividers are fixed at the
// YM2608's defaults (the ADPCM parts are TYm2610Decoder's).
enum class TOpnChip : std::uint8_t { Ym2612, Ym2608, Ym2203, Ym2610 };

class TOpnDecoder final : public TChipDecoderOf<TOpnDecoder> {
public:
    // The pitch base of the key codes the notes are taken through (1/10000 Hz, key code 0
    // at multiple 1): a 4 MHz YM2151's.
    static constexpr std::int64_t kPitchBase = kRglFmPitchBase;

    // The slots: FmChannels(chip) FM channels, then (YM2608, YM2203, YM2610) the SSG's A..C.
    static int FmChannels(TOpnChip chip) { return chip == TOpnChip::Ym2203 ? 3 : 6; }
    static int SsgChannels(TOpnChip chip) { return chip == TOpnChip::Ym2612 ? 0 : 3; }
    // The SSG's clock constant at the default prescaler: twice its AY-3-8910 clock, which
    // is clock / 2 on the YM2203 and clock / 4 on the YM2608 and the YM2610 (Hz).
    static std::int32_t SsgPsgClock(TOpnChip chip, std::uint32_t clock);

    // setup.UnitMultiple: the pitch is taken at multiple 1 (extra mode). setup.AsHeard: the
    // pitch is the chip's own, from F-number, block, clock and prescaler.
    TOpnDecoder(TOpnChip chip, TChannelRecords records, const TChipSetup& setup);

    // A write of data to register reg of port 0 or 1 (the YM2203 has port 0 only; the
    // YM2610's ADPCM registers do not come here). The chip has no other port.
    void Write(std::uint8_t port, std::uint8_t reg, std::uint8_t data) override {
        if ((fm_ || ssg_) && port <= 1) Decode(port, reg, data);
    }
    // The YM2612's DAC samples from the data bank: a seek followed by a read into the
    // DAC, or a stream start into register 0x2A, while the DAC is on, is a drum hit.
    void Sample(const TSampleEvent& event) override;
    void LeftOut(std::vector<TLeftOut>& out) const override;
    std::uint64_t DroppedWrites(int slot) const override;

    // The YM2151 key code whose note, at kPitchBase, key fraction 0 and multiple 1, is the
    // given MIDI note; notes beyond the key codes' range take the nearest end.
    static std::uint8_t KeyCodeOfNote(int note);

private:
    // The MIDI note nearest the tone of F-number fnum at block (0 for no tone at all).
    int NoteOf(std::uint16_t fnum, std::uint8_t block) const;
    void Decode(int port, std::uint8_t reg, std::uint8_t data);
    void Control(std::uint8_t reg, std::uint8_t data);  // port 0, 0x20-0x2F
    void Ssg(std::uint8_t reg, std::uint8_t data);      // port 0, 0x00-0x0F
    void Rhythm(std::uint8_t reg, std::uint8_t data);   // YM2608 port 0, 0x10-0x1D
    void AdpcmB(std::uint8_t reg, std::uint8_t data);   // YM2608 port 1, 0x00-0x10
    // A hit of the sample at offset of bank (bytes long) on the percussion channel.
    void SampleHit(std::uint8_t bank, std::uint64_t offset, std::uint64_t bytes);
    void SsgPeriod(int ch, bool fineDue, bool coarseDue);
    void Prescale(int prescale);
    void Dac(bool on);
    // One operator register of FM channel ch (0-5) into its record.
    void Operator(int port, std::uint8_t reg, int ch);
    void OutputsFeedbackConnection(int port, int ch);
    void KeyCode(int ch);
    void KeyOnOff(int ch);
    // Every register of the channel again (channel 5 after the DAC).
    void Resend(int ch);
    // The channel does not sound: channel 5 while the DAC plays.
    bool Muted(int ch) const { return dac_ && ch == 5; }
    int Channels() const { return FmChannels(chip_); }
    // The FM clock divider: 24 x prescale (12 x prescale on the YM2203).
    int Divider() const { return (chip_ == TOpnChip::Ym2203 ? 12 : 24) * prescale_; }
    TChannelState& Channel(int ch) {
        const int midi = midi_[static_cast<std::size_t>(ch)];
        if (midi >= 0) return records_.Written(midi);
        if (midi == kNoFreeChannel) ++dropped_[static_cast<std::size_t>(ch)];
        return unplayed_;
    }

    TOpnChip chip_;
    std::uint32_t clock_;
    bool unitMultiple_;
    bool asHeard_;  // pitch as the chip sounds it (engine/HeardPitch.h)
    TOpnPitch heardPitch_;  // as heard: the pitch at the clock and the divider in force
    TChannelRecords records_;
    std::array<std::int8_t, 6> midi_{-1, -1, -1, -1, -1, -1};  // of the FM channels
    TChannelState unplayed_;
    std::array<std::uint64_t, 6> dropped_{};     // writes to FM channels with no free MIDI channel
    TFmPitch pitch_;
    TDrumHits* drums_;                            // null: drums not played
    TAy8910Decoder ssgPart_;  // the SSG's registers 6 up, and its periods as scaled
    bool fm_ = false, ssg_ = false;  // the FM channels, the SSG channels play
    std::array<std::array<std::uint8_t, 256>, 2> regs_{};  // data last written, by port and register
    std::uint8_t latch_ = 0;                      // block and F-number high bits, for the next low byte
    std::array<std::uint16_t, 6> fnum_{};         // 11-bit F-numbers
    std::array<std::uint8_t, 6> block_{};
    std::array<bool, 6> pitched_{};               // an F-number was written
    std::array<std::uint8_t, 6> keySlots_{};      // slots keyed on: bit 0 slot 1 .. bit 3 slot 4
    int prescale_ = 6;                            // 6, 3 or 2
    bool dac_ = false;
    bool dacOn_ = false;                          // 0x2B bit 7, whether the FM channels play or not
    bool seekPending_ = false;                    // a bank seek whose sample has not started yet
    std::uint64_t seekOffset_ = 0, seekBytes_ = 0;
    std::uint64_t specialModeWrites_ = 0;         // 0x27 writes that set channel 3's special mode
    std::uint64_t adpcmBWrites_ = 0;              // writes to the ADPCM-B registers
    bool adpcmBStarted_ = false;
    std::array<std::uint16_t, 3> ssgGiven_{};     // tone periods the SSG channels were last given
};

}  // namespace regmidi
