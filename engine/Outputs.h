// Where the outputs of a conversion go: the MIDI file and, in extra mode, the voice bank
// beside it as files, or both as images in memory. The conversion begins them before the
// walk and commits them once the clock has completed the event list and the bank.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "midi/MidiUnit.h"
#include "voicebank/vm3unit.h"

namespace regmidi {

class TOutputs {
public:
    virtual ~TOutputs() = default;
    // Before the walk.
    virtual void Begin(TMidiFormat& midi, bool extraMode) = 0;
    // After the list and the bank are complete.
    virtual void Commit(TMidiFormat& midi, TVm3& bank, bool extraMode) = 0;
};

// The completed list as the file midiFileName and, in extra mode, the bank beside it as
// ".vm3": both complete in their temporary files before either replaces an earlier one;
// a folder in the way of either fails before any rename (EInOutError).
void CommitFiles(TMidiFormat& midi, TVm3& bank, bool extraMode, const std::string& midiFileName);

// The outputs as files. The MIDI file is written as its blocks fill; however the
// conversion ends, its temporary file does not stay behind (once renamed it is the output).
class TFileOutputs final : public TOutputs {
public:
    // inputFile: the input's own file, which neither output may be; null for none.
    TFileOutputs(std::string midiFileName, const std::string* inputFile)
        : midiFileName_(std::move(midiFileName)), inputFile_(inputFile) {}
    ~TFileOutputs() override;
    void Begin(TMidiFormat& midi, bool extraMode) override;
    void Commit(TMidiFormat& midi, TVm3& bank, bool extraMode) override;

private:
    std::string midiFileName_;
    const std::string* inputFile_;
    TMidiFormat* begun_ = nullptr;  // the list writing ahead into the file
};

// The outputs as images in memory.
struct TOutputImages {
    std::vector<std::uint8_t> Midi;
    std::vector<std::uint8_t> Bank;  // extra mode only
};
class TMemoryOutputs final : public TOutputs {
public:
    explicit TMemoryOutputs(TOutputImages& images) : images_(images) {}
    void Begin(TMidiFormat&, bool) override { images_ = {}; }
    void Commit(TMidiFormat& midi, TVm3& bank, bool extraMode) override;

private:
    TOutputImages& images_;
};

}  // namespace regmidi
