// The register log's two decoders, the YM2151 on MIDI channels 0..7 and the AY-3-8910 on
// 10..12, alone on a frame clock of their own: each write decoded at once, as a frame
// ending after it would, with the working values of its pitch.
#pragma once

#include <array>
#include <cstdint>

#include "engine/ClockEvent.h"
#include "engine/Fields.h"
#include "engine/Settings.h"
#include "engine/chips/Ay8910.h"
#include "engine/chips/Ym2151.h"

namespace regmidi::test {

class RglChips {
public:
    RglChips() { Reset(); }

    // The clock started again, extra mode as it was.
    void Reset() {
        Clock.Start(settings_, extraMode_);
        static constexpr std::array<std::int8_t, 8> kFm{0, 1, 2, 3, 4, 5, 6, 7};
        static constexpr std::array<std::int8_t, 3> kPsg{10, 11, 12};
        TChipSetup setup;
        setup.Channels = kFm;
        fm_.Open(setup, kRglFmPitchBase, extraMode_, false);
        setup.Channels = kPsg;
        psg_.Open(setup, PsgClock);
    }
    // Extra mode (pitch at multiple 1) from the next write on.
    void SetExtraMode(bool extraMode) {
        extraMode_ = extraMode;
        Reset();
    }

    void WriteFmRegister(std::uint8_t reg, std::uint8_t data) {
        fm_.Write(0, reg, data);
        fm_.FrameEnd();
        Frequency = fm_.Frequency;
    }
    void WritePsgRegister(std::uint8_t reg, std::uint8_t data) {
        psg_.SetClock(PsgClock);
        psg_.Write(0, reg, data);
        psg_.FrameEnd();
        Frequency = psg_.Frequency;
        ScaledPeriod = psg_.ScaledPeriod;
    }

    // The driver's way: a write kept until the frame ends, then the flush of the channels
    // written and the advance.
    void Write(TChipId chip, std::uint8_t reg, std::uint8_t data) {
        if (chip == TChipId::Ym2151) fm_.Write(0, reg, data);
        if (chip == TChipId::Ay8910) psg_.Write(0, reg, data);
    }
    void EndFrame(std::uint8_t frames) {
        fm_.FrameEnd();
        psg_.FrameEnd();
        Clock.FlushWritten();
        Clock.AdvanceFrames(frames);
    }

    // Starts the clock at the given settings (kept for it) and extra mode.
    void Start(const TConversionSettings& settings, bool extraMode) {
        settings_ = settings;
        SetExtraMode(extraMode);
    }

    TClockEvent Clock;
    std::int32_t PsgClock = 3993600;  // Hz: a tone period P sounds at PsgClock / (32 P)
    std::int64_t Frequency = 0;       // pitch last computed (1/10000 Hz)
    std::int64_t ScaledPeriod = 0;    // PSG tone period x 10000

private:
    TConversionSettings settings_;
    bool extraMode_ = false;
    TYm2151Decoder fm_{Clock.Records()};
    TAy8910Decoder psg_{Clock.Records()};
};

}  // namespace regmidi::test
