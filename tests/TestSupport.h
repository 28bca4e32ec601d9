// Shared fixtures of the tests: a scratch folder, converting a log held in memory, and
// reading back the events of a MIDI file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/rglUnit.h"
#include "examples/RglWriter.h"

namespace regmidi::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder, removed with everything in it at the end of the scope.
class ScratchDir {
public:
    ScratchDir() {
        // Memory-backed where there is such a folder: every conversion syncs its outputs.
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "regmidi-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::string Folder() const { return path_.string() + "/"; }

private:
    std::filesystem::path path_;
};

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// The entries of a folder: outputs plus whatever temporary file was left behind.
inline std::size_t FilesIn(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// One message of a track with its absolute tick.
struct Message {
    std::uint32_t Tick;
    Bytes Data;
    bool operator==(const Message&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Message& m) {
    os << "@" << m.Tick << ":";
    for (auto b : m.Data) os << ' ' << std::hex << static_cast<int>(b) << std::dec;
    return os;
}

// The messages of a format-0 file written by the converter (no running status).
// Fails the calling test on anything malformed.
inline std::vector<Message> ParseMidi(const Bytes& file) {
    std::vector<Message> out;
    EXPECT_GE(file.size(), 22u);
    if (file.size() < 22) return out;
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "MThd");
    EXPECT_EQ(std::string(file.begin() + 14, file.begin() + 18), "MTrk");
    const std::size_t length = std::size_t{file[18]} << 24 | std::size_t{file[19]} << 16 |
                               std::size_t{file[20]} << 8 | file[21];
    EXPECT_EQ(length, file.size() - 22);
    std::size_t p = 22;
    std::uint32_t tick = 0;
    while (p < file.size()) {
        std::uint32_t delta = 0;
        int n = 0;
        do {
            if (p >= file.size() || ++n > 4) {
                ADD_FAILURE() << "bad delta at " << p;
                return out;
            }
            delta = delta << 7 | (file[p] & 0x7F);
        } while (file[p++] & 0x80);
        tick += delta;
        if (p >= file.size()) {
            ADD_FAILURE() << "missing message";
            return out;
        }
        const std::uint8_t status = file[p];
        std::size_t size = 0;
        if (status == 0xFF) {
            // FF type length data, the length a variable-length quantity.
            std::size_t length = 0, q = p + 2;
            do {
                if (q >= file.size() || q - p > 5) {
                    ADD_FAILURE() << "bad meta length at " << p;
                    return out;
                }
                length = length << 7 | (file[q] & 0x7Fu);
            } while (file[q++] & 0x80);
            size = q - p + length;
        } else if (status == 0xF0) {
            size = 2 + (p + 1 < file.size() ? file[p + 1] : 0);
        } else if ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) {
            size = 2;
        } else if (status & 0x80) {
            size = 3;
        } else {
            ADD_FAILURE() << "running status at " << p;
            return out;
        }
        if (p + size > file.size()) {
            ADD_FAILURE() << "message cut short at " << p;
            return out;
        }
        out.push_back({tick, Bytes(file.begin() + static_cast<long>(p), file.begin() + static_cast<long>(p + size))});
        p += size;
    }
    EXPECT_FALSE(out.empty());
    if (!out.empty()) {
        EXPECT_EQ(out.back().Data, (Bytes{0xFF, 0x2F, 0x00})) << "end of track is not last";
    }
    return out;
}

using Messages = std::vector<Message>;

// The end-of-track meta event.
inline const Bytes kEndOfTrack{0xFF, 0x2F, 0x00};

// The messages after the 149 setup events.
inline std::vector<Message> AfterSetup(const std::vector<Message>& all) {
    if (all.size() < 149) return {};
    return std::vector<Message>(all.begin() + 149, all.end());
}

// The message of the error a conversion raises; "no error" when it returns.
inline std::string ConversionError(TrglFormat& format, const std::string& log) {
    try {
        format.Convert(log);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

inline const std::string kReadFailed = "ファイルの読み込みに失敗しました";

struct Settings {
    bool PanOutput = true;
    bool IgnoreSoftEnvelope = false;
    std::int32_t BarDelta = 192;
    bool ExtraMode = false;
};

// The settings, and the marker folder (where no marker file is) in the scratch folder.
inline void ApplySettings(TrglFormat& format, const Settings& s, const ScratchDir& dir) {
    format.MarkerFolder = dir.Folder();
    format.PanOutput = s.PanOutput;
    format.IgnoreSoftEnvelope = s.IgnoreSoftEnvelope;
    format.BarDelta = s.BarDelta;
    format.ForceExtraMode = s.ExtraMode;
}

// Converts a log held in memory in a scratch folder and returns the MIDI file's bytes
// (empty when the conversion refused the file).
inline Bytes ConvertLog(const Bytes& log, const Settings& s = {}, Bytes* bank = nullptr) {
    ScratchDir dir;
    TrglFormat format;
    ApplySettings(format, s, dir);
    WriteBytes(dir.File("song.rgl"), log);
    if (!format.Convert(dir.File("song.rgl"))) return {};
    if (bank != nullptr) *bank = ReadFile(dir.File("song.vm3"));
    return ReadFile(dir.File("song.mid"));
}

inline std::vector<Message> ConvertEvents(const RglWriter& log, const Settings& s = {}) {
    return AfterSetup(ParseMidi(ConvertLog(log.Bytes(), s)));
}

}  // namespace regmidi::test
