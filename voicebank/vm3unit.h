// FM voice records and the voice bank file ("FMM3" header, 55-byte records).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace regmidi {

class TSafeFile;

// One FM voice as stored in the bank file.
//
//  offset  size  content
//   0       2    position in the bank, big-endian (written on save)
//   2..4    3    52, 124, 1
//   5       1    voice number 0..127
//   6..7    2    0
//   8      16    name, space-padded
//  24..25   2    0, 121
//  26       1    bits 2-0: algorithm code
//  27      4x7   operator blocks 0..3 (M1, C1, M2, C2), block k at 27 + 7k:
//                 +0 D2R<<4 | +1 RR<<4 D1R | +2 AR<<4 D1L | +3 TL<<2 KS
//                 +4 AMSEN<<4 | +5 MUL<<4 DT1 | +6 feedback (block 0 only)
using TVoiceRecord = std::array<std::uint8_t, 55>;
static_assert(sizeof(TVoiceRecord) == 55, "a voice record is 55 bytes in the bank file");

namespace voice {
constexpr std::size_t kPosition = 0;
constexpr std::size_t kNumber = 5;
constexpr std::size_t kName = 8;
constexpr std::size_t kNameLength = 16;
constexpr std::size_t kAlgorithm = 26;
constexpr std::size_t kFirstBlock = 27;
constexpr std::size_t kBlockSize = 7;
}  // namespace voice

// Record algorithm code for each chip connection CON 0..7.
constexpr std::array<std::uint8_t, 8> AlgorithmMap{4, 4, 3, 4, 5, 5, 5, 2};

class TVm3 {
public:
    // Removes every record.
    void Clear();
    int Count() const { return static_cast<int>(records_.size()); }
    const TVoiceRecord& Record(int index) const { return records_[static_cast<std::size_t>(index)]; }

    // Fills a record with the defaults (see the layout above).
    static void InitVoice(TVoiceRecord& record);

    // Position of the first stored record equal to probe, ignoring the stored number
    // and name; -1 when there is none.
    int FindVoice(const TVoiceRecord& probe) const;

    // Writes number & 0x7F and the name (cut to 16, space-padded) into record, then
    // appends a copy of it.
    void AddVoice(TVoiceRecord& record, std::uint8_t number, const std::string& name);

    // The bank file: header, then every record with its position in bytes 0-1.
    std::vector<std::uint8_t> Image();

    // Writes the bank as fileName (safely: temporary file, then rename); an empty
    // bank writes nothing. Raises EInOutError when it cannot be written.
    void SaveToFile(const std::string& fileName);
    // The first step of SaveToFile: the bank complete in its temporary file, which the
    // caller commits; nullptr for an empty bank.
    std::unique_ptr<TSafeFile> PrepareFile(const std::string& fileName);

    // The field setters: each masks value to the field's width, shifts it into place
    // and ORs it in; k is the operator block 0..3.
    static void SetAlgorithm(TVoiceRecord& r, std::uint8_t value);
    static void SetD2R(TVoiceRecord& r, int k, std::uint8_t value);
    static void SetRR(TVoiceRecord& r, int k, std::uint8_t value);
    static void SetD1R(TVoiceRecord& r, int k, std::uint8_t value);
    static void SetAR(TVoiceRecord& r, int k, std::uint8_t value);
    static void SetD1L(TVoiceRecord& r, int k, std::uint8_t value);
    static void SetTL(TVoiceRecord& r, int k, std::uint8_t value);
    static void SetKS(TVoiceRecord& r, int k, std::uint8_t value);
    static void SetAMSEN(TVoiceRecord& r, int k, std::uint8_t value);
    static void SetMUL(TVoiceRecord& r, int k, std::uint8_t value);
    static void SetDT1(TVoiceRecord& r, int k, std::uint8_t value);
    static void SetFeedback(TVoiceRecord& r, int k, std::uint8_t value);

private:
    std::vector<TVoiceRecord> records_;
};

}  // namespace regmidi
