// Shared fixtures of the tests: converting a log held in memory and reading back the
// events of a MIDI file; the scratch folder (ScratchDir.h) and the MIDI reader
// (MidiFile.h) are shared with the fuzz targets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/rglUnit.h"
#include "tests/Language.h"
#include "examples/RglWriter.h"
#include "tests/MidiFile.h"
#include "tests/ScratchDir.h"

namespace regmidi::test {

using Bytes = std::vector<std::uint8_t>;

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

// The messages of a file written by the converter. Fails the calling test on anything
// malformed.
inline std::vector<Message> ParseMidi(const Bytes& file) {
    ParsedMidi parsed = ParseMidiFile(file);
    EXPECT_EQ(parsed.Problem, "");
    return std::move(parsed.Messages);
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


struct Settings {
    bool PanOutput = true;
    bool IgnoreSoftEnvelope = false;
    std::int32_t BarDelta = 192;
    bool ExtraMode = false;
    bool AsHeard = false;
};

// The settings, and the marker folder (where no marker file is) in the scratch folder.
inline void ApplySettings(TrglFormat& format, const Settings& s, const ScratchDir& dir) {
    TConversionSettings& settings = format.Settings;
    settings.MarkerFolder = dir.Folder();
    settings.PanOutput = s.PanOutput;
    settings.IgnoreSoftEnvelope = s.IgnoreSoftEnvelope;
    settings.BarDelta = s.BarDelta;
    settings.ForceExtraMode = s.ExtraMode;
    settings.AsHeard = s.AsHeard;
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
