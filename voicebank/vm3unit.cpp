/*
 * Collects voice records in memory and writes them as one bank file. A record is blanked by
 * InitVoice, filled by the setters, looked up with FindVoice, and stored by AddVoice. The lookup
 * has to come before AddVoice, which writes a number and name into the caller's record. Image
 * turns the collection into bytes, and PrepareFile puts them in a TSafeFile that still has to be
 * committed.
 */
#include "voicebank/vm3unit.h"

#include <algorithm>

#include "platform/BigEndian.h"
#include "platform/Platform.h"

namespace regmidi {

namespace {

// Bank header: "FMM3", then the size of the record data, 32-bit big-endian.
constexpr std::size_t kBankSizeOffset = 4;
constexpr std::size_t kBankHeaderSize = 8;

// Byte offsets inside an operator block.
constexpr std::size_t kD2R = 0;
constexpr std::size_t kRRD1R = 1;
constexpr std::size_t kARD1L = 2;
constexpr std::size_t kTLKS = 3;
constexpr std::size_t kAMSEN = 4;
constexpr std::size_t kMULDT1 = 5;
constexpr std::size_t kFeedback = 6;

// ORs (value masked to width bits) into the record byte at offset, from bit shift.
void OrField(TVoiceRecord& r, std::size_t offset, int width, int shift, std::uint8_t value) {
    // With width 4 and shift 4, 0x1A is masked to 0xA and adds 0xA0. Bits are only added: writing
    // 5 and then 3 to a field leaves 7, so each field is set once per blanked record.
    r.at(offset) |= static_cast<std::uint8_t>((value & ((1u << width) - 1)) << shift);
}

std::size_t Block(int k, std::size_t byte) {
    return voice::kFirstBlock + voice::kBlockSize * static_cast<std::size_t>(k) + byte;
}

void SetName(TVoiceRecord& r, const std::string& name) {
    // Shorter names are padded with spaces and longer ones cut, with no terminating zero.
    std::fill_n(r.begin() + voice::kName, voice::kNameLength, ' ');
    std::copy_n(name.begin(), std::min(name.size(), voice::kNameLength), r.begin() + voice::kName);
}

}  // namespace

void TVm3::Clear() { records_.clear(); }

// Clears whatever an earlier voice left, which the setters could not do.
void TVm3::InitVoice(TVoiceRecord& record) {
    record.fill(0);
    record[2] = 52;
    record[3] = 124;
    record[4] = 1;
    SetName(record, "");
    record[25] = 121;
}

// Compares copies whose number is 0 and whose name is blank, so the probe must still have both as
// InitVoice left them. Returns the first match, or -1.
int TVm3::FindVoice(const TVoiceRecord& probe) const {
    for (std::size_t i = 0; i < records_.size(); ++i) {
        TVoiceRecord copy = records_[i];
        copy[voice::kNumber] = 0;
        SetName(copy, "");
        if (copy == probe) return static_cast<int>(i);
    }
    return -1;
}

void TVm3::AddVoice(TVoiceRecord& record, std::uint8_t number, const std::string& name) {
    // Keeps the low seven bits: 200 is stored as 72.
    record[voice::kNumber] = number & 0x7F;
    SetName(record, name);
    records_.push_back(record);
}

std::vector<std::uint8_t> TVm3::Image() {
    std::vector<std::uint8_t> out{'F', 'M', 'M', '3', 0, 0, 0, 0};
    out.reserve(kBankHeaderSize + records_.size() * sizeof(TVoiceRecord));
    for (std::size_t i = 0; i < records_.size(); ++i) {
        PutBigEndian16(records_[i].data() + voice::kPosition, static_cast<std::uint16_t>(i));
        out.insert(out.end(), records_[i].begin(), records_[i].end());
    }
    // Filled in last, when the length is known; the 8 header bytes are not counted.
    PutBigEndian32(out.data() + kBankSizeOffset, static_cast<std::uint32_t>(out.size() - kBankHeaderSize));
    return out;
}

void TVm3::SaveToFile(const std::string& fileName) {
    if (const auto file = PrepareFile(fileName)) file->Commit();
}

std::unique_ptr<TSafeFile> TVm3::PrepareFile(const std::string& fileName) {
    // An empty bank gives null, and SaveToFile then writes no file.
    if (records_.empty()) return nullptr;
    auto file = std::make_unique<TSafeFile>(fileName);
    file->Append(Image());
    file->Prepare();
    return file;
}

void TVm3::SetAlgorithm(TVoiceRecord& r, std::uint8_t value) { OrField(r, voice::kAlgorithm, 3, 0, value); }
void TVm3::SetD2R(TVoiceRecord& r, int k, std::uint8_t value) { OrField(r, Block(k, kD2R), 4, 4, value); }
void TVm3::SetRR(TVoiceRecord& r, int k, std::uint8_t value) { OrField(r, Block(k, kRRD1R), 4, 4, value); }
void TVm3::SetD1R(TVoiceRecord& r, int k, std::uint8_t value) { OrField(r, Block(k, kRRD1R), 4, 0, value); }
void TVm3::SetAR(TVoiceRecord& r, int k, std::uint8_t value) { OrField(r, Block(k, kARD1L), 4, 4, value); }
void TVm3::SetD1L(TVoiceRecord& r, int k, std::uint8_t value) { OrField(r, Block(k, kARD1L), 4, 0, value); }
// Shares its byte with KS: a TL of 20 and a KS of 2 give 20 * 4 + 2 = 82.
void TVm3::SetTL(TVoiceRecord& r, int k, std::uint8_t value) { OrField(r, Block(k, kTLKS), 6, 2, value); }
void TVm3::SetKS(TVoiceRecord& r, int k, std::uint8_t value) { OrField(r, Block(k, kTLKS), 2, 0, value); }
void TVm3::SetAMSEN(TVoiceRecord& r, int k, std::uint8_t value) { OrField(r, Block(k, kAMSEN), 1, 4, value); }
void TVm3::SetMUL(TVoiceRecord& r, int k, std::uint8_t value) { OrField(r, Block(k, kMULDT1), 4, 4, value); }
void TVm3::SetDT1(TVoiceRecord& r, int k, std::uint8_t value) { OrField(r, Block(k, kMULDT1), 3, 0, value); }
void TVm3::SetFeedback(TVoiceRecord& r, int k, std::uint8_t value) {
    OrField(r, Block(k, kFeedback), 3, 0, value);
}

}  // namespace regmidi
