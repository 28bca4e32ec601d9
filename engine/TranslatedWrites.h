// Where the chip translators send their writes: the YM2151 and AY-3-8910 writes that the
// register decoders read. A translator keeps the register state of its own chip and turns
// each write to it into these; the VGM reader hands them on to its register sink.
#pragma once

#include <cstdint>

#include "engine/RegisterSink.h"

namespace regmidi {

class TRegisterWrites {
public:
    virtual void FmWrite(std::uint8_t reg, std::uint8_t data) = 0;   // YM2151 register reg <- data
    virtual void PsgWrite(std::uint8_t reg, std::uint8_t data) = 0;  // AY-3-8910 register reg <- data

protected:
    ~TRegisterWrites() = default;
};

// The PSG decoder's registers past the AY-3-8910's, which it reads only for an SN76489
// (TrglFormat::FourthPsgChannel): channel D, the noise channel, and the outputs of all four.
inline constexpr std::uint8_t kPsgFineD = 0x10;       // xxxxxxxx fine tone period of D
inline constexpr std::uint8_t kPsgCoarseD = 0x11;     // ----xxxx coarse tone period of D
inline constexpr std::uint8_t kPsgAmplitudeD = 0x12;  // ----xxxx amplitude of D
inline constexpr std::uint8_t kPsgMixerD = 0x13;      // ------xx noise disable, tone disable of D
inline constexpr std::uint8_t kPsgOutputs = 0x14;     // xxxx---- left of D, C, B, A; ----xxxx right of D, C, B, A

// The writes passed to a register sink.
template <RegisterSink Sink>
class TSinkWrites final : public TRegisterWrites {
public:
    explicit TSinkWrites(Sink& sink) : sink_(sink) {}
    void FmWrite(std::uint8_t reg, std::uint8_t data) override { sink_.FmWrite(reg, data); }
    void PsgWrite(std::uint8_t reg, std::uint8_t data) override { sink_.PsgWrite(reg, data); }

private:
    Sink& sink_;
};

// A 12-bit tone period as the PSG's fine (register fineReg) and coarse (fineReg + 1)
// registers, where `written` holds the period they were last given: the register the
// chip's own write stands for (fineDue, coarseDue) goes out whatever it holds, the other
// one when its byte changes. When both go out, the one whose new byte is not 0 goes first,
// so that no period 0 (no pitch, a restart of the note) comes between two others.
inline void WritePsgPeriod(TRegisterWrites& out, std::uint8_t fineReg, std::uint16_t& written, std::uint16_t period,
                           bool fineDue, bool coarseDue) {
    const auto fine = static_cast<std::uint8_t>(period & 0xFF), coarse = static_cast<std::uint8_t>(period >> 8 & 0x0F);
    fineDue = fineDue || fine != (written & 0xFF);
    coarseDue = coarseDue || coarse != (written >> 8 & 0x0F);
    written = static_cast<std::uint16_t>(coarse << 8 | fine);
    const auto coarseReg = static_cast<std::uint8_t>(fineReg + 1);
    if (fineDue && coarseDue && fine == 0) {
        out.PsgWrite(coarseReg, coarse);
        out.PsgWrite(fineReg, fine);
        return;
    }
    if (fineDue) out.PsgWrite(fineReg, fine);
    if (coarseDue) out.PsgWrite(coarseReg, coarse);
}

}  // namespace regmidi
