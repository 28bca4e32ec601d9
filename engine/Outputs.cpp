/*
 * Delivers a finished conversion to disk or to memory. For files, Begin refuses an output that is
 * the input itself and starts the MIDI list writing ahead, Commit has CommitFiles prepare and then
 * commit both files, and the destructor stops the writing ahead. The destructor works through
 * begun_, so the list given to Begin must outlive this object.
 */
#include "engine/Outputs.h"

#include <memory>

#include "platform/Platform.h"

namespace regmidi {

void CommitFiles(TMidiFormat& midi, TVm3& bank, bool extraMode, const std::string& midiFileName) {
    const std::string bankFileName = ChangeFileExt(midiFileName, ".vm3");
    for (const std::string& name : {midiFileName, bankFileName}) {
        if ((name == midiFileName || extraMode) && DirectoryExists(name)) {
            throw EInOutError(Text(TMsg::FolderInTheWay, {name}));
        }
    }
    midi.PrepareFile(midiFileName);
    std::unique_ptr<TSafeFile> bankFile;
    if (extraMode) bankFile = bank.PrepareFile(bankFileName);
    // The bank goes first: if its commit throws, the MIDI file has not been committed yet.
    if (bankFile) bankFile->Commit();
    midi.CommitFile();
}

TFileOutputs::~TFileOutputs() {
    if (begun_ != nullptr) begun_->StopWritingAhead();
}

void TFileOutputs::Begin(TMidiFormat& midi, bool extraMode) {
    // A log named like its own output (song.mid) would be replaced by it.
    if (inputFile_ != nullptr) {
        const std::string bankFileName = ChangeFileExt(midiFileName_, ".vm3");
        for (const std::string& name : {midiFileName_, bankFileName}) {
            if ((name == midiFileName_ || extraMode) && SameFile(name, *inputFile_)) {
                throw EInOutError(Text(TMsg::OutputReplacesInput, {name, *inputFile_}));
            }
        }
    }
    // Set before the call, so the destructor still stops the list if WriteAheadTo throws.
    begun_ = &midi;
    midi.WriteAheadTo(midiFileName_);
}

void TFileOutputs::Commit(TMidiFormat& midi, TVm3& bank, bool extraMode) {
    CommitFiles(midi, bank, extraMode, midiFileName_);
}

void TMemoryOutputs::Commit(TMidiFormat& midi, TVm3& bank, bool extraMode) {
    images_.Midi = midi.Image();
    if (extraMode) images_.Bank = bank.Image();
}

}  // namespace regmidi
