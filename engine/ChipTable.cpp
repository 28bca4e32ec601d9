#include "engine/ChipTable.h"

#include "engine/chips/Ay8910.h"
#include "engine/chips/GameBoy.h"
#include "engine/chips/HuC6280.h"
#include "engine/chips/K051649.h"
#include "engine/chips/NesApu.h"
#include "engine/chips/Opl.h"
#include "engine/chips/Opn.h"
#include "engine/chips/Sn76489.h"
#include "engine/chips/Ym2151.h"
#include "engine/chips/Ym2413.h"
#include "engine/chips/Ym2610.h"

namespace regmidi {

namespace {

constexpr TSlot kFm{TSlotKind::Fm, true};
constexpr TSlot kTone{TSlotKind::Tone};
constexpr TSlot kNoise{TSlotKind::Noise};

constexpr std::array<TSlot, 8> kYm2151Slots{kFm, kFm, kFm, kFm, kFm, kFm, kFm, kFm};
constexpr std::array<TSlot, 6> kYm2612Slots{kFm, kFm, kFm, kFm, kFm, kFm};
constexpr std::array<TSlot, 9> kYm2608Slots{kFm, kFm, kFm, kFm, kFm, kFm, kTone, kTone, kTone};
constexpr std::array<TSlot, 6> kYm2203Slots{kFm, kFm, kFm, kTone, kTone, kTone};
constexpr std::array<TSlot, 3> kAy8910Slots{kTone, kTone, kTone};
constexpr std::array<TSlot, 4> kSn76489Slots{kTone, kTone, kTone, kNoise};

std::uint32_t SameClock(std::uint32_t clock, std::span<const std::uint8_t>) { return clock; }

std::unique_ptr<TChipDecoder> MakeYm2151(TChannelRecords records, const TChipSetup& setup) {
    auto d = std::make_unique<TYm2151Decoder>(records);
    d->Open(setup);
    return d;
}

std::unique_ptr<TChipDecoder> MakeAy8910(TChannelRecords records, const TChipSetup& setup) {
    auto d = std::make_unique<TAy8910Decoder>(records);
    d->Open(setup, static_cast<std::int32_t>(setup.Clock));
    return d;
}

template <TOpnChip chip>
std::unique_ptr<TChipDecoder> MakeOpn(TChannelRecords records, const TChipSetup& setup) {
    return std::make_unique<TOpnDecoder>(chip, records, setup, setup.UnitMultiple);
}

std::unique_ptr<TChipDecoder> MakeYm2610(TChannelRecords records, const TChipSetup& setup) {
    return std::make_unique<TYm2610Decoder>(records, setup, setup.UnitMultiple);
}

std::unique_ptr<TChipDecoder> MakeSn76489(TChannelRecords records, const TChipSetup& setup) {
    return std::make_unique<TSn76489Decoder>(records, setup);
}

std::unique_ptr<TChipDecoder> MakeNesApu(TChannelRecords records, const TChipSetup& setup) {
    return std::make_unique<TNesApuDecoder>(records, setup);
}

std::unique_ptr<TChipDecoder> MakeGameBoy(TChannelRecords records, const TChipSetup& setup) {
    return std::make_unique<TGameBoyDecoder>(records, setup);
}

std::unique_ptr<TChipDecoder> MakeHuC6280(TChannelRecords records, const TChipSetup& setup) {
    return std::make_unique<THuC6280Decoder>(records, setup);
}

std::unique_ptr<TChipDecoder> MakeK051649(TChannelRecords records, const TChipSetup& setup) {
    return std::make_unique<TK051649Decoder>(records, setup);
}

std::unique_ptr<TChipDecoder> MakeYm2413(TChannelRecords records, const TChipSetup& setup) {
    return std::make_unique<TYm2413>(setup, records);
}

template <TOplChip chip>
std::unique_ptr<TChipDecoder> MakeOpl(TChannelRecords records, const TChipSetup& setup) {
    return std::make_unique<TOpl>(chip, setup, records, setup.Instance);
}

// The AY-3-8910's clock constant, by its type (0x78) and flags (0x79).
std::uint32_t AyPsgClock(std::uint32_t clock, std::span<const std::uint8_t> header) {
    constexpr std::size_t kType = 0x78, kFlags = 0x79;
    return AyClockConstant(clock, header.size() > kType ? header[kType] : 0, header.size() > kFlags ? header[kFlags] : 0);
}

// Chip table: chip, decoder clock, factory, slots, drums, program by the previous record.
const std::array<TChipRow, 16> kChips{{
    {TChipId::Ym2151, SameClock, MakeYm2151, kYm2151Slots, false, true},
    {TChipId::Ym2612, SameClock, MakeOpn<TOpnChip::Ym2612>, kYm2612Slots, true},
    {TChipId::Ym2608, SameClock, MakeOpn<TOpnChip::Ym2608>, kYm2608Slots, true},
    {TChipId::Ym2203, SameClock, MakeOpn<TOpnChip::Ym2203>, kYm2203Slots},
    {TChipId::Ym2610, SameClock, MakeYm2610, TYm2610Decoder::kSlots, true},
    {TChipId::Ay8910, AyPsgClock, MakeAy8910, kAy8910Slots, false, true},
    {TChipId::Sn76489, SameClock, MakeSn76489, kSn76489Slots},
    {TChipId::NesApu, SameClock, MakeNesApu, TNesApuDecoder::kSlots, true},
    {TChipId::GameBoy, SameClock, MakeGameBoy, TGameBoyDecoder::kSlots},
    {TChipId::HuC6280, SameClock, MakeHuC6280, THuC6280Decoder::kSlots},
    {TChipId::K051649, SameClock, MakeK051649, TK051649Decoder::kSlots},
    {TChipId::Ym2413, SameClock, MakeYm2413, TYm2413::kSlots, true},
    {TChipId::Ym3812, SameClock, MakeOpl<TOplChip::Ym3812>, TOpl::Slots(TOplChip::Ym3812), true},
    {TChipId::Ym3526, SameClock, MakeOpl<TOplChip::Ym3526>, TOpl::Slots(TOplChip::Ym3526), true},
    {TChipId::Y8950, SameClock, MakeOpl<TOplChip::Y8950>, TOpl::Slots(TOplChip::Y8950), true},
    {TChipId::Ymf262, SameClock, MakeOpl<TOplChip::Ymf262>, TOpl::Slots(TOplChip::Ymf262), true},
}};

}  // namespace

std::span<const TChipRow> ChipTable() { return kChips; }

const TChipRow* FindChip(TChipId id) {
    for (const TChipRow& row : kChips) {
        if (row.Id == id) return &row;
    }
    return nullptr;
}

}  // namespace regmidi
