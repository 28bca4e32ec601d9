// The bundled example piece: four bars at 120 quarter notes per minute, an FM lead and
// an FM bass, PSG chords on channels A and B and a noise drum on channel C.
#pragma once

#include <array>

#include "examples/RglWriter.h"

namespace regmidi {

inline RglWriter DemoSong() {
    RglWriter log;
    constexpr int kEighth = 15;  // frames at 60 frames per second and 120 bpm

    // FM voices: channel 0 lead (CON 4, two carriers), channel 1 bass (CON 0, C2 carrier).
    auto voice = [&log](int ch, int con, int fb, const std::array<std::uint8_t, 4>& tl) {
        log.FmVoice(ch, con, fb);
        for (int op = 0; op < 4; ++op) {
            log.FmOp(0x40, ch, op, 0x01);                     // DT1 0, MUL 1
            log.FmOp(0x60, ch, op, tl[static_cast<std::size_t>(op)]);
            log.FmOp(0x80, ch, op, 0x1F);                     // KS 0, AR 31
            log.FmOp(0xA0, ch, op, 0x05);                     // D1R 5
            log.FmOp(0xC0, ch, op, 0x02);                     // D2R 2
            log.FmOp(0xE0, ch, op, 0x27);                     // D1L 2, RR 7
        }
    };
    voice(0, 4, 5, {0x20, 0x00, 0x20, 0x00});
    voice(1, 0, 6, {0x18, 0x20, 0x20, 0x04});

    // PSG: A and B tone only, C noise only (register 7: tone off C, noise off A and B).
    log.Psg(7, 0x1C);
    log.Psg(6, 0x08);  // noise period

    // Key codes (octave << 4 | note code; codes 0 C#, 1 D, 2 D#, 4 E, 5 F, 6 F#, 8 G,
    // 9 G#, 10 A, 12 A#, 13 B, 14 C).
    const std::array<std::uint8_t, 32> lead{
        0x4E, 0x4E, 0x54, 0x54, 0x58, 0x58, 0x54, 0x00, 0x52, 0x52, 0x51, 0x51, 0x4E, 0x4E, 0x4D, 0x00,
        0x4E, 0x51, 0x54, 0x58, 0x5A, 0x58, 0x54, 0x51, 0x4E, 0x4A, 0x4D, 0x51, 0x4E, 0x4E, 0x4E, 0x00};
    const std::array<std::uint8_t, 4> bass{0x2E, 0x28, 0x2A, 0x28};
    // PSG tone periods of the chords, one chord a bar (A, B).
    const std::array<std::array<std::uint16_t, 2>, 4> chords{{{239, 190}, {213, 179}, {268, 213}, {239, 190}}};

    for (int step = 0; step < 32; ++step) {
        const int bar = step / 8;
        if (step % 8 == 0) {
            log.FmKeyOff(1).FmKeyCode(1, bass[static_cast<std::size_t>(bar)]).FmKeyOn(1);
            for (int c = 0; c < 2; ++c) {
                const std::uint16_t period = chords[static_cast<std::size_t>(bar)][static_cast<std::size_t>(c)];
                log.Psg(static_cast<std::uint8_t>(2 * c), static_cast<std::uint8_t>(period & 0xFF));
                log.Psg(static_cast<std::uint8_t>(2 * c + 1), static_cast<std::uint8_t>(period >> 8));
                log.Psg(static_cast<std::uint8_t>(8 + c), 10);
            }
        }
        const std::uint8_t kc = lead[static_cast<std::size_t>(step)];
        log.FmKeyOff(0);
        if (kc != 0) log.FmKeyCode(0, kc).FmKeyOn(0);
        // Noise drum on every quarter note, a softer one on the off-beats.
        log.Psg(4, 0x90).Psg(5, 0x00).Psg(10, step % 2 == 0 ? 15 : 11);
        // A soft envelope over the eighth: the lead's carriers fade and the drum decays.
        for (int f = 0; f < kEighth; f += 3) {
            const auto fade = static_cast<std::uint8_t>(f / 3 * 4);
            log.FmOp(0x60, 0, 1, fade).FmOp(0x60, 0, 3, fade);
            if (f > 0) log.Psg(10, static_cast<std::uint8_t>(f < 12 ? 12 - f : 0));
            log.Wait(3);
        }
    }
    log.FmKeyOff(0).FmKeyOff(1);
    log.Psg(7, 0x3F);
    log.Wait(30);
    return log;
}

}  // namespace regmidi
