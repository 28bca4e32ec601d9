/*
 * Ties each chip to what a conversion needs to run it: a clock function, a decoder factory and its
 * slot list, gathered in one constant table. A caller looks a row up by id or walks the whole
 * table, then calls the row's function pointers. The factories are template instances sharing one
 * signature, so callers create decoders without knowing their classes.
 */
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
// A slot's position here is its number in the channel table, whose parts name runs of slots: FM is
// 0 to 5 and SSG 6 to 8, so reordering these means changing those runs too.
constexpr std::array<TSlot, 9> kYm2608Slots{kFm, kFm, kFm, kFm, kFm, kFm, kTone, kTone, kTone};
constexpr std::array<TSlot, 6> kYm2203Slots{kFm, kFm, kFm, kTone, kTone, kTone};
constexpr std::array<TSlot, 3> kAy8910Slots{kTone, kTone, kTone};
constexpr std::array<TSlot, 4> kSn76489Slots{kTone, kTone, kTone, kNoise};

// Ignores the header and exists to fit the signature of the row's clock pointer.
std::uint32_t SameClock(std::uint32_t clock, std::span<const std::uint8_t>) { return clock; }

// Every decoder is made from the records of its MIDI channels and its setup; the decoder
// of a family of chips is told which it is first.
template <class Decoder>
std::unique_ptr<TChipDecoder> Make(TChannelRecords records, const TChipSetup& setup) {
    return std::make_unique<Decoder>(records, setup);
}
// The chip is a template argument because the row holds a plain function pointer, which can't
// carry a bound value.
template <class Decoder, auto chip>
std::unique_ptr<TChipDecoder> MakeOf(TChannelRecords records, const TChipSetup& setup) {
    return std::make_unique<Decoder>(chip, records, setup);
}

// The AY-3-8910's clock constant, by its type (0x78) and flags (0x79).
std::uint32_t AyPsgClock(std::uint32_t clock, std::span<const std::uint8_t> header) {
    constexpr std::size_t kType = 0x78, kFlags = 0x79;
    // Each byte is bounds-checked separately, with 0 standing in for a missing one: a header of
    // 0x79 bytes supplies the type but not the flags.
    return AyClockConstant(clock, header.size() > kType ? header[kType] : 0, header.size() > kFlags ? header[kFlags] : 0);
}

// Chip table: chip, decoder clock, factory, slots, drums, program by the previous record.
const std::array<TChipRow, 16> kChips{{
    {TChipId::Ym2151, SameClock, Make<TYm2151Decoder>, kYm2151Slots, false, true},
    {TChipId::Ym2612, SameClock, MakeOf<TOpnDecoder, TOpnChip::Ym2612>, kYm2612Slots, true},
    {TChipId::Ym2608, SameClock, MakeOf<TOpnDecoder, TOpnChip::Ym2608>, kYm2608Slots, true},
    {TChipId::Ym2203, SameClock, MakeOf<TOpnDecoder, TOpnChip::Ym2203>, kYm2203Slots},
    {TChipId::Ym2610, SameClock, Make<TYm2610Decoder>, TYm2610Decoder::kSlots, true},
    {TChipId::Ay8910, AyPsgClock, Make<TAy8910Decoder>, kAy8910Slots, false, true},
    {TChipId::Sn76489, SameClock, Make<TSn76489Decoder>, kSn76489Slots},
    {TChipId::NesApu, SameClock, Make<TNesApuDecoder>, TNesApuDecoder::kSlots, true},
    {TChipId::GameBoy, SameClock, Make<TGameBoyDecoder>, TGameBoyDecoder::kSlots},
    {TChipId::HuC6280, SameClock, Make<THuC6280Decoder>, THuC6280Decoder::kSlots},
    {TChipId::K051649, SameClock, Make<TK051649Decoder>, TK051649Decoder::kSlots},
    {TChipId::Ym2413, SameClock, Make<TYm2413>, TYm2413::kSlots, true},
    {TChipId::Ym3812, SameClock, MakeOf<TOpl, TOplChip::Ym3812>, TOpl::Slots(TOplChip::Ym3812), true},
    {TChipId::Ym3526, SameClock, MakeOf<TOpl, TOplChip::Ym3526>, TOpl::Slots(TOplChip::Ym3526), true},
    {TChipId::Y8950, SameClock, MakeOf<TOpl, TOplChip::Y8950>, TOpl::Slots(TOplChip::Y8950), true},
    {TChipId::Ymf262, SameClock, MakeOf<TOpl, TOplChip::Ymf262>, TOpl::Slots(TOplChip::Ymf262), true},
}};

}  // namespace

std::span<const TChipRow> ChipTable() { return kChips; }

const TChipRow* FindChip(TChipId id) {
    for (const TChipRow& row : kChips) {
        if (row.Id == id) return &row;
    }
    // Null for an id without a row, such as TChipId::None. The channel assignment dereferences the
    // result unchecked, so every chip in the channel table needs a row here.
    return nullptr;
}

}  // namespace regmidi
