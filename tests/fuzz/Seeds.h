// The fuzz seeds written by the VGM writer: one small file for each chip that converts,
// and one for each feature (drums in rhythm mode, DAC data blocks and streams, second
// chips, loops, a GD3 tag), each behind the three setting bytes of FuzzInput.h. Every
// chip's part plays notes on its channels, changes pitch and level while they sound and
// ends them in each of its ways, so that a mutation starts from writes that matter.
// make_fuzz_seeds writes them into a folder; the mutator's tests run over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "examples/VgmWriter.h"

namespace regmidi::fuzz {

struct TSeed {
    std::string Name;
    std::vector<std::uint8_t> Bytes;  // the setting bytes, then the file
};

namespace seed {

// Setting byte 0 (FuzzInput.h): bit 2 extra mode, bits 3-4 the loops. Bytes 1-2 give a
// bar of 192 ticks.
constexpr std::uint8_t kPlain = 0x00, kExtra = 0x04, kThreeLoops = 0x18;

inline TSeed Make(std::string name, std::uint8_t settings, const VgmWriter& vgm) {
    std::vector<std::uint8_t> bytes{settings, 0x00, 0xBF};
    const std::vector<std::uint8_t> file = vgm.Bytes();
    bytes.insert(bytes.end(), file.begin(), file.end());
    return {std::move(name), std::move(bytes)};
}

// Clock bits: a second chip, the chip's variant.
constexpr std::uint32_t kSecond = 1u << 30, kVariant = 1u << 31;

// A write of one chip's register command cc aa dd; second: the second chip's twin
// command (0x51-0x5F -> 0xA1-0xAF) or bit 7 of aa (0xA0, 0xB0-0xBF).
inline void Write(VgmWriter& v, bool second, std::uint8_t command, std::uint8_t reg, std::uint8_t data) {
    if (second && command >= 0x51 && command <= 0x5F) command = static_cast<std::uint8_t>(command + 0x50);
    if (second && command >= 0xA0) reg = static_cast<std::uint8_t>(reg | 0x80);
    v.Raw({command, reg, data});
}

// A data block of ROM type tt: the ROM's size, the start address, then n bytes of a
// sawtooth.
inline void RomBlock(VgmWriter& v, std::uint8_t type, std::uint32_t romSize, std::size_t n) {
    std::vector<std::uint8_t> payload;
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<std::uint8_t>(romSize >> (8 * i)));
    for (int i = 0; i < 4; ++i) payload.push_back(0);
    for (std::size_t i = 0; i < n; ++i) payload.push_back(static_cast<std::uint8_t>(i * 7));
    v.DataBlock(type, payload);
}

inline std::vector<std::uint8_t> Sawtooth(std::size_t n, unsigned step = 5) {
    std::vector<std::uint8_t> s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<std::uint8_t>(i * step));
    return s;
}

// SN76489 (0x50, second 0x30; Game Gear stereo 0x4F, second 0x3F): three tones and the
// noise in both modes, an attenuation sweep, stereo changes.
inline void Sn76489(VgmWriter& v, bool second) {
    const std::uint8_t data = second ? 0x30 : 0x50, stereo = second ? 0x3F : 0x4F;
    for (int ch = 0; ch < 3; ++ch) {
        const int period = 254 + 40 * ch;
        v.Raw({data, static_cast<std::uint8_t>(0x80 | ch << 5 | (period & 0x0F))});
        v.Raw({data, static_cast<std::uint8_t>(period >> 4)});
        v.Raw({data, static_cast<std::uint8_t>(0x90 | ch << 5 | 2)});
    }
    v.Raw({data, 0xE4, data, 0xF0});  // white noise, rate 0
    v.WaitFrames(8);
    v.Raw({stereo, 0xF0, data, 0x0A});  // left only; a data byte to tone 2's period
    for (int a = 2; a <= 15; a += 4) v.Raw({data, static_cast<std::uint8_t>(0x90 | a)}).WaitFrames(2);
    v.Raw({data, 0xE3, data, 0xE7, stereo, 0x0F});  // periodic noise at tone 2's rate
    v.WaitFrames(8);
    for (std::uint8_t off : {0x9F, 0xBF, 0xDF, 0xFF}) v.Raw({data, off});
    v.WaitFrames(4);
}

// YM2413 (0x51): the user instrument, nine channels of presets, a volume change, key-off
// with and without sustain, the mirrored registers past 0x18.
inline void Ym2413(VgmWriter& v, bool second) {
    const auto w = [&](std::uint8_t reg, std::uint8_t d) { Write(v, second, 0x51, reg, d); };
    const std::uint8_t user[8]{0x21, 0x21, 0x10, 0x07, 0xF0, 0xF0, 0x32, 0x42};
    for (std::uint8_t r = 0; r < 8; ++r) w(r, user[r]);
    for (std::uint8_t ch = 0; ch < 9; ++ch) {
        w(static_cast<std::uint8_t>(0x30 + ch), static_cast<std::uint8_t>((ch == 0 ? 0 : ch + 4) << 4 | ch));
        w(static_cast<std::uint8_t>(0x10 + ch), static_cast<std::uint8_t>(0x22 + 16 * ch));
        w(static_cast<std::uint8_t>(0x20 + ch), static_cast<std::uint8_t>(0x10 | (ch % 4 + 3) << 1 | (ch & 1)));
    }
    v.WaitFrames(6);
    w(0x30, 0x0A);
    w(0x10, 0x30);
    w(0x20, 0x39);  // sustain on, key kept
    v.WaitFrames(6);
    for (std::uint8_t ch = 0; ch < 9; ++ch) w(static_cast<std::uint8_t>(0x20 + ch), static_cast<std::uint8_t>(ch & 1 ? 0x28 : 0x08));
    w(0x19, 0x40);
    w(0x29, 0x19);
    w(0x39, 0xD0);
    v.WaitFrames(4);
    w(0x29, 0x09);
}

// YM2413 rhythm: the drums' tuning, levels, each drum struck alone and all at once,
// rhythm mode off again.
inline void Ym2413Rhythm(VgmWriter& v) {
    const auto w = [&](std::uint8_t reg, std::uint8_t d) { v.Raw({0x51, reg, d}); };
    for (const auto& [reg, d] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{
             {0x16, 0x20}, {0x17, 0x50}, {0x18, 0xC0}, {0x26, 0x05}, {0x27, 0x05}, {0x28, 0x01},
             {0x36, 0x02}, {0x37, 0x22}, {0x38, 0x22}, {0x30, 0x30}, {0x10, 0x22}, {0x20, 0x19}}) {
        w(reg, d);
    }
    w(0x0E, 0x20);
    for (std::uint8_t drum : {0x10, 0x08, 0x04, 0x02, 0x01, 0x1F}) {
        w(0x0E, static_cast<std::uint8_t>(0x20 | drum));
        v.WaitFrames(3);
        w(0x0E, 0x20);
        v.WaitFrames(1);
    }
    w(0x37, 0xFF);
    w(0x0E, 0x39);
    v.WaitFrames(2);
    w(0x0E, 0x00);
    w(0x26, 0x15);
    v.WaitFrames(4);
}

// An OPN FM channel (ports 0 and 1 by cmd0 and cmd1, ch 0-5) with a plain voice, keyed
// on at the A4 F-number for a divider of 144, with a pitch bend while it sounds.
inline void OpnNote(VgmWriter& v, bool second, std::uint8_t cmd0, std::uint8_t cmd1, int ch) {
    const std::uint8_t cmd = ch < 3 ? cmd0 : cmd1;
    const auto low = static_cast<std::uint8_t>(ch % 3);
    const auto w = [&](int reg, int d) { Write(v, second, cmd, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(d)); };
    w(0xB0 + low, 0x3C);
    w(0xB4 + low, 0xC0);
    for (int op : {0, 4, 8, 12}) {
        w(0x30 + op + low, 0x01);
        w(0x40 + op + low, op >= 8 ? 0x00 : 0x20);
        w(0x50 + op + low, 0x1F);
        w(0x60 + op + low, 0x04);
        w(0x70 + op + low, 0x02);
        w(0x80 + op + low, 0x16);
    }
    w(0xA4 + low, 0x24);
    w(0xA0 + low, 0x0E);
    const auto key = static_cast<std::uint8_t>(ch % 3 + 4 * (ch / 3));
    Write(v, second, cmd0, 0x28, static_cast<std::uint8_t>(0xF0 | key));
    v.WaitFrames(3);
    w(0xA4 + low, 0x2C);
    w(0xA0 + low, 0x40);
    v.WaitFrames(3);
    Write(v, second, cmd0, 0x28, key);
}

// The SSG of an OPN chip (or an AY-3-8910 through write): tone, noise, the envelope.
template <class W>
void Ssg(VgmWriter& v, W w) {
    w(0x00, 0x1C);
    w(0x01, 0x01);
    w(0x02, 0x80);
    w(0x03, 0x00);
    w(0x07, 0x3C);
    w(0x08, 0x0F);
    w(0x09, 0x0C);
    v.WaitFrames(4);
    w(0x06, 0x10);
    w(0x07, 0x34);
    w(0x0A, 0x10);
    w(0x0B, 0x00);
    w(0x0C, 0x10);
    w(0x0D, 0x0E);
    v.WaitFrames(4);
    w(0x0D, 0x09);
    w(0x08, 0x00);
    w(0x07, 0x3F);
    v.WaitFrames(2);
}

// YM2610 (0x58 port 0, 0x59 port 1): the four FM channels (and the two unwired), SSG,
// ADPCM-A from ROM block 0x82 and ADPCM-B from block 0x83.
inline void Ym2610(VgmWriter& v, bool second, bool sixChannels) {
    for (int ch : {1, 2, 4, 5}) OpnNote(v, second, 0x58, 0x59, ch);
    if (sixChannels) {
        OpnNote(v, second, 0x58, 0x59, 0);
        OpnNote(v, second, 0x58, 0x59, 3);
    }
    Ssg(v, [&](std::uint8_t r, std::uint8_t d) { Write(v, second, 0x58, r, d); });
    if (second) return;
    RomBlock(v, 0x82, 0x10000, 512);
    RomBlock(v, 0x83, 0x10000, 512);
    const auto a = [&](int r, int d) { v.Raw({0x59, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(d)}); };
    a(0x01, 0x3F);
    for (int ch = 0; ch < 6; ++ch) {
        a(0x08 + ch, ch == 5 ? 0x1F : 0xDF);
        a(0x10 + ch, 0x00);
        a(0x18 + ch, 0x00);
        a(0x20 + ch, ch & 1);
        a(0x28 + ch, 0x00);
    }
    for (int keys : {0x01, 0x02, 0x0C, 0x3F}) {
        a(0x00, keys);
        v.WaitFrames(2);
    }
    a(0x00, 0x81);
    a(0x01, 0x00);
    a(0x00, 0x02);
    v.WaitFrames(2);
    const auto b = [&](int r, int d) { v.Raw({0x58, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(d)}); };
    for (const auto& [r, d] : std::vector<std::pair<int, int>>{
             {0x11, 0xC0}, {0x12, 0x00}, {0x13, 0x00}, {0x14, 0x01}, {0x15, 0x00}, {0x19, 0x00}, {0x1A, 0x40}, {0x1B, 0xFF}}) {
        b(r, d);
    }
    b(0x10, 0x80);
    v.WaitFrames(3);
    b(0x1A, 0x80);
    v.WaitFrames(2);
    b(0x10, 0x01);
    b(0x10, 0x90);
    v.WaitFrames(2);
    b(0x1B, 0x00);
    b(0x10, 0x00);
    v.WaitFrames(2);
}

// YM2608 (0x56, 0x57): the rhythm unit's six drums, then ADPCM-B from ROM block 0x81.
inline void Ym2608Drums(VgmWriter& v) {
    const auto r = [&](int reg, int d) { v.Raw({0x56, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(d)}); };
    r(0x29, 0x80);
    r(0x11, 0x3F);
    for (int drum = 0; drum < 6; ++drum) r(0x18 + drum, drum == 4 ? 0x1F : 0xDF);
    for (int keys : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x3F}) {
        r(0x10, keys);
        v.WaitFrames(2);
    }
    r(0x10, 0xBF);
    r(0x11, 0x00);
    r(0x10, 0x01);
    v.WaitFrames(2);
    RomBlock(v, 0x81, 0x40000, 256);
    const auto b = [&](int reg, int d) { v.Raw({0x57, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(d)}); };
    for (const auto& [reg, d] : std::vector<std::pair<int, int>>{
             {0x00, 0x01}, {0x01, 0xC0}, {0x02, 0x00}, {0x03, 0x00}, {0x04, 0x08}, {0x05, 0x00}, {0x09, 0x00}, {0x0A, 0x40}, {0x0B, 0xFF}}) {
        b(reg, d);
    }
    b(0x00, 0xA0);
    v.WaitFrames(3);
    b(0x0A, 0x60);
    v.WaitFrames(2);
    b(0x00, 0x00);
    b(0x01, 0xC2);
    b(0x00, 0xB0);
    v.WaitFrames(2);
    b(0x01, 0x00);
    b(0x00, 0x01);
    v.WaitFrames(2);
}

// An OPL chip's nine channels (command cmd): a voice each, keyed at A4 (fnum 580, block
// 4), a bend, key-off; the waveforms where there are any.
inline void Opl(VgmWriter& v, bool second, std::uint8_t cmd, bool waveforms) {
    const auto w = [&](int reg, int d) { Write(v, second, cmd, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(d)); };
    if (waveforms) w(0x01, 0x20);
    for (int ch = 0; ch < 9; ++ch) {
        const int op1 = ch / 3 * 8 + ch % 3, op2 = op1 + 3;
        w(0x20 + op1, 0x01);
        w(0x20 + op2, ch == 4 ? 0x00 : 0x21);
        w(0x40 + op1, 0x10);
        w(0x40 + op2, ch == 8 ? 0x3F : 0x00);
        w(0x60 + op1, 0xF2);
        w(0x60 + op2, 0xF2);
        w(0x80 + op1, 0x77);
        w(0x80 + op2, 0x77);
        if (waveforms) w(0xE0 + op2, ch % 4);
        w(0xC0 + ch, 0x04 | (ch & 1));
        w(0xA0 + ch, 0x44);
        w(0xB0 + ch, 0x32 - 4 * (ch % 3));
    }
    v.WaitFrames(4);
    w(0xA0, 0x80);
    w(0xB0, 0x36);
    w(0x43, 0x20);
    v.WaitFrames(4);
    for (int ch = 0; ch < 9; ++ch) w(0xB0 + ch, 0x12);
    w(0xB1, 0x32);
    w(0xB1, 0x12);
    w(0xB1, 0x32);
    v.WaitFrames(2);
}

// OPL rhythm (register 0xBD of command cmd): the drums' channels tuned, each drum struck,
// the bass drum in both connections, rhythm off.
inline void OplRhythm(VgmWriter& v, std::uint8_t cmd) {
    const auto w = [&](int reg, int d) { v.Raw({cmd, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(d)}); };
    for (int op : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}) {
        w(0x20 + op, 0x01);
        w(0x40 + op, 0x00);
        w(0x60 + op, 0xF4);
        w(0x80 + op, 0x66);
    }
    for (int ch = 6; ch < 9; ++ch) {
        w(0xA0 + ch, 0x44);
        w(0xB0 + ch, 0x0A);
    }
    w(0xBD, 0x20);
    for (int drum : {0x10, 0x08, 0x04, 0x02, 0x01, 0x1F}) {
        w(0xBD, 0x20 | drum);
        v.WaitFrames(2);
        w(0xBD, 0x20);
        v.WaitFrames(1);
    }
    w(0xC6, 0x01);
    w(0xBD, 0x30);
    w(0xB7, 0x2A);  // a drum keyed by its channel's key bit
    v.WaitFrames(2);
    w(0x53, 0x3F);
    w(0xBD, 0x00);
    w(0xB7, 0x0A);
    v.WaitFrames(2);
}

// The Y8950's ADPCM (0x5C 0x07-0x12) from ROM block 0x88.
inline void Y8950Adpcm(VgmWriter& v) {
    RomBlock(v, 0x88, 0x8000, 256);
    const auto w = [&](int reg, int d) { v.Raw({0x5C, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(d)}); };
    for (const auto& [reg, d] : std::vector<std::pair<int, int>>{
             {0x07, 0x01}, {0x08, 0x00}, {0x09, 0x00}, {0x0A, 0x00}, {0x0B, 0x08}, {0x0C, 0x00}, {0x10, 0x00}, {0x11, 0x40}, {0x12, 0xFF}}) {
        w(reg, d);
    }
    w(0x07, 0x80);
    v.WaitFrames(3);
    w(0x11, 0x80);
    v.WaitFrames(2);
    w(0x07, 0x00);
    w(0x07, 0x90);
    v.WaitFrames(2);
    w(0x12, 0x00);
    w(0x07, 0x01);
    v.WaitFrames(2);
}

// YMF262 (0x5E port 0, 0x5F port 1): OPL3 mode, a 4-operator pair, channels of both
// ports with pan bits and the OPL3 waveforms, then OPL2 mode folding port 1 onto port 0.
inline void Ymf262(VgmWriter& v, bool second) {
    const auto p0 = [&](int reg, int d) { Write(v, second, 0x5E, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(d)); };
    const auto p1 = [&](int reg, int d) { Write(v, second, 0x5F, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(d)); };
    p1(0x05, 0x01);
    p1(0x04, 0x09);  // pairs 0+3 and 9+12
    for (const std::uint8_t command : {0x5E, 0x5F}) {
        const auto port = [&](int reg, int d) { Write(v, second, command, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(d)); };
        for (int ch = 0; ch < 9; ++ch) {
            const int op1 = ch / 3 * 8 + ch % 3, op2 = op1 + 3;
            port(0x20 + op1, 0x01);
            port(0x20 + op2, 0x01);
            port(0x40 + op1, 0x18);
            port(0x40 + op2, 0x00);
            port(0x60 + op1, 0xF2);
            port(0x60 + op2, 0xF2);
            port(0x80 + op1, 0x77);
            port(0x80 + op2, 0x77);
            port(0xE0 + op1, ch % 8);
            port(0xC0 + ch, (ch % 3 == 0 ? 0x10 : ch % 3 == 1 ? 0x20 : 0x30) | (ch & 1));
            port(0xA0 + ch, 0x44);
            port(0xB0 + ch, 0x32);
        }
        v.WaitFrames(3);
    }
    p0(0xC1, 0x00);  // pan bits both clear
    p1(0xB0, 0x12);
    v.WaitFrames(3);
    p1(0x04, 0x00);
    p1(0x05, 0x00);
    p1(0xA2, 0x80);
    p1(0xB2, 0x36);
    v.WaitFrames(2);
    for (int ch = 0; ch < 9; ++ch) {
        p0(0xB0 + ch, 0x12);
        p1(0xB0 + ch, 0x12);
    }
}

// NES APU (0xB4; bit 7 of the register the second chip): both pulses with envelope and
// sweep, the triangle, the noise in both modes, the DMC from DPCM data (block 0xC2) and
// by direct level writes, the frame counter's modes, the channels silenced.
inline void NesApu(VgmWriter& v, bool second) {
    const auto w = [&](int reg, int d) { Write(v, second, 0xB4, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(d)); };
    if (!second) {
        std::vector<std::uint8_t> dpcm{0x00, 0xC0};  // at $C000
        for (int i = 0; i < 33; ++i) dpcm.push_back(static_cast<std::uint8_t>(i & 1 ? 0xAA : 0x55));
        v.DataBlock(0xC2, dpcm);
    }
    w(0x15, 0x0F);
    w(0x17, 0x40);
    w(0x00, 0xBF);
    w(0x01, 0x08);
    w(0x02, 0xFD);
    w(0x03, 0x08);
    w(0x04, 0x5A);
    w(0x05, 0xA2);
    w(0x06, 0x7E);
    w(0x07, 0x20);
    w(0x08, 0x20);
    w(0x0A, 0x7E);
    w(0x0B, 0x10);
    w(0x0C, 0x1F);
    w(0x0E, 0x05);
    w(0x0F, 0x18);
    v.WaitFrames(4);
    w(0x02, 0x7E);
    w(0x0E, 0x85);
    w(0x0F, 0x08);
    w(0x01, 0x8F);  // sweep down, muting soon
    v.WaitFrames(8);
    w(0x10, 0x0F);
    w(0x12, 0x00);
    w(0x13, 0x02);
    w(0x15, 0x1F);
    v.WaitFrames(2);
    w(0x15, 0x0F);
    w(0x10, 0x4E);
    w(0x15, 0x1F);
    for (int level : {0x40, 0x10, 0x60, 0x20, 0x7F}) w(0x11, level);
    v.WaitFrames(2);
    w(0x17, 0x80);
    w(0x08, 0x81);
    w(0x0B, 0x08);
    w(0x03, 0xF8);
    v.WaitFrames(4);
    w(0x0A, 0x01);
    w(0x00, 0x30);
    w(0x15, 0x00);
    v.WaitFrames(2);
}

// The FDS (NES clock bit 31): sound on, a waveform, a note, modulation, the wave halted.
inline void NesFds(VgmWriter& v) {
    const auto w = [&](int reg, int d) { v.Raw({0xB4, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(d)}); };
    w(0x3F, 0x02);
    w(0x29, 0x80);
    for (int i = 0; i < 64; ++i) w(0x40 + i, i < 32 ? i : 63 - i);
    w(0x29, 0x00);
    w(0x20, 0xA0);
    w(0x22, 0x07);
    w(0x23, 0x04);
    v.WaitFrames(4);
    w(0x24, 0x85);
    w(0x25, 0x00);
    w(0x26, 0x20);
    w(0x27, 0x00);
    w(0x28, 0x01);
    v.WaitFrames(3);
    w(0x20, 0x10);  // envelope on
    w(0x2A, 0xFF);
    v.WaitFrames(3);
    w(0x23, 0x84);
    v.WaitFrames(2);
}

// Game Boy DMG (0xB3): power on, the pulses with envelope, sweep and length, the wave
// channel, the noise in both widths, pan and master volume, DACs off, power off.
inline void GameBoy(VgmWriter& v, bool second) {
    const auto w = [&](int reg, int d) { Write(v, second, 0xB3, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(d)); };
    w(0x16, 0x80);
    w(0x14, 0x77);
    w(0x15, 0xFF);
    w(0x00, 0x00);
    w(0x01, 0x80);
    w(0x02, 0xF0);
    w(0x03, 0xD6);
    w(0x04, 0x86);
    w(0x06, 0x40);
    w(0x07, 0xF3);
    w(0x08, 0x00);
    w(0x09, 0xC7);
    for (int i = 0; i < 16; ++i) w(0x20 + i, i * 0x11);
    w(0x0A, 0x80);
    w(0x0B, 0x00);
    w(0x0C, 0x20);
    w(0x0D, 0x6B);
    w(0x0E, 0x87);
    w(0x10, 0x00);
    w(0x11, 0xF1);
    w(0x12, 0x55);
    w(0x13, 0x80);
    v.WaitFrames(6);
    w(0x00, 0x15);
    w(0x04, 0x86);
    w(0x12, 0x5D);
    w(0x13, 0xC0);
    w(0x15, 0x5A);
    w(0x14, 0x07);
    w(0x0C, 0x60);
    v.WaitFrames(6);
    w(0x02, 0x00);
    w(0x0A, 0x00);
    w(0x15, 0x00);
    v.WaitFrames(2);
    w(0x16, 0x00);
    w(0x02, 0xF0);
    w(0x04, 0x80);
    v.WaitFrames(2);
}

// HuC6280 (0xB9): main balance, six channels' waveforms, periods, levels and balance,
// noise on channels 4 and 5, DDA samples, the LFO, channels turned off.
inline void HuC6280(VgmWriter& v, bool second) {
    const auto w = [&](int reg, int d) { Write(v, second, 0xB9, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(d)); };
    w(0x01, 0xFF);
    for (int ch = 0; ch < 6; ++ch) {
        w(0x00, ch);
        w(0x04, 0x40);
        w(0x04, 0x00);
        for (int i = 0; i < 32; ++i) w(0x06, i < 16 ? i * 2 : 62 - i * 2);
        w(0x02, 0xFE - 20 * ch);
        w(0x03, ch == 5 ? 0x01 : 0x00);
        w(0x05, ch % 2 ? 0xF8 : 0x8F);
        w(0x04, 0x9F - ch);
    }
    v.WaitFrames(4);
    w(0x00, 0x04);
    w(0x07, 0x9F);
    w(0x00, 0x05);
    w(0x07, 0x85);
    w(0x00, 0x00);
    w(0x02, 0x80);
    w(0x05, 0x00);
    v.WaitFrames(4);
    w(0x00, 0x03);
    w(0x04, 0xDF);
    for (int level : {0x10, 0x1F, 0x00, 0x18}) w(0x06, level);
    w(0x08, 0x10);
    w(0x09, 0x01);
    v.WaitFrames(4);
    w(0x09, 0x80);
    for (int ch = 0; ch < 6; ++ch) {
        w(0x00, ch);
        w(0x04, ch & 1 ? 0x80 : 0x00);
    }
    w(0x01, 0x00);
    v.WaitFrames(2);
}

// K051649 SCC (0xD2 pp aa dd; bit 7 of pp the second chip): waveforms, periods, volumes,
// keys; a period below 9, a key taken away; with scc, the K052539's fifth waveform.
inline void K051649(VgmWriter& v, bool second, bool scc) {
    const auto w = [&](int port, int reg, int d) {
        v.Raw({0xD2, static_cast<std::uint8_t>(port | (second ? 0x80 : 0)), static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(d)});
    };
    for (int i = 0; i < 128; i += 3) w(0, i, i * 2);
    if (scc) {
        for (int i = 0; i < 160; i += 5) w(4, i, 0x80 + i);
    }
    for (int ch = 0; ch < 5; ++ch) {
        w(1, 2 * ch, 0xFD - 16 * ch);
        w(1, 2 * ch + 1, 0x00);
        w(2, ch, 0x0F - ch);
    }
    w(3, 0x00, 0x1F);
    v.WaitFrames(4);
    w(2, 0x01, 0x00);
    w(1, 0x04, 0x05);
    w(1, 0x05, 0x00);
    w(2, 0x01, 0x0C);
    v.WaitFrames(4);
    w(3, 0x00, 0x0A);
    w(5, 0x00, 0x00);
    v.WaitFrames(2);
    w(3, 0x00, 0x00);
}

// YM2151 (0x54): a voice on each of the eight channels, key-on, a key code change, key-off.
inline void Ym2151(VgmWriter& v, bool second) {
    const auto w = [&](int reg, int d) { Write(v, second, 0x54, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(d)); };
    for (int ch = 0; ch < 8; ++ch) {
        w(0x20 + ch, 0xC7);
        for (int op = 0; op < 4; ++op) {
            w(0x40 + 8 * op + ch, 0x01);
            w(0x60 + 8 * op + ch, op == 3 ? 0x00 : 0x7F);
            w(0x80 + 8 * op + ch, 0x1F);
            w(0xA0 + 8 * op + ch, 0x05);
            w(0xE0 + 8 * op + ch, 0x17);
        }
        w(0x28 + ch, 0x4A + ch);
        w(0x08, 0x78 | ch);
    }
    v.WaitFrames(4);
    w(0x28, 0x3E);
    w(0x0F, 0x85);
    v.WaitFrames(4);
    for (int ch = 0; ch < 8; ++ch) w(0x08, ch);
}

}  // namespace seed

inline std::vector<TSeed> FuzzSeeds() {
    using namespace seed;
    std::vector<TSeed> seeds;
    const auto chip = [](std::uint32_t field, std::uint32_t clock) {
        VgmWriter v;
        v.Field32(field, clock);
        return v;
    };
    {
        VgmWriter v = chip(0x0C, 3579545);
        Sn76489(v, false);
        seeds.push_back(Make("sn76489", kPlain, v.End()));
    }
    {
        VgmWriter v = chip(0x10, 3579545);
        Ym2413(v, false);
        seeds.push_back(Make("ym2413", kPlain, v.End()));
    }
    {
        VgmWriter v = chip(0x10, 3579545);
        Ym2413Rhythm(v);
        seeds.push_back(Make("ym2413-rhythm", kPlain, v.End()));
    }
    {
        VgmWriter v = chip(0x10, 3579545 | kVariant);  // VRC7
        Ym2413(v, false);
        Ym2413Rhythm(v);
        seeds.push_back(Make("ym2413-vrc7", kPlain, v.End()));
    }
    {
        VgmWriter v = chip(0x30, 3579545);
        Ym2151(v, false);
        seeds.push_back(Make("ym2151", kExtra, v.End()));
    }
    {
        VgmWriter v = chip(0x2C, 7670453);
        for (int ch = 0; ch < 6; ++ch) OpnNote(v, false, 0x52, 0x53, ch);
        v.Raw({0x52, 0x27, 0x40, 0x52, 0xA9, 0x10, 0x52, 0xAD, 0x22, 0x52, 0x28, 0xF2}).WaitFrames(3).Raw({0x52, 0x27, 0x00});
        seeds.push_back(Make("ym2612", kExtra, v.End()));
    }
    {
        VgmWriter v = chip(0x44, 3993600);
        for (int ch = 0; ch < 3; ++ch) OpnNote(v, false, 0x55, 0x55, ch);
        v.Raw({0x55, 0x2D, 0x00, 0x55, 0x2F, 0x00});  // prescaler changed
        Ssg(v, [&](std::uint8_t r, std::uint8_t d) { v.Raw({0x55, r, d}); });
        seeds.push_back(Make("ym2203", kPlain, v.End()));
    }
    {
        VgmWriter v = chip(0x48, 7987200);
        v.Raw({0x56, 0x29, 0x80});
        for (int ch = 0; ch < 6; ++ch) OpnNote(v, false, 0x56, 0x57, ch);
        Ssg(v, [&](std::uint8_t r, std::uint8_t d) { v.Raw({0x56, r, d}); });
        seeds.push_back(Make("ym2608", kExtra, v.End()));
    }
    {
        VgmWriter v = chip(0x48, 7987200);
        Ym2608Drums(v);
        seeds.push_back(Make("ym2608-rhythm-adpcm", kPlain, v.End()));
    }
    {
        VgmWriter v = chip(0x4C, 8000000);
        Ym2610(v, false, false);
        seeds.push_back(Make("ym2610", kPlain, v.End()));
    }
    {
        VgmWriter v = chip(0x4C, 8000000 | kVariant);  // YM2610B
        Ym2610(v, false, true);
        seeds.push_back(Make("ym2610b", kExtra, v.End()));
    }
    for (const auto& [name, command, field, waveforms] : std::vector<std::tuple<std::string, std::uint8_t, std::uint32_t, bool>>{
             {"ym3812", 0x5A, 0x50, true}, {"ym3526", 0x5B, 0x54, false}, {"y8950", 0x5C, 0x58, false}}) {
        VgmWriter v = chip(field, 3579545);
        Opl(v, false, command, waveforms);
        seeds.push_back(Make(name, kPlain, v.End()));
        VgmWriter drums = chip(field, 3579545);
        OplRhythm(drums, command);
        if (command == 0x5C) Y8950Adpcm(drums);
        seeds.push_back(Make(name + (command == 0x5C ? "-rhythm-adpcm" : "-rhythm"), kPlain, drums.End()));
    }
    {
        VgmWriter v = chip(0x5C, 14318180);
        Ymf262(v, false);
        OplRhythm(v, 0x5E);
        seeds.push_back(Make("ymf262", kPlain, v.End()));
    }
    {
        VgmWriter v;
        v.Ay8910(1789772, 0x10, 0x10);  // a YM2149 at half its clock
        Ssg(v, [&](std::uint8_t r, std::uint8_t d) { v.Psg(r, d); });
        seeds.push_back(Make("ay8910-ym2149", kPlain, v.End()));
    }
    {
        VgmWriter v = chip(0x84, 1789772);
        NesApu(v, false);
        seeds.push_back(Make("nes-apu", kPlain, v.End()));
    }
    {
        VgmWriter v = chip(0x84, 1662607 | kVariant);  // PAL, with the FDS
        NesFds(v);
        NesApu(v, false);
        seeds.push_back(Make("nes-fds", kPlain, v.End()));
    }
    {
        VgmWriter v = chip(0x80, 4194304);
        GameBoy(v, false);
        seeds.push_back(Make("gameboy", kPlain, v.End()));
    }
    {
        VgmWriter v = chip(0xA4, 3579545);
        HuC6280(v, false);
        seeds.push_back(Make("huc6280", kPlain, v.End()));
    }
    {
        VgmWriter v = chip(0x9C, 1789772);
        K051649(v, false, false);
        seeds.push_back(Make("k051649", kPlain, v.End()));
    }
    {
        VgmWriter v = chip(0x9C, 1789772 | kVariant);  // K052539 (SCC+)
        K051649(v, false, true);
        seeds.push_back(Make("k052539", kPlain, v.End()));
    }
    {
        // YM2612 DAC: a bank of two samples, a seek and 0x8n writes, direct writes, the
        // DAC switched off and panned away.
        VgmWriter v = chip(0x2C, 7670453);
        v.DataBlock(0x00, Sawtooth(64)).DataBlock(0x00, Sawtooth(48, 9));
        v.Opn2(0, 0x2B, 0x80).Opn2(1, 0xB6, 0xC0);
        v.Raw({0xE0, 0x00, 0x00, 0x00, 0x00});
        for (int i = 0; i < 40; ++i) v.SampleWait(static_cast<std::uint8_t>(i % 3));
        v.WaitFrames(2).Raw({0xE0, 0x40, 0x00, 0x00, 0x00});
        for (int i = 0; i < 30; ++i) v.SampleWait(2);
        v.WaitFrames(3);
        for (int i = 0; i < 20; ++i) v.Opn2(0, 0x2A, static_cast<std::uint8_t>(0x80 + 3 * i)).WaitShort(4);
        v.WaitFrames(2).Opn2(1, 0xB6, 0x00).Raw({0xE0, 0x10, 0x00, 0x00, 0x00}).SampleWait(1).SampleWait(1);
        v.Opn2(0, 0x2B, 0x00).WaitFrames(2);
        seeds.push_back(Make("ym2612-dac", kPlain, v.End()));
    }
    {
        // DAC streams of the four chips they drive, from blocks of types 0x00, 0x07, 0x05:
        // set up, rate, started by block and by offset, looped, stopped, all stopped.
        VgmWriter v = chip(0x2C, 7670453);
        v.Field32(0x84, 1789772).Field32(0x80, 4194304).Field32(0xA4, 3579545);
        v.DataBlock(0x00, Sawtooth(80)).DataBlock(0x00, Sawtooth(40, 3));
        v.DataBlock(0x07, Sawtooth(60, 2)).DataBlock(0x05, Sawtooth(60, 1));
        v.Opn2(0, 0x2B, 0x80).Opn2(1, 0xB6, 0xC0);
        v.Raw({0xB9, 0x00, 0x02, 0xB9, 0x04, 0xDF, 0xB9, 0x01, 0xFF, 0xB9, 0x05, 0xFF});
        v.Raw({0xB4, 0x15, 0x10});
        const std::uint8_t targets[4][4]{{0, 0x02, 0x00, 0x2A}, {1, 0x14, 0x00, 0x11}, {2, 0x1B, 0x00, 0x06}, {3, 0x13, 0x00, 0x16}};
        const std::uint8_t banks[4]{0x00, 0x07, 0x05, 0x00};
        for (int s = 0; s < 4; ++s) {
            const std::uint8_t* t = targets[s];
            v.Raw({0x90, t[0], t[1], t[2], t[3]});
            v.Raw({0x91, t[0], banks[s], 0x01, 0x00});
            v.Raw({0x92, t[0], 0x40, 0x1F, 0x00, 0x00});  // 8000 writes a second
        }
        v.Raw({0x95, 0x00, 0x00, 0x00, 0x00}).WaitFrames(2);
        v.Raw({0x95, 0x00, 0x01, 0x00, 0x01}).WaitFrames(3);
        v.Raw({0x92, 0x00, 0x80, 0x3E, 0x00, 0x00}).WaitFrames(1).Raw({0x94, 0x00});
        v.Raw({0x93, 0x01, 0x10, 0x00, 0x00, 0x00, 0x01, 0x20, 0x00, 0x00, 0x00}).WaitFrames(2);
        v.Raw({0x93, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x05, 0x00, 0x00, 0x00}).WaitFrames(2);
        v.Raw({0x93, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x83, 0x00, 0x00, 0x00, 0x00}).WaitFrames(2);
        v.Raw({0x95, 0x03, 0x00, 0x00, 0x10}).WaitFrames(2);
        v.Raw({0x94, 0xFF}).WaitFrames(2);
        seeds.push_back(Make("dac-streams", kPlain, v.End()));
    }
    // A second chip of every kind that has one: bit 30 in each clock, both chips playing;
    // the FM chips in one file, the others in another.
    for (const bool fm : {true, false}) {
        VgmWriter v;
        for (const auto& [field, clock] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                 {0x0C, 3579545}, {0x10, 3579545}, {0x2C, 7670453}, {0x30, 3579545}, {0x44, 3993600}, {0x48, 7987200},
                 {0x4C, 8000000}, {0x50, 3579545}, {0x54, 3579545}, {0x58, 3579545}, {0x5C, 14318180}, {0x74, 1789772},
                 {0x80, 4194304}, {0x84, 1789772}, {0x9C, 1789772}, {0xA4, 3579545}}) {
            v.Field32(field, clock | kSecond);
        }
        for (bool second : {false, true}) {
            if (fm) {
                Ym2413(v, second);
                Ym2151(v, second);
                OpnNote(v, second, 0x52, 0x53, 4);
                OpnNote(v, second, 0x55, 0x55, 1);
                OpnNote(v, second, 0x56, 0x57, 3);
                OpnNote(v, second, 0x58, 0x59, 5);
                Opl(v, second, 0x5A, true);
                Opl(v, second, 0x5B, false);
                Opl(v, second, 0x5C, false);
                Ymf262(v, second);
            } else {
                Sn76489(v, second);
                Ssg(v, [&](std::uint8_t r, std::uint8_t d) { Write(v, second, 0xA0, r, d); });
                Ssg(v, [&](std::uint8_t r, std::uint8_t d) { Write(v, second, 0x58, r, d); });
                GameBoy(v, second);
                NesApu(v, second);
                K051649(v, second, false);
                HuC6280(v, second);
            }
        }
        seeds.push_back(Make(fm ? "second-chips-fm" : "second-chips", kPlain, v.End()));
    }
    {
        // A loop over notes of the YM2151 and the AY-3-8910, played three more times.
        VgmWriter v;
        v.Ym2151(3579545).Ay8910(1789772);
        v.Fm(0x20, 0xC7).Fm(0x60 + 24, 0x00).Fm(0x80 + 24, 0x1F).Fm(0xE0 + 24, 0x17).Fm(0x28, 0x4A);
        v.WaitFrames(2).LoopHere();
        v.Fm(0x08, 0x78).Psg(0, 0x80).Psg(7, 0x3E).Psg(8, 0x0F).WaitFrames(10);
        v.Fm(0x08, 0x00).Psg(8, 0x00).WaitFrames(5);
        seeds.push_back(Make("loop", kThreeLoops, v.End()));
    }
    {
        VgmWriter v;
        v.Sn76489(3579545).Sn(0x8E).Sn(0x0F).Sn(0x90).WaitFrames(20).Sn(0x9F).WaitFrames(2).End();
        v.Tag({"Title", "題名", "Game", "ゲーム", "System", "", "", "作曲者 \xF0\x9F\x8E\xB5", "2026/12/21", "ripper", "notes"});
        seeds.push_back(Make("gd3", kPlain, v));
    }
    return seeds;
}

}  // namespace regmidi::fuzz
