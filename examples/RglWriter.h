// A small writer of register logs (RGL): readable calls in, the file's bytes out.
// The example piece and the tests' fixtures are made with it.
#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "examples/OperatorSlots.h"

namespace regmidi {

class RglWriter {
public:
    // A header of "RGL" and 253 filler bytes.
    explicit RglWriter(std::uint8_t headerFill = 0) : bytes_(256, headerFill) {
        bytes_[0] = 'R';
        bytes_[1] = 'G';
        bytes_[2] = 'L';
    }

    // An FM write: data first, register second.
    RglWriter& Fm(std::uint8_t reg, std::uint8_t data) { return Raw({data, reg}); }
    // A PSG write; only device 3 reaches the PSG.
    RglWriter& Psg(std::uint8_t reg, std::uint8_t data, std::uint8_t device = 3) {
        return Raw({reg, 2, data, device});
    }
    // The end of a frame, then `frames` frames of time (0..255).
    RglWriter& Wait(std::uint8_t frames = 1) { return Raw({frames, 0}); }
    // Longer waits as several records.
    RglWriter& WaitLong(unsigned frames) {
        while (frames > 255) {
            Wait(255);
            frames -= 255;
        }
        return Wait(static_cast<std::uint8_t>(frames));
    }
    RglWriter& Raw(std::initializer_list<std::uint8_t> b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }

    // FM helpers for a whole channel.
    // Connection, feedback and both outputs (register 0x20 + ch).
    RglWriter& FmVoice(int ch, int con, int fb, int outputs = 3) {
        return Fm(static_cast<std::uint8_t>(0x20 + ch), static_cast<std::uint8_t>(outputs << 6 | fb << 3 | con));
    }
    // One operator (0 M1, 1 C1, 2 M2, 3 C2) register group base + slot offset.
    static std::uint8_t OpReg(std::uint8_t base, int ch, int op) { return OperatorRegister(base, ch, op); }
    RglWriter& FmOp(std::uint8_t base, int ch, int op, std::uint8_t data) { return Fm(OpReg(base, ch, op), data); }
    RglWriter& FmKeyCode(int ch, std::uint8_t kc) { return Fm(static_cast<std::uint8_t>(0x28 + ch), kc); }
    RglWriter& FmKeyOn(int ch) { return Fm(0x08, static_cast<std::uint8_t>(0x78 | ch)); }
    RglWriter& FmKeyOff(int ch) { return Fm(0x08, static_cast<std::uint8_t>(ch)); }

    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

    void Save(const std::string& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
        if (!out) throw std::runtime_error("cannot write " + path);
    }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace regmidi
