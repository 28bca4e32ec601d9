#include "engine/chips/Ym2610.h"

#include "engine/Fields.h"
#include "engine/Notices.h"

namespace regmidi {

// YM2610 registers as this decoder reads them; the rest go to the OPN decoder:
//
//      Port 0:
//        00-0F          SSG: the AY-3-8910's registers (OPN decoder)
//           10 x------- ADPCM-B start; with 11-1B the melodic sample channel, whose
//                       writes are counted for the notice once it has started
//        20-B6          FM channels 0-2 and the common registers (OPN decoder)
//      Port 1:
//           00 x------- ADPCM-A dump: 1 stops the channels whose bits are set, 0 starts them
//              --xxxxxx Channels 5-0
//           01 --xxxxxx ADPCM-A total level (ATL), 0x3F loudest
//        08-0D x------- Left output of ADPCM-A channel (reg - 0x08)
//              -x------ Right output
//              ---xxxxx Its instrument level (IL), 0x1F loudest
//        10-15 xxxxxxxx Start address low of channel (reg - 0x10), in 256 bytes
//        18-1D xxxxxxxx Start address high
//        20-25 xxxxxxxx End address low: the sample's last byte is end x 256 + 255
//        28-2D xxxxxxxx End address high
//        30-B6          FM channels 3-5 (OPN decoder)
//      Ignored: port 0 1C (status flags), 1D-1F; port 1 02-07, 0E-0F, 16-17, 1E-1F,
//      26-27, 2E-2F. The ADPCM-A plays at a fixed rate, so a sample has no pitch.
namespace {

constexpr bool Dump(std::uint8_t data) { return bitfield(data, 7, 1) != 0; }
constexpr std::uint8_t KeyChannels(std::uint8_t data) { return bitfield(data, 0, 6); }
constexpr std::uint8_t TotalLevel(std::uint8_t data) { return bitfield(data, 0, 6); }
constexpr bool LeftOutput(std::uint8_t data) { return bitfield(data, 7, 1) != 0; }
constexpr bool RightOutput(std::uint8_t data) { return bitfield(data, 6, 1) != 0; }
constexpr std::uint8_t InstrumentLevel(std::uint8_t data) { return bitfield(data, 0, 5); }
constexpr bool AdpcmBStart(std::uint8_t data) { return bitfield(data, 7, 1) != 0; }

constexpr std::uint8_t kKey = 0x00, kTotalLevel = 0x01, kFirstLevel = 0x08;
constexpr std::uint8_t kStartLow = 0x10, kStartHigh = 0x18, kEndLow = 0x20, kEndHigh = 0x28;
constexpr std::uint8_t kLastAdpcmA = 0x2F;  // port 1: the FM registers begin at 0x30
constexpr std::uint8_t kAdpcmBControl = 0x10, kLastAdpcmB = 0x1B;  // port 0
constexpr std::uint8_t kFirstFmCommon = 0x20;                      // port 0
constexpr int kAdpcmAChannels = 6;
constexpr std::uint32_t kAddressUnit = 256;  // bytes of an address register step
constexpr int kMutedSteps = 63;              // attenuation (0.75 dB steps) at which a channel is not heard
// Sample keys of this chip apart from those of other chips' samples.
constexpr std::uint64_t kSampleIdTag = std::uint64_t{0x2610} << 32;

}  // namespace

int TYm2610Decoder::OpnSlot(bool ym2610b, std::size_t slot) {
    if (slot >= kSlots.size()) return -1;
    if (ym2610b || slot >= kFmSlots) return static_cast<int>(slot);
    return slot < kYm2610FmChannels.size() ? kYm2610FmChannels[slot] : -1;
}

TChipSetup TYm2610Decoder::OpnSetup(const TChipSetup& setup, std::vector<std::int8_t>& channels) {
    channels.assign(kSlots.size(), -1);
    for (std::size_t s = 0; s < kSlots.size() && s < setup.Channels.size(); ++s) {
        const int opnSlot = OpnSlot(setup.Variant, s);
        if (opnSlot >= 0) channels[static_cast<std::size_t>(opnSlot)] = setup.Channels[s];
    }
    TChipSetup opn = setup;
    opn.Channels = channels;
    return opn;
}

TYm2610Decoder::TYm2610Decoder(TChannelRecords records, const TChipSetup& setup)
    : ym2610b_(setup.Variant), opn_(TOpnChip::Ym2610, records, OpnSetup(setup, opnChannels_)),
      drums_(setup.Drums) {}

void TYm2610Decoder::Write(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
    if (port == 1 && reg <= kLastAdpcmA) {
        AdpcmA(reg, data);
    } else if (port == 0 && reg >= kAdpcmBControl && reg < kFirstFmCommon) {
        if (reg <= kLastAdpcmB) AdpcmB(reg, data);
    } else if (port <= 1) {
        opn_.Write(port, reg, data);
    }
}

void TYm2610Decoder::AdpcmA(std::uint8_t reg, std::uint8_t data) {
    adpcmA_[reg] = data;
    if (reg != kKey || Dump(data)) return;
    for (int ch = 0; ch < kAdpcmAChannels; ++ch) {
        if (bitfield(KeyChannels(data), ch, 1) != 0) Start(ch);
    }
}

// A start plays the sample from its start address at the attenuation of (63 - ATL) +
// (31 - IL) steps of 0.75 dB; at 63 steps or more, or with neither output on, it is not
// heard and is no hit.
void TYm2610Decoder::Start(int ch) {
    const auto c = static_cast<std::size_t>(ch);
    const std::uint8_t level = adpcmA_[kFirstLevel + c];
    const int steps = (kMutedSteps - TotalLevel(adpcmA_[kTotalLevel])) + (31 - InstrumentLevel(level));
    if (steps >= kMutedSteps || (!LeftOutput(level) && !RightOutput(level))) return;
    if (drums_ == nullptr) {
        ++unplayedStarts_;
        return;
    }
    const std::uint32_t start = static_cast<std::uint32_t>(adpcmA_[kStartHigh + c] << 8 | adpcmA_[kStartLow + c]);
    const std::uint32_t end = static_cast<std::uint32_t>(adpcmA_[kEndHigh + c] << 8 | adpcmA_[kEndLow + c]);
    // The address counter runs from start to end in 256-byte steps, past 0xFFFF to 0.
    const std::uint32_t bytes = (((end - start) & 0xFFFF) + 1) * kAddressUnit;
    const std::uint32_t address = start * kAddressUnit;
    drums_->Hit(drums_->SampleKey(kSampleIdTag | address, SampleText(address, bytes)), TDrumHits::VelocityOf(steps));
}

void TYm2610Decoder::AdpcmB(std::uint8_t reg, std::uint8_t data) {
    ++adpcmBWrites_;
    if (reg == kAdpcmBControl && AdpcmBStart(data)) adpcmBStarted_ = true;
}

void TYm2610Decoder::LeftOut(std::vector<TLeftOut>& out) const {
    opn_.LeftOut(out);
    if (adpcmBStarted_) out.push_back({AdpcmBText(), adpcmBWrites_});
    if (unplayedStarts_ > 0) out.push_back({AdpcmAUnplayedText(), unplayedStarts_});
}

std::uint64_t TYm2610Decoder::DroppedWrites(int slot) const {
    const int opnSlot = slot < 0 ? -1 : OpnSlot(ym2610b_, static_cast<std::size_t>(slot));
    return opnSlot < 0 ? 0 : opn_.DroppedWrites(opnSlot);
}

}  // namespace regmidi
