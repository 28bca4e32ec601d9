// Which pitch the FM channels of a register log or VGM sound at, against the notes and
// bends of the MIDI file converted from it:
//
//     heard_check INPUT FILE.mid [MIN_START_SHARE MIN_HELD_SHARE]
//     heard_check --rendered FILE.wav FILE.mid [MIN_START_SHARE MIN_HELD_SHARE]
//
// Each FM channel (a YM2151's, or an OPN's: YM2612, YM2203, YM2608) is played alone from
// its register writes by the sine operators of tests/FmVoice.h, at the tone its pitch
// registers give (computed here in floating point from the chips' formulas), while its
// slots are keyed. A pitch tracker then listens:
// - at each note start on the channel (a window from 30 ms after the note-on), where the
//   tracked pitch is set beside the note and bend in force: at the heard pitch (within
//   half a semitone), an octave off, or other;
// - through each held note, every second frame, beside the note and bend in force at the
//   window's middle.
// Windows that the note does not fill, or where the tracker finds no period, are not
// judged. With the two shares (percent) given, it exits 1 when either share falls below.
// With --rendered the tracker listens to a synthesizer's rendering of the MIDI file
// instead (16-bit PCM at 44100 Hz, its channels mixed), which should hold one MIDI
// channel alone: whether the synthesizer plays the notes and bends as the file means them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/FmVoice.h"

namespace {

using regmidi::test::kVoiceSampleRate;
using Bytes = std::vector<std::uint8_t>;

Bytes Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
    if (at + 4 > b.size()) return 0;
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

// The state of one FM channel: the tone of multiple 1 (Hz), the connection, the operators
// (M1, C1, M2, C2) and which slots are keyed.
struct Channel {
    double hz = 0;
    int con = 0;
    std::array<int, 4> mul{}, tl{}, ar{};
    unsigned keyed = 0;  // bit per operator
};

constexpr int kFmChannels = 8;

// A snapshot of every channel from a sample on.
struct Snapshot {
    std::uint64_t sample;
    std::array<Channel, kFmChannels> channels;
};

enum class Chip { Ym2151, Ym2612, Ym2203, Ym2608 };

// The registers of the chip as the writes come, turned into channel states.
class ChipModel {
public:
    ChipModel(Chip chip, std::uint32_t clock) : chip_(chip), clock_(clock) {}

    void Write(int port, std::uint8_t reg, std::uint8_t data) {
        if (chip_ == Chip::Ym2151) {
            Opm(reg, data);
        } else {
            Opn(port, reg, data);
        }
    }
    const std::array<Channel, kFmChannels>& Channels() const { return ch_; }

private:
    // YM2151: 08 key (slots in bits 3-6: M1, C1, M2, C2), 20+ch connection, 28+ch key code,
    // 30+ch key fraction, 40/60/80 + slot + ch multiple, total level, attack rate.
    void Opm(std::uint8_t reg, std::uint8_t data) {
        if (reg == 0x08) {
            Channel& c = ch_[data & 7];
            c.keyed = 0;
            for (int op = 0; op < 4; ++op) c.keyed |= ((data >> (3 + op)) & 1u) << op;
            return;
        }
        if (reg < 0x20) return;
        const int ch = reg & 7;
        Channel& c = ch_[static_cast<std::size_t>(ch)];
        if (reg < 0x28) {
            c.con = data & 7;
        } else if (reg < 0x30) {
            kc_[static_cast<std::size_t>(ch)] = data & 0x7F;
            OpmTone(ch);
        } else if (reg < 0x38) {
            kf_[static_cast<std::size_t>(ch)] = data >> 2;
            OpmTone(ch);
        } else if (reg >= 0x40) {
            const auto op = static_cast<std::size_t>(2 * ((reg >> 3) & 1) + ((reg >> 4) & 1));
            if (reg < 0x60) c.mul[op] = data & 15;
            else if (reg < 0x80) c.tl[op] = data & 0x7F;
            else if (reg < 0xA0) c.ar[op] = data & 0x1F;
        }
    }
    void OpmTone(int ch) {
        // The note names of the codes, as semitones above C#; codes 3, 7, 11, 15 sound as
        // the next code.
        static constexpr int kSemitone[16] = {0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12};
        const int kc = kc_[static_cast<std::size_t>(ch)], kf = kf_[static_cast<std::size_t>(ch)];
        // Key code 0x4A is 440 Hz at 3579545 Hz; key code 0 is C#0, 8 semitones and 4 octaves under it.
        const double semitones = 12 * ((kc >> 4) - 4) + kSemitone[kc & 15] - 8 + kf / 64.0;
        ch_[static_cast<std::size_t>(ch)].hz = 440 * std::exp2(semitones / 12) * clock_ / 3579545.0;
    }

    // OPN: 28 key (slots 1-4 in bits 4-7, channel 0-2 or 4-6), 2D-2F prescaler, per port
    // 30/40/50 + slot + ch multiple, total level, attack rate (slot offsets 0, 4, 8, 12 =
    // M1, M2, C1, C2), A4+ch block and F-number high (latched), A0+ch F-number low, B0+ch
    // connection.
    void Opn(int port, std::uint8_t reg, std::uint8_t data) {
        if (port == 0 && reg == 0x28) {
            const int ch = (data & 3) + ((data & 4) != 0 ? 3 : 0);
            if ((data & 3) == 3 || ch >= 6) return;
            Channel& c = ch_[static_cast<std::size_t>(ch)];
            static constexpr int kOpOfSlot[4] = {0, 2, 1, 3};  // slots 1, 2, 3, 4 = M1, C1, M2, C2
            c.keyed = 0;
            for (int slot = 0; slot < 4; ++slot) c.keyed |= ((data >> (4 + slot)) & 1u) << kOpOfSlot[slot];
            return;
        }
        if (port == 0 && reg >= 0x2D && reg <= 0x2F && chip_ != Chip::Ym2612) {
            prescale_ = reg == 0x2D ? 6 : reg == 0x2F ? 2 : prescale_ == 6 ? 3 : prescale_;
            for (int ch = 0; ch < 6; ++ch) OpnTone(ch);
            return;
        }
        if (reg < 0x30 || (reg & 3) == 3) return;
        const int ch = (reg & 3) + 3 * port;
        Channel& c = ch_[static_cast<std::size_t>(ch)];
        if (reg < 0xA0) {
            static constexpr std::size_t kOpOfOffset[4] = {0, 2, 1, 3};
            const std::size_t op = kOpOfOffset[(reg >> 2) & 3];
            if (reg < 0x40) c.mul[op] = data & 15;
            else if (reg < 0x50) c.tl[op] = data & 0x7F;
            else if (reg < 0x60) c.ar[op] = data & 0x1F;
        } else if (reg < 0xA4) {
            fnum_[static_cast<std::size_t>(ch)] = (latch_ & 7) << 8 | data;
            block_[static_cast<std::size_t>(ch)] = (latch_ >> 3) & 7;
            OpnTone(ch);
        } else if (reg < 0xA8) {
            latch_ = data;
        } else if (reg >= 0xB0 && reg < 0xB4) {
            c.con = data & 7;
        }
    }
    void OpnTone(int ch) {
        const double divider = chip_ == Chip::Ym2612 ? 144 : chip_ == Chip::Ym2608 ? 24.0 * prescale_ : 12.0 * prescale_;
        const auto c = static_cast<std::size_t>(ch);
        ch_[c].hz = fnum_[c] * std::exp2(block_[c] - 1) * clock_ / (divider * 1048576.0);
    }

    Chip chip_;
    double clock_;
    std::array<Channel, kFmChannels> ch_{};
    std::array<int, kFmChannels> kc_{}, kf_{};
    std::array<int, 6> fnum_{}, block_{};
    int latch_ = 0, prescale_ = 6;
};

// The channel states over time, from a register log (a 4 MHz YM2151; frames of 735
// samples) or an uncompressed VGM.
std::vector<Snapshot> ReadInput(const Bytes& in) {
    std::vector<Snapshot> out;
    std::uint64_t sample = 0;
    const auto mark = [&](const ChipModel& m) {
        if (!out.empty() && out.back().sample == sample) {
            out.back().channels = m.Channels();
        } else {
            out.push_back({sample, m.Channels()});
        }
    };
    if (in.size() >= 3 && in[0] == 'R' && in[1] == 'G' && in[2] == 'L') {
        ChipModel m(Chip::Ym2151, 4000000);
        for (std::size_t p = 256; p + 1 < in.size();) {
            const std::uint8_t kind = in[p + 1];
            if (kind == 0) {
                mark(m);
                sample += 735u * in[p];
                p += 2;
            } else if (kind == 2) {
                p += 4;
            } else {
                if (kind != 3) m.Write(0, kind, in[p]);
                p += 2;
            }
        }
        mark(m);
        return out;
    }
    if (in.size() < 0x40 || in[0] != 'V' || in[1] != 'g' || in[2] != 'm') throw std::runtime_error("neither a register log nor a VGM");
    const std::uint32_t dataOffset = Le32(in, 0x34);
    const std::size_t start = dataOffset == 0 ? 0x40 : 0x34 + dataOffset;
    struct Field {
        std::size_t offset;
        Chip chip;
        std::uint8_t command;  // port 0's; port 1 is command + 1
    };
    const Field fields[] = {{0x30, Chip::Ym2151, 0x54}, {0x2C, Chip::Ym2612, 0x52}, {0x44, Chip::Ym2203, 0x55}, {0x48, Chip::Ym2608, 0x56}};
    const Field* chip = nullptr;
    for (const Field& f : fields) {
        if (f.offset < start && (Le32(in, f.offset) & 0x3FFFFFFF) != 0) {
            chip = &f;
            break;
        }
    }
    if (chip == nullptr) throw std::runtime_error("no FM chip in the VGM");
    ChipModel m(chip->chip, Le32(in, chip->offset) & 0x3FFFFFFF);
    for (std::size_t p = start; p < in.size();) {
        const std::uint8_t c = in[p];
        const auto wait = [&](std::uint64_t n) {
            mark(m);
            sample += n;
        };
        if (c == 0x66) break;
        if (c == chip->command || (c == chip->command + 1 && chip->chip != Chip::Ym2151 && chip->chip != Chip::Ym2203)) {
            if (p + 3 > in.size()) break;
            m.Write(c - chip->command, in[p + 1], in[p + 2]);
            p += 3;
        } else if (c == 0x61) {
            if (p + 3 > in.size()) break;
            wait(in[p + 1] | in[p + 2] << 8);
            p += 3;
        } else if (c == 0x62 || c == 0x63) {
            wait(c == 0x62 ? 735 : 882);
            p += 1;
        } else if (c >= 0x70 && c <= 0x8F) {
            wait(c <= 0x7F ? (c & 15) + 1 : c & 15);
            p += 1;
        } else if (c == 0x4F || c == 0x50) {
            p += 2;
        } else if ((c >= 0x51 && c <= 0x5F) || (c >= 0xA0 && c <= 0xBF)) {
            p += 3;
        } else if (c == 0x67) {
            p += 7 + (Le32(in, p + 3) & 0x7FFFFFFF);
        } else {
            throw std::runtime_error("VGM command " + std::to_string(c) + " not read by this check");
        }
    }
    mark(m);
    return out;
}

// One sounding stretch of a MIDI channel: a note from its note-on to its note-off, and
// the bends in force over it (sample, semitones of bend).
struct MidiNote {
    int channel, note;
    std::uint64_t on, off;  // samples
    std::vector<std::pair<std::uint64_t, double>> bends;  // from `on` on, the first at `on`
    double PitchAt(std::uint64_t s) const {
        double bend = 0;
        for (const auto& [at, b] : bends) {
            if (at <= s) bend = b;
        }
        return note + bend;
    }
};

std::uint32_t Vlq(const Bytes& b, std::size_t& p) {
    std::uint32_t v = 0;
    while (p < b.size()) {
        const std::uint8_t x = b[p++];
        v = v << 7 | (x & 0x7F);
        if ((x & 0x80) == 0) break;
    }
    return v;
}

// The notes of a format-0 file as the converter writes it (no running status), with a
// bend range of 12 semitones; bends counts the FM channels' bends after the setup.
std::vector<MidiNote> ReadMidi(const Bytes& b, int& bends) {
    if (b.size() < 22 || b[0] != 'M' || b[14] != 'M') throw std::runtime_error("not a MIDI file");
    const double division = b[12] << 8 | b[13];
    double usPerQuarter = 500000;
    std::uint64_t tick = 0, lastTick = 0;
    double seconds = 0;
    std::array<double, 16> bend{};
    std::map<int, MidiNote> open;  // by channel
    std::vector<MidiNote> notes;
    bends = 0;
    for (std::size_t p = 22; p < b.size();) {
        tick += Vlq(b, p);
        seconds += (tick - lastTick) * usPerQuarter / 1e6 / division;
        lastTick = tick;
        const auto now = static_cast<std::uint64_t>(std::llround(seconds * kVoiceSampleRate));
        const std::uint8_t status = b[p];
        if (status == 0xFF) {
            const std::uint8_t type = b[p + 1];
            std::size_t q = p + 2;
            const std::uint32_t length = Vlq(b, q);
            if (type == 0x51) usPerQuarter = b[q] << 16 | b[q + 1] << 8 | b[q + 2];
            p = q + length;
            continue;
        }
        if (status == 0xF0) {
            std::size_t q = p + 1;
            const std::uint32_t length = Vlq(b, q);
            p = q + length;
            continue;
        }
        const int ch = status & 15, kind = status & 0xF0;
        const std::size_t size = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
        if (kind == 0xE0) {
            bend[static_cast<std::size_t>(ch)] = ((b[p + 2] << 7 | b[p + 1]) - 8192) * 12.0 / 8192;
            if (tick > 0 && ch < kFmChannels) ++bends;  // the setup's are at tick 0
            if (auto it = open.find(ch); it != open.end()) it->second.bends.push_back({now, bend[static_cast<std::size_t>(ch)]});
        } else if (kind == 0x90 && b[p + 2] != 0) {
            open[ch] = {ch, b[p + 1], now, now, {{now, bend[static_cast<std::size_t>(ch)]}}};
        } else if (kind == 0x80 || kind == 0x90) {
            if (auto it = open.find(ch); it != open.end() && it->second.note == b[p + 1]) {
                it->second.off = now;
                notes.push_back(it->second);
                open.erase(it);
            }
        }
        p += size;
    }
    return notes;
}

// The samples of a 16-bit PCM WAV file at kVoiceSampleRate, its channels mixed.
std::vector<double> ReadWav(const Bytes& b) {
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" || std::string(b.begin() + 8, b.begin() + 12) != "WAVE") {
        throw std::runtime_error("not a WAV file");
    }
    int channels = 0;
    for (std::size_t p = 12; p + 8 <= b.size();) {
        const std::string id(b.begin() + static_cast<std::ptrdiff_t>(p), b.begin() + static_cast<std::ptrdiff_t>(p + 4));
        const std::size_t size = Le32(b, p + 4), body = p + 8;
        if (body + size > b.size()) throw std::runtime_error("WAV chunk " + id + " past the end of the file");
        if (id == "fmt ") {
            if (size < 16 || (b[body] | b[body + 1] << 8) != 1 || Le32(b, body + 4) != kVoiceSampleRate ||
                (b[body + 14] | b[body + 15] << 8) != 16) {
                throw std::runtime_error("a WAV file of 16-bit PCM at 44100 Hz expected");
            }
            channels = b[body + 2] | b[body + 3] << 8;
        } else if (id == "data") {
            if (channels == 0) throw std::runtime_error("WAV data before its format");
            std::vector<double> out(size / (2 * static_cast<std::size_t>(channels)), 0.0);
            for (std::size_t i = 0; i < out.size(); ++i) {
                for (int c = 0; c < channels; ++c) {
                    const std::size_t at = body + 2 * (i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c));
                    out[i] += static_cast<std::int16_t>(b[at] | b[at + 1] << 8) / 32768.0;
                }
            }
            return out;
        }
        p = body + size + (size & 1);
    }
    throw std::runtime_error("no WAV data");
}

// One FM channel played alone over the whole input.
std::vector<double> Render(const std::vector<Snapshot>& states, int ch, std::uint64_t length) {
    constexpr double kTwoPi = 6.283185307179586;
    static constexpr std::array<unsigned, 4> kFeeds[8] = {
        {2, 4, 8, 0}, {4, 4, 8, 0}, {8, 4, 8, 0}, {2, 8, 8, 0}, {2, 0, 8, 0}, {14, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 0, 0},
    };
    std::vector<double> out(length, 0.0);
    std::array<double, 4> phase{};  // cycles
    for (std::size_t i = 0; i < states.size(); ++i) {
        const Channel& c = states[i].channels[static_cast<std::size_t>(ch)];
        const std::uint64_t from = states[i].sample, to = i + 1 < states.size() ? states[i + 1].sample : length;
        if (c.keyed == 0 || c.hz <= 0) continue;
        std::array<double, 4> level{}, step{};
        for (std::size_t op = 0; op < 4; ++op) {
            const bool sounds = (c.keyed >> op & 1) != 0 && c.ar[op] != 0;
            level[op] = sounds ? std::pow(10.0, -0.75 * c.tl[op] / 20) : 0.0;
            step[op] = c.hz * (c.mul[op] == 0 ? 0.5 : c.mul[op]) / kVoiceSampleRate;
        }
        const auto& feeds = kFeeds[c.con & 7];
        for (std::uint64_t s = from; s < std::min(to, length); ++s) {
            std::array<double, 4> modulation{};
            double sum = 0;
            for (std::size_t op = 0; op < 4; ++op) {
                const double value = level[op] * std::sin(kTwoPi * phase[op] + modulation[op]);
                phase[op] += step[op];
                phase[op] -= std::floor(phase[op]);
                for (std::size_t j = 0; j < 4; ++j) {
                    if ((feeds[op] >> j & 1) != 0) modulation[j] += 4 * kTwoPi * value;
                }
                if (feeds[op] == 0) sum += value;
            }
            out[s] = sum;
        }
    }
    return out;
}

constexpr std::uint64_t kWindow = 3200;  // samples a judgement listens to (2048 and the longest lag)

// The tracked pitch (MIDI semitones) of the window from sample `from`, or NaN.
double Heard(const std::vector<double>& audio, std::uint64_t from) {
    if (from + kWindow > audio.size()) return NAN;
    const std::vector<double> window(audio.begin() + static_cast<std::ptrdiff_t>(from),
                                     audio.begin() + static_cast<std::ptrdiff_t>(from + kWindow));
    double energy = 0;
    for (double x : window) energy += x * x;
    if (energy / kWindow < 1e-6) return NAN;
    const double hz = regmidi::test::TrackPitch(window, 40, 2000);
    return hz > 0 ? 69 + 12 * std::log2(hz / 440) : NAN;
}

}  // namespace

int main(int argc, char** argv) {
    const bool rendered = argc > 1 && std::string(argv[1]) == "--rendered";
    if (rendered) {
        --argc;
        ++argv;
    }
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: heard_check [--rendered FILE.wav | INPUT] FILE.mid [MIN_START_SHARE MIN_HELD_SHARE]\n");
        return 2;
    }
    try {
        const std::vector<Snapshot> states = rendered ? std::vector<Snapshot>{} : ReadInput(Load(argv[1]));
        const std::vector<double> recording = rendered ? ReadWav(Load(argv[1])) : std::vector<double>{};
        int bends = 0;
        const std::vector<MidiNote> notes = ReadMidi(Load(argv[2]), bends);
        std::uint64_t length = states.empty() ? 0 : states.back().sample;
        for (const MidiNote& n : notes) length = std::max(length, n.off);
        int fmNotes = 0, judged = 0, atPitch = 0, octave = 0, held = 0, heldAtPitch = 0;
        for (int ch = 0; ch < kFmChannels; ++ch) {
            bool any = false;
            for (const MidiNote& n : notes) any = any || n.channel == ch;
            if (!any) continue;
            const std::vector<double> audio = rendered ? recording : Render(states, ch, length + kWindow);
            for (const MidiNote& n : notes) {
                if (n.channel != ch) continue;
                ++fmNotes;
                const std::uint64_t from = n.on + kVoiceSampleRate * 30 / 1000;
                if (from + kWindow <= n.off) {
                    const double heard = Heard(audio, from);
                    if (!std::isnan(heard)) {
                        ++judged;
                        const double off = heard - n.PitchAt(from + kWindow / 2);
                        if (std::fabs(off) <= 0.5) ++atPitch;
                        else if (std::fabs(std::fabs(off) - 12) <= 0.5) ++octave;
                    }
                }
                for (std::uint64_t s = n.on; s + kWindow <= n.off; s += 2 * 735) {
                    const double heard = Heard(audio, s);
                    if (std::isnan(heard)) continue;
                    ++held;
                    if (std::fabs(heard - n.PitchAt(s + kWindow / 2)) <= 0.5) ++heldAtPitch;
                }
            }
        }
        const auto percent = [](int part, int whole) { return whole == 0 ? 100.0 : 100.0 * part / whole; };
        std::printf("%s: %d FM notes, %d bends; note starts judged %d: at the heard pitch %d (%.1f%%), an octave off %d, other %d; "
                    "held windows judged %d: at the heard pitch %.1f%%\n",
                    std::filesystem::path(argv[2]).filename().c_str(), fmNotes, bends, judged, atPitch, percent(atPitch, judged), octave, judged - atPitch - octave, held,
                    percent(heldAtPitch, held));
        if (argc == 5 && (percent(atPitch, judged) < std::stod(argv[3]) || percent(heldAtPitch, held) < std::stod(argv[4]))) {
            std::printf("FAIL: below %s%% of note starts or %s%% of held windows at the heard pitch\n", argv[3], argv[4]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "heard_check: %s\n", e.what());
        return 2;
    }
    return 0;
}
