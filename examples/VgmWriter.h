// A small writer of VGM files: header fields and commands in, the file's bytes out, with
// the offsets filled in. The tests' fixtures, the benchmark's input and the fuzz corpus
// are made with it; Gzip turns its bytes into a .vgz.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace regmidi {

// The eleven strings of a GD3 tag, in the tag's order, as UTF-8.
struct Gd3Tag {
    std::string TitleEnglish{}, TitleJapanese{};
    std::string GameEnglish{}, GameJapanese{};
    std::string SystemEnglish{}, SystemJapanese{};
    std::string AuthorEnglish{}, AuthorJapanese{};
    std::string ReleaseDate{};
    std::string Ripper{};
    std::string Notes{};
};

class VgmWriter {
public:
    static constexpr std::uint32_t kFullHeader = 0x100;  // header bytes a writer of 1.50 on gives
    static constexpr std::uint32_t kOldDataStart = 0x40;  // data start before version 1.50

    // A header of the given version (BCD, 0x171 is 1.71) and no chip. From 1.50 on the
    // data follows a header of 0x100 bytes, before 1.50 it starts at 0x40.
    explicit VgmWriter(std::uint32_t version = 0x171)
        : version_(version), dataStart_(version >= 0x150 ? kFullHeader : kOldDataStart) {}

    // Chip clocks (Hz; bit 30 for a second chip, bit 31 for a variant).
    VgmWriter& Ym2413(std::uint32_t clock) { return Put32(0x10, clock); }
    VgmWriter& Ym2151(std::uint32_t clock) { return Put32(0x30, clock); }
    VgmWriter& Ay8910(std::uint32_t clock, std::uint8_t type = 0x00, std::uint8_t flags = 0x00) {
        Put32(0x74, clock);
        header_[0x78] = type;
        header_[0x79] = flags;
        return *this;
    }
    VgmWriter& Sn76489(std::uint32_t clock) { return Put32(0x0C, clock); }
    VgmWriter& Ym2612(std::uint32_t clock) { return Put32(0x2C, clock); }
    VgmWriter& Ym2203(std::uint32_t clock) { return Put32(0x44, clock); }
    VgmWriter& Ym2608(std::uint32_t clock) { return Put32(0x48, clock); }
    // The YM2610 (bit 31: the YM2610B, with all six FM channels).
    VgmWriter& Ym2610(std::uint32_t clock) { return Put32(0x4C, clock); }

    // The OPL family's clocks (the YM2413's is above), and writes to the YM2413 (OPLL),
    // YM3526 (OPL), YM3812 (OPL2), Y8950 (MSX-AUDIO) and YMF262 (OPL3, port 0 or 1);
    // instance 1 writes the second chip of the kind.
    VgmWriter& Ym3812(std::uint32_t clock) { return Put32(0x50, clock); }
    VgmWriter& Ym3526(std::uint32_t clock) { return Put32(0x54, clock); }
    VgmWriter& Y8950(std::uint32_t clock) { return Put32(0x58, clock); }
    VgmWriter& Ymf262(std::uint32_t clock) { return Put32(0x5C, clock); }
    VgmWriter& Opll(std::uint8_t reg, std::uint8_t data, int instance = 0) { return Twin(0x51, instance, reg, data); }
    VgmWriter& Opl(std::uint8_t reg, std::uint8_t data, int instance = 0) { return Twin(0x5B, instance, reg, data); }
    VgmWriter& Opl2(std::uint8_t reg, std::uint8_t data, int instance = 0) { return Twin(0x5A, instance, reg, data); }
    VgmWriter& MsxAudio(std::uint8_t reg, std::uint8_t data, int instance = 0) { return Twin(0x5C, instance, reg, data); }
    VgmWriter& Opl3(int port, std::uint8_t reg, std::uint8_t data, int instance = 0) {
        return Twin(static_cast<std::uint8_t>(port == 0 ? 0x5E : 0x5F), instance, reg, data);
    }
    // A write by command (0x5n; the second chip's twin is 0xAn).
    VgmWriter& Twin(std::uint8_t command, int instance, std::uint8_t reg, std::uint8_t data) {
        return Raw({static_cast<std::uint8_t>(instance == 0 ? command : command + 0x50), reg, data});
    }
    // Version 1.61 on: the Game Boy (DMG) and the NES APU (bit 31: with the FDS).
    VgmWriter& GameBoy(std::uint32_t clock) { return Put32(0x80, clock); }
    VgmWriter& NesApu(std::uint32_t clock) { return Put32(0x84, clock); }
    // The byte offset of the first command. The header is that long: fields at or past
    // it are not written. From 1.50 on the data offset field at 0x34 says where it is.
    VgmWriter& DataStart(std::uint32_t start) {
        dataStart_ = start;
        return *this;
    }
    // Raw header fields, written over whatever Bytes would fill in there; damaged and
    // unusual headers are made with them.
    VgmWriter& Field32(std::uint32_t offset, std::uint32_t value) {
        overrides_.push_back({offset, 4, value});
        return *this;
    }
    VgmWriter& Field8(std::uint32_t offset, std::uint8_t value) {
        overrides_.push_back({offset, 1, value});
        return *this;
    }

    // Commands. A write to the YM2151 and to the second one.
    VgmWriter& Fm(std::uint8_t reg, std::uint8_t data) { return Raw({0x54, reg, data}); }
    VgmWriter& Fm2(std::uint8_t reg, std::uint8_t data) { return Raw({0xA4, reg, data}); }
    // A write to the AY-3-8910 (register 0..0x7F) and to the second one.
    VgmWriter& Psg(std::uint8_t reg, std::uint8_t data) {
        return Raw({0xA0, static_cast<std::uint8_t>(reg & 0x7F), data});
    }
    VgmWriter& Psg2(std::uint8_t reg, std::uint8_t data) {
        return Raw({0xA0, static_cast<std::uint8_t>(reg | 0x80), data});
    }

    // A write to the YM2612 (OPN2) and to the YM2608 (OPNA) at port 0 or 1, and to the
    // YM2203 (OPN), which has port 0 only.
    VgmWriter& Opn2(int port, std::uint8_t reg, std::uint8_t data) {
        return Raw({static_cast<std::uint8_t>(port == 0 ? 0x52 : 0x53), reg, data});
    }
    VgmWriter& Opna(int port, std::uint8_t reg, std::uint8_t data) {
        return Raw({static_cast<std::uint8_t>(port == 0 ? 0x56 : 0x57), reg, data});
    }
    VgmWriter& Opn(std::uint8_t reg, std::uint8_t data) { return Raw({0x55, reg, data}); }
    // A write to the YM2610 (OPNB) at port 0 or 1, and to the second one.
    VgmWriter& Opnb(int port, std::uint8_t reg, std::uint8_t data) {
        return Raw({static_cast<std::uint8_t>(port == 0 ? 0x58 : 0x59), reg, data});
    }
    VgmWriter& Opnb2(int port, std::uint8_t reg, std::uint8_t data) {
        return Raw({static_cast<std::uint8_t>(port == 0 ? 0xA8 : 0xA9), reg, data});
    }
    // A write to the NES APU, register aa = 0x00-0x7F ($4000-$4017 at 0x00-0x17, the FDS
    // above), and to the second one.
    VgmWriter& Nes(std::uint8_t reg, std::uint8_t data) {
        return Raw({0xB4, static_cast<std::uint8_t>(reg & 0x7F), data});
    }
    VgmWriter& Nes2(std::uint8_t reg, std::uint8_t data) {
        return Raw({0xB4, static_cast<std::uint8_t>(reg | 0x80), data});
    }
    // A write to the Game Boy, register aa = 0x00-0x7F (0xFF10 + aa), and to the second one.
    VgmWriter& Gb(std::uint8_t reg, std::uint8_t data) {
        return Raw({0xB3, static_cast<std::uint8_t>(reg & 0x7F), data});
    }
    VgmWriter& Gb2(std::uint8_t reg, std::uint8_t data) {
        return Raw({0xB3, static_cast<std::uint8_t>(reg | 0x80), data});
    }
    // A byte to the SN76489, and the Game Gear's stereo byte.
    VgmWriter& Sn(std::uint8_t data) { return Raw({0x50, data}); }
    VgmWriter& GgStereo(std::uint8_t data) { return Raw({0x4F, data}); }

    // The HuC6280 PSG (header 0xA4, from 1.61) and the K051649 SCC (header 0x9C, from
    // 1.61; bit 31 of the clock: the K052539, SCC+). A HuC6280 register write (0xB9 aa dd,
    // bit 7 of aa the second chip) and an SCC write to port pp (0xD2 pp aa dd, bit 7 of pp
    // the second chip), to the first chip and to the second.
    VgmWriter& HuC6280(std::uint32_t clock) { return Put32(0xA4, clock); }
    VgmWriter& K051649(std::uint32_t clock) { return Put32(0x9C, clock); }
    VgmWriter& Huc(std::uint8_t reg, std::uint8_t data) {
        return Raw({0xB9, static_cast<std::uint8_t>(reg & 0x7F), data});
    }
    VgmWriter& Huc2(std::uint8_t reg, std::uint8_t data) {
        return Raw({0xB9, static_cast<std::uint8_t>(reg | 0x80), data});
    }
    VgmWriter& Scc(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
        return Raw({0xD2, static_cast<std::uint8_t>(port & 0x7F), reg, data});
    }
    VgmWriter& Scc2(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
        return Raw({0xD2, static_cast<std::uint8_t>(port | 0x80), reg, data});
    }

    // A wait of any length in the shortest commands: 0x62 for 735 samples, 0x63 for
    // 882, 0x70-0x7F up to 16, else 0x61 of up to 65535 each. Nothing for 0.
    VgmWriter& Wait(std::uint64_t samples) {
        if (samples == 735) return WaitNtsc();
        if (samples == 882) return WaitPal();
        while (samples > 0xFFFF) {
            WaitWord(0xFFFF);
            samples -= 0xFFFF;
        }
        if (samples == 0) return *this;
        if (samples <= 16) return WaitShort(static_cast<std::uint8_t>(samples));
        return WaitWord(static_cast<std::uint16_t>(samples));
    }
    // Each form as asked: 0x61 nn nn, 0x62 (735), 0x63 (882), 0x7n (n + 1 = 1..16
    // samples) and 0x8n (a YM2612 sample, then n = 0..15 samples).
    VgmWriter& WaitWord(std::uint16_t samples) {
        samples_ += samples;
        return Raw({0x61, static_cast<std::uint8_t>(samples & 0xFF), static_cast<std::uint8_t>(samples >> 8)});
    }
    VgmWriter& WaitNtsc() {
        samples_ += 735;
        return Raw({0x62});
    }
    VgmWriter& WaitPal() {
        samples_ += 882;
        return Raw({0x63});
    }
    VgmWriter& WaitShort(std::uint8_t samples) {
        if (samples < 1 || samples > 16) throw std::invalid_argument("a short wait is 1 to 16 samples");
        samples_ += samples;
        return Raw({static_cast<std::uint8_t>(0x70 + samples - 1)});
    }
    VgmWriter& SampleWait(std::uint8_t samples) {
        if (samples > 15) throw std::invalid_argument("a sample wait is 0 to 15 samples");
        samples_ += samples;
        return Raw({static_cast<std::uint8_t>(0x80 + samples)});
    }
    // Whole frames of 735 samples, one 0x62 each.
    VgmWriter& WaitFrames(unsigned frames) {
        for (unsigned i = 0; i < frames; ++i) WaitNtsc();
        return *this;
    }

    // The end of the sound data.
    VgmWriter& End() { return Raw({0x66}); }
    // Playback returns here at the end: the loop offset and the loop's samples are set
    // from this point on.
    VgmWriter& LoopHere() {
        loopAt_ = data_.size();
        loopSamplesFrom_ = samples_;
        looped_ = true;
        return *this;
    }
    // A data block: 0x67 0x66 type size, then the payload. sizeFlags is OR-ed into the
    // size field (bit 31 is not part of the size).
    VgmWriter& DataBlock(std::uint8_t type, std::span<const std::uint8_t> payload, std::uint32_t sizeFlags = 0) {
        const std::uint32_t size = static_cast<std::uint32_t>(payload.size()) | sizeFlags;
        Raw({0x67, 0x66, type});
        Append32(data_, size);
        return Raw(payload);
    }
    // Bytes as they are, commands of other chips and damaged commands among them.
    VgmWriter& Raw(std::initializer_list<std::uint8_t> bytes) {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    VgmWriter& Raw(std::span<const std::uint8_t> bytes) {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // A GD3 tag after the data: its eleven strings as UTF-16LE.
    VgmWriter& Tag(const Gd3Tag& tag) {
        std::vector<std::uint8_t> strings;
        for (const std::string* s : {&tag.TitleEnglish, &tag.TitleJapanese, &tag.GameEnglish, &tag.GameJapanese,
                                     &tag.SystemEnglish, &tag.SystemJapanese, &tag.AuthorEnglish, &tag.AuthorJapanese,
                                     &tag.ReleaseDate, &tag.Ripper, &tag.Notes}) {
            AppendUtf16(strings, *s);
        }
        std::vector<std::uint8_t> bytes{'G', 'd', '3', ' '};
        Append32(bytes, 0x100);
        Append32(bytes, static_cast<std::uint32_t>(strings.size()));
        bytes.insert(bytes.end(), strings.begin(), strings.end());
        return TagBytes(std::move(bytes));
    }
    // Tag bytes as they are (a damaged tag); the GD3 offset points at them.
    VgmWriter& TagBytes(std::vector<std::uint8_t> bytes) {
        tag_ = std::move(bytes);
        tagged_ = true;
        return *this;
    }

    // Samples waited so far.
    std::uint64_t Samples() const { return samples_; }

    // The whole file: the header (end-of-file, version, GD3, total samples, loop and
    // data offsets filled in, each relative to its own field), the data, the tag.
    std::vector<std::uint8_t> Bytes() const {
        std::array<std::uint8_t, kFullHeader> header = header_;
        const std::uint64_t tagAt = dataStart_ + data_.size();
        const std::uint64_t size = tagAt + tag_.size();
        header[0] = 'V';
        header[1] = 'g';
        header[2] = 'm';
        header[3] = ' ';
        Set32(header, 0x04, static_cast<std::uint32_t>(size - 0x04));
        Set32(header, 0x08, version_);
        if (tagged_) Set32(header, 0x14, static_cast<std::uint32_t>(tagAt - 0x14));
        Set32(header, 0x18, static_cast<std::uint32_t>(samples_));
        if (looped_) {
            Set32(header, 0x1C, static_cast<std::uint32_t>(dataStart_ + loopAt_ - 0x1C));
            Set32(header, 0x20, static_cast<std::uint32_t>(samples_ - loopSamplesFrom_));
        }
        if (version_ >= 0x150) Set32(header, 0x34, dataStart_ - 0x34);
        for (const Override& o : overrides_) {
            for (std::uint32_t i = 0; i < o.size; ++i) {
                header.at(o.offset + i) = static_cast<std::uint8_t>(o.value >> (8 * i));
            }
        }
        std::vector<std::uint8_t> out(header.begin(), header.begin() + std::min(dataStart_, kFullHeader));
        out.resize(dataStart_, 0);
        out.insert(out.end(), data_.begin(), data_.end());
        out.insert(out.end(), tag_.begin(), tag_.end());
        return out;
    }

    void Save(const std::string& path) const {
        const std::vector<std::uint8_t> bytes = Bytes();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + path);
    }

private:
    struct Override {
        std::uint32_t offset, size, value;
    };

    VgmWriter& Put32(std::uint32_t offset, std::uint32_t value) {
        Set32(header_, offset, value);
        return *this;
    }
    static void Set32(std::array<std::uint8_t, kFullHeader>& header, std::uint32_t offset, std::uint32_t value) {
        for (std::uint32_t i = 0; i < 4; ++i) header[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    static void Append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    static void Append16(std::vector<std::uint8_t>& out, std::uint32_t unit) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    // The UTF-8 text as UTF-16LE code units, then the terminating 0x0000.
    static void AppendUtf16(std::vector<std::uint8_t>& out, const std::string& text) {
        for (std::size_t i = 0; i < text.size();) {
            const auto lead = static_cast<std::uint8_t>(text[i]);
            const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
            if (length == 0 || i + length > text.size()) throw std::invalid_argument("not UTF-8: " + text);
            std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
            for (std::size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<std::uint8_t>(text[i + k]) & 0x3Fu);
            i += length;
            if (code >= 0x10000) {
                code -= 0x10000;
                Append16(out, 0xD800 + (code >> 10));
                Append16(out, 0xDC00 + (code & 0x3FF));
            } else {
                Append16(out, code);
            }
        }
        Append16(out, 0);
    }

    std::uint32_t version_;
    std::uint32_t dataStart_;
    std::array<std::uint8_t, kFullHeader> header_{};
    std::vector<Override> overrides_;
    std::vector<std::uint8_t> data_;
    std::vector<std::uint8_t> tag_;
    bool tagged_ = false;
    std::uint64_t samples_ = 0;
    bool looped_ = false;
    std::size_t loopAt_ = 0;
    std::uint64_t loopSamplesFrom_ = 0;
};

// The bytes compressed as one gzip member (deflate with the gzip header and trailer) at
// the zlib level given.
inline std::vector<std::uint8_t> Gzip(std::span<const std::uint8_t> bytes, int level = Z_BEST_COMPRESSION) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

}  // namespace regmidi
