/*
 * Builds new fuzz inputs from old ones by editing whole VGM commands or whole register log
 * records, falling back on a plain byte mutator. An input is a few setting bytes followed by the
 * file; Mutate and CrossOver split the two, unpack a gzip file and hand the plain bytes to an
 * editor. The editors change the vector in place and rely on a parsed layout of boundaries, which
 * has to be renewed when bytes move. A result of TMutation::Bytes from the structured steps means
 * they gave up, and the byte mutator then gets the unedited input. The structured edits share one
 * random generator, so the order of draws decides what a seed produces.
 */
#include "tests/fuzz/VgmMutator.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "tests/fuzz/FuzzInput.h"

namespace regmidi::fuzz {

namespace {

using TBytes = std::vector<std::uint8_t>;

// VGM header offsets (relative fields count from their own offset).
constexpr std::size_t kEofOffset = 0x04;
constexpr std::size_t kVersion = 0x08;
constexpr std::size_t kGd3Offset = 0x14;
constexpr std::size_t kLoopOffset = 0x1C;
constexpr std::size_t kLoopSamples = 0x20;
constexpr std::size_t kDataOffset = 0x34;
constexpr std::size_t kAyType = 0x78;
constexpr std::size_t kAyFlags = 0x79;
constexpr std::size_t kOldDataStart = 0x40;  // and the shortest header
constexpr std::size_t kFullHeader = 0x100;
// The remaining 30 bits hold the clock rate. kSecondChip is what makes InsertWrite address a
// second chip; kVariant is also borrowed in DataBlock, as the top bit of a block's size.
constexpr std::uint32_t kSecondChip = 1u << 30, kVariant = 1u << 31;  // clock field bits

// The first record of a register log starts right after these bytes, and a shorter file is not
// taken for a log.
constexpr std::size_t kRglHeader = 256;
constexpr std::size_t kMaxPlain = 1 << 20;  // bytes of a gzip input's plain form mutated at most

// The columns are the chip, the offset of its clock field in the header, its usual clock, the
// lowest file version that has the field, and the number of registers to draw from. The fields
// beyond 0x40 all ask for version 0x151 or later, which MakeClockField depends on when it grows
// the header.
constexpr std::array<TFuzzChip, 16> kChips{{
    {TChipId::Sn76489, 0x0C, 3579545, 0x000, 0x100},
    {TChipId::Ym2413, 0x10, 3579545, 0x100, 0x39},
    {TChipId::Ym2612, 0x2C, 7670453, 0x110, 0xB7},
    {TChipId::Ym2151, 0x30, 3579545, 0x110, 0x100},
    {TChipId::Ym2203, 0x44, 3993600, 0x151, 0xB7},
    {TChipId::Ym2608, 0x48, 7987200, 0x151, 0xB7},
    {TChipId::Ym2610, 0x4C, 8000000, 0x151, 0xB7},
    {TChipId::Ym3812, 0x50, 3579545, 0x151, 0xF6},
    {TChipId::Ym3526, 0x54, 3579545, 0x151, 0xF6},
    {TChipId::Y8950, 0x58, 3579545, 0x151, 0xF6},
    {TChipId::Ymf262, 0x5C, 14318180, 0x151, 0xF6},
    {TChipId::Ay8910, 0x74, 1789772, 0x151, 0x10},
    {TChipId::GameBoy, 0x80, 4194304, 0x161, 0x30},
    {TChipId::NesApu, 0x84, 1789772, 0x161, 0x80},
    {TChipId::K051649, 0x9C, 1789772, 0x161, 0x100},
    {TChipId::HuC6280, 0xA4, 3579545, 0x161, 0x0A},
}};
// Every chip that converts (the ids before SegaPcm) is in the table, once.
static_assert([] {
    for (int id = static_cast<int>(TChipId::Sn76489); id < static_cast<int>(TChipId::SegaPcm); ++id) {
        int found = 0;
        for (const TFuzzChip& c : kChips) found += static_cast<int>(c.Id) == id;
        // Counting rather than searching catches a chip listed twice as well as one left out.
        if (found != 1) return false;
    }
    return true;
}());

}  // namespace

// The span looks into a constant array with static lifetime, so callers may keep it.
std::span<const TFuzzChip> FuzzChips() { return kChips; }

namespace {

// The command bytes that write each chip, by TChipId, a second chip's twins last.
const std::array<std::vector<std::uint8_t>, static_cast<std::size_t>(TChipId::Count)>& ChipCommands() {
    // Built on the first call and shared afterwards. Walking the bytes upwards gives each chip its
    // commands in ascending order.
    static const auto table = [] {
        std::array<std::vector<std::uint8_t>, static_cast<std::size_t>(TChipId::Count)> t;
        for (int c = 0; c < 256; ++c) {
            const TCommand& command = kVgmCommands[static_cast<std::size_t>(c)];
            // One of the sixteen DAC waits (NewCommand picks its wait).
            if (command.Shape == TCommandShape::DacWait && c != 0x80) continue;
            if (command.Chip != TChipId::None) t[static_cast<std::size_t>(command.Chip)].push_back(static_cast<std::uint8_t>(c));
        }
        for (auto& commands : t) {
            // InsertWrite counts the commands with Instance 0 and draws an index below that count,
            // so these have to stand at the front of the list. The stable form keeps the ascending
            // order within both halves.
            std::stable_partition(commands.begin(), commands.end(), [](std::uint8_t c) { return kVgmCommands[c].Instance == 0; });
        }
        return t;
    }();
    return table;
}

// Null for an id outside the table, TChipId::None included. NewCommand passes that null on, and
// Register then draws from the full byte range.
const TFuzzChip* ChipOf(TChipId id) {
    for (const TFuzzChip& c : kChips) {
        if (c.Id == id) return &c;
    }
    return nullptr;
}

// Reads four bytes, low byte first. A field that does not fit in the file reads as 0, which the
// callers take as "not set". Comparing the space left with 4, instead of computing at + 4, cannot
// overflow for a huge offset.
std::uint32_t Le32(std::span<const std::uint8_t> f, std::size_t at) {
    if (at > f.size() || f.size() - at < 4) return 0;
    // The top byte is widened to unsigned first, since shifting a value of 0x80 or more left by 24
    // as an int would run into the sign bit.
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | std::uint32_t{f[at + 3]} << 24;
}

// The counterpart of Le32: a field that does not fit is left alone without a report, so the file
// is not extended by it.
void Put32(TBytes& f, std::size_t at, std::uint32_t value) {
    if (at > f.size() || f.size() - at < 4) return;
    for (std::size_t i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Append32(TBytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool IsGzipped(std::span<const std::uint8_t> f) { return f.size() >= 2 && f[0] == 0x1F && f[1] == 0x8B; }

bool IsRgl(std::span<const std::uint8_t> f) { return f.size() >= kRglHeader && f[0] == 'R' && f[1] == 'G' && f[2] == 'L'; }

// The plain bytes of a gzip stream (its members back to back), at most kMaxPlain; nothing
// when it is damaged, cut short or larger.
std::optional<TBytes> Gunzip(std::span<const std::uint8_t> in) {
    z_stream z{};
    // Adding 16 to the 15 window bits makes zlib expect a gzip wrapper and reject a bare zlib
    // stream.
    if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
    // A first guess of four times the input, held between 4096 and kMaxPlain: 1000 bytes in give
    // 4096, 10000 give 40000, and 500000 give the full 1048576.
    TBytes out(std::min<std::size_t>(kMaxPlain, std::max<std::size_t>(4 * in.size(), 4096)));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    std::size_t have = 0;
    bool ok = false;
    for (;;) {
        // The buffer doubles when it is full. At the cap the loop ends with ok still false, so a
        // stream that needs more room is refused rather than returned in part.
        if (have == out.size()) {
            if (out.size() == kMaxPlain) break;
            out.resize(std::min(kMaxPlain, 2 * out.size()));
        }
        z.next_out = out.data() + have;
        z.avail_out = static_cast<uInt>(out.size() - have);
        const int result = inflate(&z, Z_NO_FLUSH);
        // Taken from the space left and not from z.total_out, which inflateReset sets back to 0
        // between members.
        have = out.size() - z.avail_out;
        if (result == Z_STREAM_END) {
            // A member has ended. Unless two more bytes with the gzip magic follow, the stream
            // counts as complete, and other trailing bytes are ignored.
            if (z.avail_in < 2 || z.next_in[0] != 0x1F || z.next_in[1] != 0x8B) {
                ok = true;
                break;
            }
            if (inflateReset(&z) != Z_OK) break;  // another member follows
            continue;
        }
        // Input that runs out before the end of a member shows up here as Z_BUF_ERROR, because
        // inflate can make no more progress. That is how a stream cut short ends up as nothing.
        if (result != Z_OK) break;
    }
    inflateEnd(&z);
    if (!ok) return std::nullopt;
    out.resize(have);
    return out;
}

// Packs everything into one gzip member. An empty result means failure; this is unambiguous, since
// even empty input compresses to a header and a trailer.
TBytes GzipBytes(std::span<const std::uint8_t> in, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // deflateBound gives the worst case for this input, so the single deflate call with Z_FINISH
    // has the room to finish and no output loop is needed.
    TBytes out(deflateBound(&z, static_cast<uLong>(in.size())) + 32);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) return {};
    return out;
}

// One VGM file under change: edits of whole commands that keep the header's offsets (end
// of file, GD3 tag, loop) pointing where they did, and the layout parsed anew after each.
template <class Random>
class TVgmEdit {
public:
    // Keeps references to the file and the generator, so both must outlive the editor. The room is
    // the largest size in bytes that an insertion may bring the file to.
    TVgmEdit(TBytes& file, std::size_t room, Random& random) : f_(file), room_(room), r_(random) { Parse(); }

    // False when the bytes lack the magic or are shorter than the shortest header. A layout also
    // exists for a file whose command stream breaks off.
    bool Valid() const { return layout_.has_value(); }

    // One mutation of a kind picked at random; false when it found nothing to change, or
    // the file no longer parses (a splice may leave it so), which leaves no layout to edit.
    bool MutateOnce() {
        if (!layout_) return false;
        // The case labels are weights out of 20: an operand changes in 6 of 20 draws, a write goes
        // in for a chip already in use in 3, and a retarget or a feature comes up in 1 each.
        switch (r_.Below(20)) {
            case 0: case 1: case 2: case 3: case 4: case 5: return ChangeOperand();
            case 6: case 7: return RepeatCommands();
            case 8: case 9: case 10: return InsertWrite(false);
            case 11: return InsertWrite(true);
            case 12: case 13: return DeleteCommands();
            case 14: case 15: return ChangeWait();
            case 16: case 17: return ChangeHeader();
            case 18: return Retarget();
            default: return InsertFeature();
        }
    }

    // Splices in the commands of other from one of its boundaries on (to its end or a
    // later boundary) in place of this file's commands from one of its boundaries on.
    bool SpliceFrom(std::span<const std::uint8_t> other) {
        const std::optional<TVgmLayout> theirs = ParseVgm(other);
        // A data start beyond the end of this file would put its boundaries outside the vector,
        // hence the check before anything is erased.
        if (!theirs || !Insertable()) return false;
        const std::size_t from = PickBoundary(*theirs);
        std::size_t to = theirs->End;
        // The second draw may fall before the first. Taking the larger one turns that case into an
        // empty range instead of a negative length.
        if (r_.OneIn(2)) to = std::max(from, PickBoundary(*theirs));
        // Both offsets are saved before Erase, which parses the file again and so replaces the
        // layout they come from. Bytes in front of the cut do not move, so the first offset still
        // holds afterwards.
        const std::size_t at = PickBoundary(*layout_);
        const std::size_t end = layout_->End;
        // The commands go first to free their room. The end command and the tag, if present, lie
        // at or after the old end and therefore stay behind the new commands.
        Erase(at, end - at);
        const std::size_t n = std::min(to - from, room_ - std::min(room_, f_.size()));
        if (n < to - from) {
            // Only whole commands of theirs that fit.
            std::size_t fit = from;
            // Finds the last command start within n bytes. With starts at 0x100, 0x103 and 0x106,
            // a range from 0x100 and n = 5, the loop stops at 0x106 and leaves 0x103, so one whole
            // command is copied.
            for (std::size_t c : theirs->Commands) {
                if (c < from) continue;
                if (c - from > n) break;
                fit = c;
            }
            to = fit;
        }
        // Insert refuses an empty range, but the file has still changed if commands were taken
        // out, which is the case when the two offsets differ.
        return Insert(at, other.subspan(from, to - from)) || at != end;
    }

    // The stream damaged on purpose: cut short inside the commands, a command byte of no
    // known length put in, or a data block running past the end of the file.
    bool Damage() {
        if (!Insertable()) return false;
        switch (r_.Below(3)) {
            case 0: {
                if (layout_->End <= layout_->DataStart) return false;
                // The new size runs from one byte past the data start up to the old end. With data
                // at 0x40 and the end at 0x50 that is 0x41 to 0x50, so an end command and a tag
                // are lost in each case.
                f_.resize(layout_->DataStart + 1 + r_.Below(layout_->End - layout_->DataStart));
                Put32(f_, kEofOffset, static_cast<std::uint32_t>(f_.size() - kEofOffset));
                Parse();
                return true;
            }
            case 1: {
                std::uint8_t c = 0;
                // Drawn again until the byte has length 0 at this file's version. ParseVgm stops
                // at such a byte without setting Clean, so the commands behind it drop out of the
                // layout.
                do {
                    c = static_cast<std::uint8_t>(r_.Below(256));
                } while (Length(c) != 0);
                return Insert(PickBoundary(*layout_), std::array<std::uint8_t, 1>{c});
            }
            default: {
                TBytes block{0x67, 0x66, 0x00};
                // The claimed size is larger than the whole file was before the insertion. The
                // bytes left behind the block header cannot reach it, whichever boundary is
                // picked.
                Append32(block, static_cast<std::uint32_t>(f_.size() + 1 + r_.Below(0x10000)));
                return Insert(PickBoundary(*layout_), block);
            }
        }
    }

private:
    // ParseVgm returns a layout even when the data start lies past the end of the file. Edits that
    // insert at a boundary check this first, since that boundary could not be used as an iterator
    // position.
    bool Insertable() const { return layout_ && layout_->DataStart <= f_.size(); }

    // Has to run after a change that moves bytes or alters command lengths, since the offsets in
    // the layout are stale until then.
    void Parse() { layout_ = ParseVgm(f_); }

    // A command boundary: a command's offset, or the end of the commands.
    std::size_t PickBoundary(const TVgmLayout& l) {
        // One more choice than there are commands, the extra one being the end, so appending is as
        // likely as any other position. The layout is a parameter because SpliceFrom also uses
        // this on the other file.
        const std::size_t i = r_.Below(l.Commands.size() + 1);
        return i == l.Commands.size() ? l.End : l.Commands[i];
    }
    // Commands lie back to back, so a command ends where the next one starts, and the last ends at
    // the layout's end.
    std::size_t CommandEnd(std::size_t i) const {
        return i + 1 < layout_->Commands.size() ? layout_->Commands[i + 1] : layout_->End;
    }
    // Asked with the file's own version, because the lengths of some command bytes depend on it.
    std::uint8_t Length(std::uint8_t c) const { return VgmCommandLength(c, layout_->Version); }

    // The header's relative offsets after n bytes went in at `at` (n > 0) or came out
    // from `at` on (n < 0). A loop at `at` stays on the bytes put in unless loopMoves.
    void MoveOffsets(std::size_t at, std::ptrdiff_t n, bool loopMoves = false) {
        // Runs after the bytes have moved, as the file size written below must be the new one. A
        // loop field of 0x84 at 0x1C points at 0xA0; three bytes put in at 0x90 move the target to
        // 0xA3 and the field to 0x87.
        const auto move = [&](std::size_t field, bool atMoves) {
            const std::uint32_t value = Le32(f_, field);
            // Zero means there is no tag or loop, and it must stay zero rather than turn into a
            // small offset.
            if (value == 0) return;
            std::size_t target = field + value;
            if (n > 0) {
                if (target > at || (atMoves && target == at)) target += static_cast<std::size_t>(n);
            } else {
                const std::size_t gone = static_cast<std::size_t>(-n);
                // With four bytes taken out at 0x80, a target of 0x90 becomes 0x8C and one of 0x82
                // becomes 0x80, while a target at 0x80 or before stays.
                if (target >= at + gone) {
                    target -= gone;
                } else if (target > at) {
                    target = at;  // into a command taken out: the one after it
                }
            }
            Put32(f_, field, static_cast<std::uint32_t>(target - field));
        };
        move(kGd3Offset, true);    // the tag stays after the commands
        move(kLoopOffset, loopMoves);  // a command put in at the loop point is in the loop
        // Counts from the field itself, so a file of 0x200 bytes stores 0x1FC.
        Put32(f_, kEofOffset, static_cast<std::uint32_t>(f_.size() - kEofOffset));
    }

    // Either puts in all the bytes or leaves the file as it was. The bytes must not lie in the
    // file's own vector, because that is shifted while they are read.
    bool Insert(std::size_t at, std::span<const std::uint8_t> bytes, bool loopMoves = false) {
        if (bytes.empty() || at > f_.size() || f_.size() + bytes.size() > room_) return false;
        f_.insert(f_.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
        MoveOffsets(at, static_cast<std::ptrdiff_t>(bytes.size()), loopMoves);
        Parse();
        return true;
    }
    // The range must lie inside the file; callers get it from boundaries of the current layout.
    void Erase(std::size_t at, std::size_t n) {
        if (n == 0) return;
        f_.erase(f_.begin() + static_cast<std::ptrdiff_t>(at), f_.begin() + static_cast<std::ptrdiff_t>(at + n));
        MoveOffsets(at, -static_cast<std::ptrdiff_t>(n));
        Parse();
    }
    bool Replace(std::size_t at, std::size_t n, std::span<const std::uint8_t> bytes) {
        // Checked before the erase, so a replacement that is too large cannot leave the file with
        // its command removed and nothing in its place.
        if (f_.size() - n + bytes.size() > room_) return false;
        Erase(at, n);
        // A loop that points at the replaced command survives: Erase leaves a target equal to its
        // start alone, and Insert without loopMoves then keeps it on the new bytes.
        return Insert(at, bytes) || n > 0;
    }

    // A command index at random among those with the given shape(s); nothing for none.
    template <class Pred>
    std::optional<std::size_t> PickCommand(Pred pred) {
        const std::vector<std::size_t>& c = layout_->Commands;
        if (c.empty()) return std::nullopt;
        // Walks once around the list from a random start. With 5 commands and a start of 3 the
        // order is 3, 4, 0, 1, 2, so a match is found if one exists. The result is an index into
        // Commands, not a file offset.
        const std::size_t start = r_.Below(c.size());
        for (std::size_t k = 0; k < c.size(); ++k) {
            const std::size_t i = (start + k) % c.size();
            if (pred(f_[c[i]])) return i;
        }
        return std::nullopt;
    }

    // A register for a write of command c: one that another write of c in the file has,
    // else mostly one below the chip's count.
    std::uint8_t Register(std::uint8_t c, std::size_t operand, const TFuzzChip* chip) {
        // Half of the draws look for a register already written, so that new writes meet existing
        // ones. The operand is the distance from the command byte to the byte wanted, 1 for the
        // register of a plain write and 2 where a port comes first.
        if (r_.OneIn(2)) {
            if (const auto i = PickCommand([c](std::uint8_t b) { return b == c; })) {
                const std::size_t at = layout_->Commands[*i] + operand;
                if (at < f_.size()) return f_[at];
            }
        }
        // One draw in eight ignores the chip's count on purpose, which also produces registers the
        // chip does not have.
        if (chip != nullptr && !r_.OneIn(8)) return static_cast<std::uint8_t>(r_.Below(chip->Registers));
        return r_.Byte();
    }

    // One of the wait commands, with the long form 0x61 in a third of the draws. The result is one
    // or three bytes long, so a caller that swaps a wait has to allow for a change of length.
    TBytes Wait() {
        switch (r_.Below(6)) {
            case 0: return {0x62};
            case 1: return {0x63};
            case 2: case 3: return {static_cast<std::uint8_t>(0x70 + r_.Below(16))};
            default: {
                static constexpr std::array<std::uint16_t, 6> kEdges{0, 1, 734, 735, 1470, 0xFFFF};
                // Half of the counts come from the edge list, where 735 is a sixtieth of a second
                // at 44100 Hz. A quarter stay below 2000 and a quarter span all 16 bits.
                const std::uint32_t n = r_.OneIn(2) ? kEdges[r_.Below(kEdges.size())] : static_cast<std::uint32_t>(r_.Below(r_.OneIn(2) ? 2000 : 0x10000));
                // Low byte first: 735 is 0x02DF and is written as 61 DF 02.
                return {0x61, static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)};
            }
        }
    }

    // A data block of a type that some chip reads, with a short payload.
    TBytes DataBlock() {
        // The repeated entries 0x00 and 0xC2 are drawn twice as often as the others.
        static constexpr std::array<std::uint8_t, 12> kTypes{0x00, 0x00, 0x05, 0x07, 0x40, 0x7F, 0x81, 0x82, 0x83, 0x88, 0xC2, 0xC2};
        const std::uint8_t type = r_.OneIn(8) ? r_.Byte() : kTypes[r_.Below(kTypes.size())];
        TBytes payload;
        // The type decides which fields lead the payload: eight bytes for 0x80 to 0xBF, two for
        // 0xC0 to 0xDF, none otherwise. They count towards the size written below, because that is
        // taken from the finished payload.
        if (type >= 0x80 && type < 0xC0) {
            Append32(payload, static_cast<std::uint32_t>(r_.OneIn(2) ? 0x10000 : r_.Below(0x1000000)));  // ROM size
            // Drawn independently of the ROM size, so the start may lie past the end of the ROM.
            Append32(payload, static_cast<std::uint32_t>(r_.OneIn(2) ? 0 : r_.Below(0x10000)));        // start address
        } else if (type >= 0xC0 && type < 0xE0) {
            const std::uint32_t start = r_.OneIn(2) ? 0xC000 : static_cast<std::uint32_t>(r_.Below(0x10000));
            payload.push_back(static_cast<std::uint8_t>(start & 0xFF));
            payload.push_back(static_cast<std::uint8_t>(start >> 8));
        }
        const std::size_t n = r_.Below(r_.OneIn(4) ? 600 : 48);
        for (std::size_t i = 0; i < n; ++i) payload.push_back(r_.Byte());
        TBytes block{0x67, 0x66, type};
        // ParseVgm masks the top bit off, so setting it does not change where the block ends.
        Append32(block, static_cast<std::uint32_t>(payload.size()) | (r_.OneIn(8) ? kVariant : 0));
        block.insert(block.end(), payload.begin(), payload.end());
        return block;
    }

    // A stream command 0x90-0x95 for one of the chips that streams feed.
    TBytes Stream(std::uint8_t c) {
        // Chip type, port and register of the DACs that streams drive.
        static constexpr std::array<std::array<std::uint8_t, 3>, 4> kTargets{{
            {0x02, 0x00, 0x2A}, {0x13, 0x00, 0x16}, {0x14, 0x00, 0x11}, {0x1B, 0x00, 0x06}}};
        // Runs parallel to kTargets: the bank at an index is the data block type used with the
        // target at that index.
        static constexpr std::array<std::uint8_t, 4> kBanks{0x00, 0x05, 0x07, 0x00};
        // Stream numbers mostly stay within 0 to 2, which makes separately inserted stream
        // commands likely to refer to the same stream.
        const std::uint8_t stream = static_cast<std::uint8_t>(r_.OneIn(8) ? r_.Byte() : r_.Below(3));
        const std::size_t target = r_.Below(kTargets.size());
        // Room for the longest command up front (GCC 12 at -O3 misreads the inserts into a
        // vector of two bytes as writes past its end).
        TBytes s;
        s.reserve(12);
        s.push_back(c);
        s.push_back(stream);
        switch (c) {
            case 0x90:
                if (r_.OneIn(8)) {
                    for (int k = 0; k < 3; ++k) s.push_back(r_.Byte());
                } else {
                    // Bit 7 of the chip type selects the second chip of that type.
                    s.push_back(static_cast<std::uint8_t>(kTargets[target][0] | (r_.OneIn(8) ? 0x80 : 0)));
                    s.push_back(kTargets[target][1]);
                    s.push_back(kTargets[target][2]);
                }
                break;
            case 0x91:
                s.push_back(r_.OneIn(8) ? r_.Byte() : kBanks[target]);
                s.push_back(static_cast<std::uint8_t>(r_.OneIn(4) ? r_.Byte() : 1));
                s.push_back(static_cast<std::uint8_t>(r_.OneIn(4) ? r_.Byte() : 0));
                break;
            case 0x92: {
                static constexpr std::array<std::uint32_t, 6> kRates{0, 1, 8000, 11025, 22050, 44100};
                Append32(s, r_.OneIn(4) ? static_cast<std::uint32_t>(r_.Next()) : kRates[r_.Below(kRates.size())]);
                break;
            }
            case 0x93: {
                Append32(s, r_.OneIn(4) ? 0xFFFFFFFF : static_cast<std::uint32_t>(r_.Below(r_.OneIn(2) ? 64 : 0x10000)));
                static constexpr std::array<std::uint8_t, 8> kModes{0x00, 0x01, 0x02, 0x03, 0x11, 0x81, 0x83, 0x90};
                s.push_back(r_.OneIn(8) ? r_.Byte() : kModes[r_.Below(kModes.size())]);
                Append32(s, static_cast<std::uint32_t>(r_.OneIn(4) ? r_.Next() : r_.Below(2000)));
                break;
            }
            case 0x94:
                // This command consists of the stream number alone, so the special value replaces
                // the byte already pushed instead of following it.
                if (r_.OneIn(4)) s[1] = 0xFF;
                break;
            default: {  // 0x95
                // Small block numbers are preferred because a file tends to have few blocks to
                // refer to.
                const std::uint16_t block = static_cast<std::uint16_t>(r_.OneIn(8) ? r_.Next() : r_.Below(4));
                s.push_back(static_cast<std::uint8_t>(block & 0xFF));
                s.push_back(static_cast<std::uint8_t>(block >> 8));
                static constexpr std::array<std::uint8_t, 4> kFlags{0x00, 0x01, 0x10, 0x11};
                s.push_back(r_.OneIn(8) ? r_.Byte() : kFlags[r_.Below(kFlags.size())]);
                break;
            }
        }
        return s;
    }

    // A whole command of byte c (c has a known length), its operands made up for the
    // chip it writes; second: a second chip's write where the command has a bit for it.
    TBytes NewCommand(std::uint8_t c, bool second) {
        const TCommand& command = kVgmCommands[c];
        const TFuzzChip* chip = ChipOf(command.Chip);
        // The two shapes that carry the chip choice in bit 7 of their first operand combine it
        // with this. The other shapes ignore the second argument.
        const std::uint8_t high = second ? 0x80 : 0x00;
        switch (command.Shape) {
            case TCommandShape::Data: return {c, r_.Byte()};
            case TCommandShape::RegData: return {c, Register(c, 1, chip), r_.Byte()};
            case TCommandShape::RegDataHigh:
                // The low seven bits name the register, so a drawn 0xA4 becomes 0x24 for the first
                // chip and 0xA4 for the second.
                return {c, static_cast<std::uint8_t>((Register(c, 1, chip) & 0x7F) | high), r_.Byte()};
            case TCommandShape::PortRegData: {
                // A port is not a register, so no chip is passed: when no earlier write supplies
                // one, the fallback is a plain random byte rather than a value below a register
                // count.
                const std::uint8_t port = r_.OneIn(2) ? Register(c, 1, nullptr) : static_cast<std::uint8_t>(r_.Below(6));
                // Braced lists are evaluated left to right, so the order of the random draws is
                // fixed and a seed gives the same command with any compiler.
                return {c, static_cast<std::uint8_t>((port & 0x7F) | high), r_.OneIn(2) ? Register(c, 2, nullptr) : r_.Byte(),
                        r_.Byte()};
            }
            // Waits do not keep the byte asked for: this may return another wait command, and the
            // next case any of 0x80 to 0x8F.
            case TCommandShape::Wait: return Wait();
            case TCommandShape::DacWait: return {static_cast<std::uint8_t>(0x80 + r_.Below(16))};
            case TCommandShape::End: return {0x66};
            case TCommandShape::DataBlock: return DataBlock();
            case TCommandShape::Seek: {
                TBytes s{0xE0};
                Append32(s, static_cast<std::uint32_t>(r_.OneIn(8) ? r_.Next() : r_.Below(256)));
                return s;
            }
            case TCommandShape::Stream: return Stream(c);
            case TCommandShape::Skip: {
                TBytes s{c};
                // Fills up to the length that the file's version gives the byte, so the parser
                // finds the next command right behind it.
                for (std::size_t i = 1; i < Length(c); ++i) s.push_back(r_.Byte());
                return s;
            }
            case TCommandShape::Unknown: break;
        }
        // An empty command makes Insert refuse, so an unknown byte does not reach the file this
        // way.
        return {};
    }

    // The chip's clock field inside the header and the version that reads it: the
    // version raised and the header grown to 0x100 bytes where needed.
    bool MakeClockField(const TFuzzChip& chip) {
        if (!Insertable()) return false;
        // Half of the time the version goes up just as far as the chip needs, otherwise to 0x171.
        // SetVersion may refuse, and then the file is as it was.
        if (layout_->Version < chip.Version && !SetVersion(r_.OneIn(2) ? chip.Version : 0x171)) return false;
        // The field has to end before the first command, or writing the clock would overwrite
        // commands. The last field in the table ends at 0xA8, so a header that needs to grow is
        // shorter than 0x100 and the subtraction below cannot wrap.
        if (chip.ClockField + 4u > layout_->DataStart) {
            const std::size_t start = layout_->DataStart;
            const TBytes zeros(kFullHeader - start, 0);
            // loopMoves is set here because a loop at the first command must follow that command
            // and not point into the new header bytes. The zeros read as clocks that are not set.
            if (!Insert(start, zeros, true)) return false;
            // Until this is written the data start still names the old position, where the zeros
            // now are. The field becomes 0x100 - 0x34 = 0xCC, and only the parse after it yields a
            // usable layout.
            Put32(f_, kDataOffset, static_cast<std::uint32_t>(kFullHeader - kDataOffset));
            Parse();
        }
        return Insertable() && chip.ClockField + 4u <= layout_->DataStart;
    }

    // Another version, where it keeps the commands as they are (the data start, the
    // lengths of 0x40-0x4E); from before 1.50 on, the data offset field set to 0x40.
    bool SetVersion(std::uint32_t version) {
        // Tries the change, compares the whole layout and undoes it on a difference, so the
        // comparison needs a copy made before the first write.
        const TVgmLayout old = *layout_;
        const std::uint32_t oldOffset = Le32(f_, kDataOffset);
        // ParseVgm ignores this field in older files, so it may hold anything. Writing 0x40 - 0x34
        // = 0x0C keeps the commands where they are once the field starts to count.
        if (version >= 0x150 && old.Version < 0x150) Put32(f_, kDataOffset, static_cast<std::uint32_t>(kOldDataStart - kDataOffset));
        Put32(f_, kVersion, version);
        Parse();
        if (layout_ && layout_->DataStart == old.DataStart && layout_->Commands == old.Commands && layout_->End == old.End) return true;
        // Both fields go back to their saved values and the parse restores the matching layout, so
        // a refusal leaves no trace in the file.
        Put32(f_, kDataOffset, oldOffset);
        Put32(f_, kVersion, old.Version);
        Parse();
        return false;
    }

    // Whole commands: a register or data operand, or the payload of a data block.
    bool ChangeOperand() {
        // Commands of a single byte have no operand to change, so they are passed over.
        const auto i = PickCommand([this](std::uint8_t b) { return Length(b) > 1 || b == 0x67; });
        if (!i) return false;
        const std::size_t at = layout_->Commands[*i], end = CommandEnd(*i);
        const std::uint8_t c = f_[at];
        // A data block is laid out as 0x67, 0x66, the type, four size bytes and then the payload,
        // which is why the payload starts at offset 7.
        if (c == 0x67) {
            // The type, or a payload byte; or a payload byte more or less.
            const std::size_t payload = at + 7;
            // A block with an empty payload has just its type to change, and drawing from an empty
            // range below must not happen.
            if (r_.OneIn(4) || payload == end) {
                f_[at + 2] = r_.Byte();
                Parse();
                return true;
            }
            const std::size_t p = payload + r_.Below(end - payload);
            if (r_.OneIn(4) && f_.size() < room_) {
                f_.insert(f_.begin() + static_cast<std::ptrdiff_t>(p), r_.Byte());
                // The size has to grow along with the payload, or the parser would take the last
                // payload byte for a command. The size field lies before the inserted byte and has
                // not moved.
                Put32(f_, at + 3, Le32(f_, at + 3) + 1);
                MoveOffsets(p, 1);
            } else if (r_.OneIn(4)) {
                f_.erase(f_.begin() + static_cast<std::ptrdiff_t>(p));
                // The payload has at least one byte here, so the size does not drop below zero and
                // its top bit is kept.
                Put32(f_, at + 3, Le32(f_, at + 3) - 1);
                MoveOffsets(p, -1);
            } else {
                f_[p] = r_.Byte();
            }
            Parse();
            return true;
        }
        // The picked command is at least two bytes long, so the range is not empty and the command
        // byte itself is not hit.
        const std::size_t operand = at + 1 + r_.Below(end - at - 1);
        std::uint8_t& b = f_[operand];
        // The steps by one wrap at eight bits: 0xFF goes to 0x00 and back.
        switch (r_.Below(4)) {
            case 0: b = r_.Byte(); break;
            case 1: b = static_cast<std::uint8_t>(b ^ 1u << r_.Below(8)); break;
            case 2: b = static_cast<std::uint8_t>(b + 1); break;
            default: b = static_cast<std::uint8_t>(b - 1); break;
        }
        // No parse is needed here, since outside data blocks a command's length depends on its
        // first byte and the version, not on its operands.
        return true;
    }

    // A run of up to 8 commands repeated, right after itself or at another boundary.
    bool RepeatCommands() {
        if (!Insertable() || layout_->Commands.empty()) return false;
        const std::size_t first = r_.Below(layout_->Commands.size());
        // Clamped to the last command, so a run that starts near the end is shorter than the draw.
        const std::size_t last = std::min(layout_->Commands.size() - 1, first + r_.Below(8));
        const std::size_t from = layout_->Commands[first], to = CommandEnd(last);
        // Copied out first because Insert must not read from the vector it is shifting.
        const TBytes run(f_.begin() + static_cast<std::ptrdiff_t>(from), f_.begin() + static_cast<std::ptrdiff_t>(to));
        return Insert(r_.OneIn(2) ? to : PickBoundary(*layout_), run);
    }

    bool DeleteCommands() {
        // A layout with commands has its data start inside the file, so this check also stands in
        // for Insertable.
        if (layout_->Commands.empty()) return false;
        const std::size_t first = r_.Below(layout_->Commands.size());
        // Three times in four a single command goes, otherwise a run of up to 16.
        const std::size_t last = std::min(layout_->Commands.size() - 1, first + (r_.OneIn(4) ? r_.Below(16) : 0));
        const std::size_t from = layout_->Commands[first];
        Erase(from, CommandEnd(last) - from);
        return true;
    }

    bool ChangeWait() {
        const auto i = PickCommand([](std::uint8_t b) {
            const TCommandShape s = kVgmCommands[b].Shape;
            return s == TCommandShape::Wait || s == TCommandShape::DacWait;
        });
        if (!i) return false;
        const std::size_t at = layout_->Commands[*i];
        // For the long wait, half of the draws change one byte of the count in place. The length
        // stays the same, so the layout remains valid without a parse.
        if (f_[at] == 0x61 && r_.OneIn(2)) {
            std::uint8_t& b = f_[at + 1 + r_.Below(2)];
            b = r_.OneIn(2) ? r_.Byte() : static_cast<std::uint8_t>(b ^ 1u << r_.Below(8));
            return true;
        }
        // A DAC wait stays one in half of the draws, with a new count in its low four bits. In the
        // others it becomes an ordinary wait, which takes away the sample write.
        const TBytes wait = kVgmCommands[f_[at]].Shape == TCommandShape::DacWait && r_.OneIn(2)
                                ? TBytes{static_cast<std::uint8_t>(0x80 + r_.Below(16))}
                                : Wait();
        return Replace(at, CommandEnd(*i) - at, wait);
    }

    // A run of writes of one chip (of those whose clock is set, mostly), after a wait now
    // and then; with newChip, the chip's clock set first (bit 30 or 31 now and then).
    bool InsertWrite(bool newChip) {
        if (!Insertable()) return false;
        // This draw stands when no chip in the file has a clock, and in one case in four
        // regardless, so some writes go to chips that the header does not announce.
        const TFuzzChip* chip = &kChips[r_.Below(kChips.size())];
        if (!newChip && !r_.OneIn(4)) {
            // One whose clock is set.
            const std::size_t start = r_.Below(kChips.size());
            for (std::size_t k = 0; k < kChips.size(); ++k) {
                const TFuzzChip& c = kChips[(start + k) % kChips.size()];
                // In a short header the field's offset falls among the commands, whose bytes would
                // be mistaken for a clock.
                if (c.ClockField + 4u <= layout_->DataStart && Le32(f_, c.ClockField) != 0) {
                    chip = &c;
                    break;
                }
            }
        }
        if (newChip) {
            // Comes before the clock is written, since it may raise the version, insert header
            // bytes and renew the layout.
            if (!MakeClockField(*chip)) return false;
            std::uint32_t clock = chip->Clock;
            if (r_.OneIn(4)) clock |= kSecondChip;
            if (r_.OneIn(4)) clock |= kVariant;
            Put32(f_, chip->ClockField, clock);
            if (chip->Id == TChipId::Ay8910 && r_.OneIn(2)) {
                static constexpr std::array<std::uint8_t, 8> kTypes{0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13};
                f_[kAyType] = kTypes[r_.Below(kTypes.size())];
                f_[kAyFlags] = static_cast<std::uint8_t>(r_.OneIn(2) ? 0x10 : 0x00);
            }
        }
        // A second chip counts as present when bit 30 is set in a clock that lies inside the
        // header.
        const bool second = (Le32(f_, chip->ClockField) & kSecondChip) != 0 && chip->ClockField + 4u <= layout_->DataStart;
        const std::vector<std::uint8_t>& commands = ChipCommands()[static_cast<std::size_t>(chip->Id)];
        const auto firsts = static_cast<std::size_t>(
            std::count_if(commands.begin(), commands.end(), [](std::uint8_t c) { return kVgmCommands[c].Instance == 0; }));
        TBytes run;
        if (r_.OneIn(4)) run = Wait();
        const std::size_t writes = 1 + r_.Below(newChip ? 12 : 4);
        for (std::size_t n = 0; n < writes; ++n) {
            // The draw needs a non-empty list, so each chip in kChips must have a command in
            // kVgmCommands, and one with Instance 0 among them.
            std::uint8_t c = commands[r_.Below(commands.size())];
            // The first chip's commands mostly; a second chip's twin or bit 7 when it has one.
            const bool twin = kVgmCommands[c].Instance == 1;
            // A twin is kept in half of the cases where a second chip exists. Otherwise a command
            // from the front part of the list takes its place.
            if (twin && !(second && r_.OneIn(2))) c = commands[r_.Below(firsts)];
            // Twin bytes name the second chip by themselves, so bit 7 is left to the other
            // commands. The flag still describes the first draw, so a command that replaced a twin
            // goes to the first chip.
            const TBytes command = NewCommand(c, second && !twin && r_.OneIn(3));
            run.insert(run.end(), command.begin(), command.end());
        }
        // The run goes in as one piece, so it either fits whole or is not inserted.
        return Insert(PickBoundary(*layout_), run);
    }

    // A clock field: bit 30 or 31, zero, the usual clock, another one; the AY8910's type
    // and flags; the version; the loop; another byte of the header.
    bool ChangeHeader() {
        if (!layout_ || layout_->DataStart > f_.size()) return false;
        switch (r_.Below(6)) {
            case 0: case 1: {
                const TFuzzChip& chip = kChips[r_.Below(kChips.size())];
                // May change the version or grow the header even when the new clock turns out to
                // be zero, because the field must exist before it can be read.
                if (!MakeClockField(chip)) return false;
                std::uint32_t clock = Le32(f_, chip.ClockField);
                switch (r_.Below(6)) {
                    case 0: clock ^= kSecondChip; break;
                    case 1: clock ^= kVariant; break;
                    case 2: clock = 0; break;
                    case 3: clock = chip.Clock | (clock & (kSecondChip | kVariant)); break;
                    case 4: clock = static_cast<std::uint32_t>(r_.OneIn(2) ? r_.Below(256) : r_.Next()); break;
                    // Doubles the clock in its 30 bits and keeps both flag bits: 3579545 becomes
                    // 7159090, and a carry out of bit 29 is dropped instead of setting the second
                    // chip bit.
                    default: clock = (clock & 0xC0000000) | ((clock & 0x3FFFFFFF) * 2 & 0x3FFFFFFF); break;
                }
                Put32(f_, chip.ClockField, clock);
                return true;
            }
            case 2: {
                // The flags byte follows the type byte, so checking the later one covers both.
                if (kAyFlags >= layout_->DataStart) return false;
                if (r_.OneIn(2)) {
                    f_[kAyType] = r_.OneIn(4) ? r_.Byte() : static_cast<std::uint8_t>((r_.OneIn(2) ? 0x10 : 0x00) + r_.Below(4));
                } else {
                    f_[kAyFlags] = static_cast<std::uint8_t>(f_[kAyFlags] ^ (r_.OneIn(2) ? 0x10 : 1u << r_.Below(8)));
                }
                return true;
            }
            case 3: {
                static constexpr std::array<std::uint16_t, 10> kVersions{0x100, 0x101, 0x110, 0x150, 0x151,
                                                                         0x160, 0x161, 0x170, 0x171, 0x172};
                // A version that would move a command boundary is refused and undone, and the
                // caller's retry loop then makes another draw.
                return SetVersion(kVersions[r_.Below(kVersions.size())]);
            }
            case 4: {
                // The loop at a boundary, or none; or its sample count.
                if (r_.OneIn(4)) {
                    Put32(f_, kLoopSamples, static_cast<std::uint32_t>(r_.OneIn(2) ? 0 : r_.Next()));
                    return true;
                }
                const std::size_t at = PickBoundary(*layout_);
                // Stored relative to the field, so a loop at 0x40 is written as 0x24. Zero, in one
                // case in four, removes the loop.
                Put32(f_, kLoopOffset, r_.OneIn(4) ? 0 : static_cast<std::uint32_t>(at - kLoopOffset));
                return true;
            }
            default: {
                // A byte of the header that is not one of its offsets, its version or its magic.
                const std::size_t at = 0x0C + r_.Below(layout_->DataStart - 0x0C);
                // A hit on one of the offsets gives up rather than drawing again, which counts as
                // a failed try for the caller.
                if ((at >= kGd3Offset && at < kGd3Offset + 4) || (at >= kLoopOffset && at < kLoopOffset + 4) ||
                    (at >= kDataOffset && at < kDataOffset + 4)) {
                    return false;
                }
                // ParseVgm reads none of the bytes that can be reached here, so the layout still
                // fits.
                f_[at] = r_.OneIn(2) ? r_.Byte() : static_cast<std::uint8_t>(f_[at] ^ 1u << r_.Below(8));
                return true;
            }
        }
    }

    // A command byte changed to another of the same length (another chip, the second
    // chip's twin, another port).
    bool Retarget() {
        // Data blocks are left out on both sides of the change, because their length depends on a
        // size field that another command would not have.
        const auto i = PickCommand([this](std::uint8_t b) { return Length(b) > 1 && b != 0x67; });
        if (!i) return false;
        const std::size_t at = layout_->Commands[*i];
        const std::uint8_t length = Length(f_[at]);
        // The limit on tries ends the search when few or no other bytes share the length.
        for (int tries = 0; tries < 16; ++tries) {
            const auto c = static_cast<std::uint8_t>(r_.Below(256));
            if (c != 0x67 && c != f_[at] && Length(c) == length) {
                f_[at] = c;
                Parse();
                return true;
            }
        }
        return false;
    }

    // DAC and sample features: a data block, a stream command, a seek, a DAC wait, the
    // end of the data.
    bool InsertFeature() {
        if (!Insertable()) return false;
        // Repeated entries weigh more: data blocks and 0x95 take 2 of the 12 places each. The
        // entry 0x80 stands for all sixteen DAC waits, and an inserted 0x66 makes the parser stop
        // there, so the commands behind it leave the layout.
        static constexpr std::array<std::uint8_t, 12> kFeatures{0x67, 0x67, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x95, 0xE0, 0x80, 0x66};
        const std::uint8_t c = kFeatures[r_.Below(kFeatures.size())];
        return Insert(PickBoundary(*layout_), NewCommand(c, false));
    }

    TBytes& f_;
    std::size_t room_;
    Random& r_;
    std::optional<TVgmLayout> layout_;
};

// A register log under change, record by record.
template <class Random>
class TRglEdit {
public:
    // Works like the VGM editor, but a log has no offsets in its header, so edits just move bytes
    // and parse again.
    TRglEdit(TBytes& file, std::size_t room, Random& random) : f_(file), room_(room), r_(random) { Parse(); }

    bool Valid() const { return layout_.has_value(); }

    // As the VGM edit's: false when the log no longer parses.
    bool MutateOnce() {
        if (!layout_) return false;
        // Out of 8 draws, 3 change a record, 2 insert new ones, and repeating, deleting and
        // changing a wait get 1 each.
        switch (r_.Below(8)) {
            case 0: case 1: case 2: return ChangeRecord();
            case 3: case 4: return InsertRecords();
            case 5: return RepeatRecords();
            case 6: return DeleteRecords();
            default: return ChangeWait();
        }
    }

    bool SpliceFrom(std::span<const std::uint8_t> other) {
        const std::optional<TRglLayout> theirs = ParseRgl(other);
        if (!theirs || !layout_) return false;
        const std::size_t from = PickBoundary(*theirs), at = PickBoundary(*layout_);
        std::size_t to = r_.OneIn(2) ? theirs->End : std::max(from, PickBoundary(*theirs));
        // Unlike the VGM splice, nothing behind the cut is kept, as a log has no end marker or tag
        // to preserve.
        f_.resize(at);
        // Limiting by room may cut the last copied record in two. ParseRgl leaves such a remainder
        // out of the records.
        to = std::min(to, from + (room_ > f_.size() ? room_ - f_.size() : 0));
        f_.insert(f_.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.begin() + static_cast<std::ptrdiff_t>(to));
        Parse();
        return true;
    }

private:
    void Parse() { layout_ = ParseRgl(f_); }
    std::size_t PickBoundary(const TRglLayout& l) {
        const std::size_t i = r_.Below(l.Records.size() + 1);
        return i == l.Records.size() ? l.End : l.Records[i];
    }
    std::size_t RecordEnd(std::size_t i) const {
        return i + 1 < layout_->Records.size() ? layout_->Records[i + 1] : layout_->End;
    }

    // A record: an FM write (data, register), a PSG write of the device that plays, a
    // wait, or a record that does nothing.
    TBytes NewRecord() {
        // The second byte of a record tells its kind: 0 is a wait, 2 a PSG write of four bytes, 3
        // does nothing, and a larger value is the FM register itself.
        switch (r_.Below(8)) {
            case 0: case 1: case 2: {
                // A register the YM2151 has: 0x01, 0x08 key, 0x0F noise, 0x10-0x1B, 0x20-0xFF.
                static constexpr std::array<std::uint8_t, 5> kLow{0x01, 0x08, 0x08, 0x0F, 0x19};
                const std::uint8_t reg = r_.OneIn(4) ? kLow[r_.Below(kLow.size())] : static_cast<std::uint8_t>(0x20 + r_.Below(0xE0));
                return {r_.Byte(), reg};
            }
            case 3: case 4:
                return {static_cast<std::uint8_t>(r_.OneIn(8) ? r_.Byte() : r_.Below(16)), 2, r_.Byte(),
                        static_cast<std::uint8_t>(r_.OneIn(8) ? r_.Byte() : 3)};
            case 5: case 6: return {static_cast<std::uint8_t>(r_.OneIn(4) ? r_.Byte() : r_.Below(3)), 0};
            default: return {r_.Byte(), 3};
        }
    }

    bool Insert(std::size_t at, std::span<const std::uint8_t> bytes) {
        // The position is not checked here, so callers pass a boundary of the current layout.
        if (bytes.empty() || f_.size() + bytes.size() > room_) return false;
        f_.insert(f_.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
        Parse();
        return true;
    }

    bool ChangeRecord() {
        if (layout_->Records.empty()) return false;
        const std::size_t i = r_.Below(layout_->Records.size());
        const std::size_t at = layout_->Records[i], end = RecordEnd(i);
        const std::uint8_t kind = f_[at + 1];
        // Not the kind byte of a wait, a PSG write or a no-op, which would change the
        // records' lengths; an FM register stays one.
        std::size_t p = at + r_.Below(end - at);
        // A kind of 3 or less must stay, so the change moves to the byte before it. Turning a 2
        // into a 0, for example, would split four bytes into two records.
        if (p == at + 1 && kind <= 3) p = at;
        if (p == at + 1) {
            f_[p] = r_.OneIn(2) ? static_cast<std::uint8_t>(0x04 + r_.Below(0xFC)) : static_cast<std::uint8_t>(kind ^ 1u << r_.Below(8));
            // A flipped bit can turn a register into one of the small kinds: 0x0A with bit 3
            // flipped is 0x02, which would swallow the next record. It becomes 0x08 instead.
            if (f_[p] <= 3) f_[p] = 0x08;
        } else {
            f_[p] = r_.OneIn(2) ? r_.Byte() : static_cast<std::uint8_t>(f_[p] ^ 1u << r_.Below(8));
        }
        // The record lengths are unchanged, so the layout is still right without a parse.
        return true;
    }

    bool InsertRecords() {
        TBytes run;
        const std::size_t n = 1 + r_.Below(6);
        for (std::size_t k = 0; k < n; ++k) {
            const TBytes record = NewRecord();
            run.insert(run.end(), record.begin(), record.end());
        }
        return Insert(PickBoundary(*layout_), run);
    }

    bool RepeatRecords() {
        if (layout_->Records.empty()) return false;
        const std::size_t first = r_.Below(layout_->Records.size());
        const std::size_t last = std::min(layout_->Records.size() - 1, first + r_.Below(8));
        const std::size_t from = layout_->Records[first], to = RecordEnd(last);
        // A copy, for the same reason as in the VGM editor: the insertion shifts the bytes being
        // repeated.
        const TBytes run(f_.begin() + static_cast<std::ptrdiff_t>(from), f_.begin() + static_cast<std::ptrdiff_t>(to));
        return Insert(r_.OneIn(2) ? to : PickBoundary(*layout_), run);
    }

    bool DeleteRecords() {
        if (layout_->Records.empty()) return false;
        const std::size_t first = r_.Below(layout_->Records.size());
        const std::size_t last = std::min(layout_->Records.size() - 1, first + (r_.OneIn(4) ? r_.Below(16) : 0));
        f_.erase(f_.begin() + static_cast<std::ptrdiff_t>(layout_->Records[first]),
                 f_.begin() + static_cast<std::ptrdiff_t>(RecordEnd(last)));
        // Bytes past the last whole record move up with the rest and may now form a record, which
        // this parse picks up.
        Parse();
        return true;
    }

    bool ChangeWait() {
        const std::vector<std::size_t>& r = layout_->Records;
        if (r.empty()) return false;
        const std::size_t start = r_.Below(r.size());
        for (std::size_t k = 0; k < r.size(); ++k) {
            const std::size_t at = r[(start + k) % r.size()];
            if (f_[at + 1] != 0) continue;
            // Half of the new counts lie within 0 to 3, the others anywhere in a byte. The kind
            // byte stays 0, so the record remains a wait.
            f_[at] = r_.OneIn(2) ? static_cast<std::uint8_t>(r_.Below(4)) : r_.Byte();
            return true;
        }
        return false;
    }

    TBytes& f_;
    std::size_t room_;
    Random& r_;
    std::optional<TRglLayout> layout_;
};

}  // namespace

std::optional<TVgmLayout> ParseVgm(std::span<const std::uint8_t> f) {
    // These are the sole reasons for returning nothing. Damage further in gives a layout that ends
    // early with Clean not set.
    if (f.size() < kOldDataStart || f[0] != 'V' || f[1] != 'g' || f[2] != 'm' || f[3] != ' ') return std::nullopt;
    TVgmLayout l;
    l.Version = Le32(f, kVersion);
    l.DataStart = kOldDataStart;
    if (l.Version >= 0x150) {
        // The offset counts from the field: 0x0C means 0x40 and 0xCC means 0x100. Zero keeps the
        // old fixed start, and older versions do not consult the field at all.
        if (const std::uint32_t offset = Le32(f, kDataOffset); offset != 0) l.DataStart = kDataOffset + std::size_t{offset};
    }
    l.Limit = f.size();
    if (const std::uint32_t gd3 = Le32(f, kGd3Offset); gd3 != 0 && kGd3Offset + 4 <= l.DataStart) {
        const std::size_t tag = kGd3Offset + std::size_t{gd3};
        // A tag counts if it lies at or behind the data start, fits in the file and begins with
        // its magic. The commands then stop at it; otherwise they may run to the end of the file.
        if (tag >= l.DataStart && tag < f.size() && f.size() - tag >= 4 && std::memcmp(&f[tag], "Gd3 ", 4) == 0) l.Limit = tag;
    }
    std::size_t p = l.DataStart;
    l.End = p;
    // The data start may lie past the limit or even past the file. The layout then has no commands
    // and its end equals its start, which is the case Insertable guards against.
    if (p > l.Limit) return l;
    for (;;) {
        // Updated before each test, so on any return below it names the first byte that was not
        // accepted as part of a whole command.
        l.End = p;
        // Running exactly up to the limit counts as clean even without an end command.
        if (p == l.Limit) {
            l.Clean = true;
            return l;
        }
        const std::uint8_t c = f[p];
        // The end command is not listed among the commands, so deleting or splicing commands
        // leaves it in place.
        if (c == 0x66) {
            l.Clean = true;
            return l;
        }
        std::size_t length = VgmCommandLength(c, l.Version);
        // Also protects the reads below: the fixed part of a data block, its seven leading bytes,
        // is known to be present before its size is read.
        if (length == 0 || l.Limit - p < length) return l;
        if (c == 0x67) {
            if (f[p + 1] != 0x66) return l;
            const std::size_t size = Le32(f, p + 3) & 0x7FFFFFFFu;
            // Compared by subtraction so that a huge size cannot overflow. With the limit at
            // 0x200, a block at 0x1F0 and seven leading bytes, up to 9 payload bytes are accepted.
            if (size > l.Limit - p - length) return l;
            length += size;
        }
        l.Commands.push_back(p);
        p += length;
    }
}

std::optional<TRglLayout> ParseRgl(std::span<const std::uint8_t> f) {
    if (!IsRgl(f)) return std::nullopt;
    TRglLayout l;
    std::size_t p = kRglHeader;
    // The position does not pass the end of the file, since a step is taken only after its length
    // was checked, so the subtraction cannot wrap.
    while (f.size() - p >= 2) {
        const std::size_t length = f[p + 1] == 2 ? 4 : 2;
        if (f.size() - p < length) break;
        l.Records.push_back(p);
        p += length;
    }
    // A remainder too short for a record stays outside: five bytes after the header, read as
    // two-byte records, give two records, an end at 260 and one byte left over.
    l.End = p;
    return l;
}

std::uint64_t TMutator::TRandom::Next() {
    // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    // The multiplications are meant to wrap at 64 bits. The output depends on the state alone, so
    // equal seeds replay equal sequences.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

std::uint8_t TMutator::TRandom::Byte() {
    static constexpr std::array<std::uint8_t, 10> kEdges{0x00, 0x01, 0x0F, 0x10, 0x1F, 0x3F, 0x7F, 0x80, 0xF0, 0xFF};
    // A quarter of the draws take a boundary value, which a uniform byte would rarely hit. The
    // others use the low eight bits of the next number.
    return OneIn(4) ? kEdges[Below(kEdges.size())] : static_cast<std::uint8_t>(Next());
}

// Multiplying by a large odd number spreads neighbouring seeds apart, and adding 1 gives seed 0 a
// state other than zero. Bytes calls the byte mutator without a check, so it has to be callable.
TMutator::TMutator(std::uint32_t seed, TByteMutator bytes) : random_(std::uint64_t{seed} * 0x2545F4914F6CDD1Du + 1), bytes_(bytes) {}

TMutation TMutator::Bytes(std::vector<std::uint8_t>& input, std::size_t maxSize) {
    const std::size_t size = std::min(input.size(), maxSize);
    // The byte mutator may write up to maxSize bytes, so the buffer is given that length first. At
    // least one byte is kept so that the data pointer is valid when maxSize is 0.
    input.resize(std::max<std::size_t>(maxSize, 1));
    // The mutator is told the old length, and the length it returns is capped before the buffer
    // shrinks to it.
    input.resize(std::min(bytes_(input.data(), size, maxSize), maxSize));
    return TMutation::Bytes;
}

TMutation TMutator::Mutate(std::vector<std::uint8_t>& input, std::size_t maxSize) {
    // Past this line maxSize is at least kSettingBytes, so the room computed below cannot wrap.
    if (input.size() < kSettingBytes || input.size() > maxSize) return Bytes(input, maxSize);
    if (random_.OneIn(20)) {
        std::uint8_t& b = input[random_.Below(kSettingBytes)];
        b = random_.OneIn(2) ? random_.Byte() : static_cast<std::uint8_t>(b ^ 1u << random_.Below(8));
        return TMutation::Settings;
    }
    // The edits work on a copy. When they give up halfway the copy may already be altered, and the
    // byte mutator still starts from the original input.
    TBytes file(input.begin() + kSettingBytes, input.end());
    const TMutation m = MutateFile(file, maxSize - kSettingBytes);
    if (m == TMutation::Bytes) return Bytes(input, maxSize);
    input.resize(kSettingBytes);
    input.insert(input.end(), file.begin(), file.end());
    return m;
}

TMutation TMutator::MutateFile(std::vector<std::uint8_t>& file, std::size_t room) {
    // Comes before the chance of giving up, because MutateGzip makes that draw itself.
    if (IsGzipped(file)) return MutateGzip(file, room);
    if (random_.OneIn(10)) return TMutation::Bytes;
    if (ParseVgm(file)) {
        const TMutation m = MutateVgm(file, room);
        if (m == TMutation::Bytes) return m;
        // Now and then the same compressed.
        if (random_.OneIn(24) && Pack(file, room)) return TMutation::Gzip;
        return m;
    }
    if (IsRgl(file)) return MutateRgl(file, room) ? TMutation::Rgl : TMutation::Bytes;
    return TMutation::Bytes;
}

TMutation TMutator::MutateGzip(std::vector<std::uint8_t>& file, std::size_t room) {
    if (random_.OneIn(10)) return TMutation::Bytes;
    std::optional<TBytes> plain = Gunzip(file);
    if (!plain) return TMutation::Bytes;
    const bool vgm = ParseVgm(*plain).has_value();
    if (!vgm && !IsRgl(*plain)) return TMutation::Bytes;
    // The plain form may grow as far as its compressed form may, give or take.
    const std::size_t plainRoom = std::max(plain->size() + 256, 8 * room);
    const TMutation m = vgm ? MutateVgm(*plain, plainRoom) : (MutateRgl(*plain, plainRoom) ? TMutation::Rgl : TMutation::Bytes);
    if (m == TMutation::Bytes) return m;
    // Three times in four the result is compressed again. Otherwise, or when the packed form does
    // not fit, the plain bytes replace the file, provided they fit in the room.
    if (!random_.OneIn(4) && Pack(*plain, room)) {
        file = std::move(*plain);
        return TMutation::Gzip;
    }
    if (plain->size() > room) return TMutation::Bytes;
    file = std::move(*plain);
    return m;
}

bool TMutator::Pack(std::vector<std::uint8_t>& file, std::size_t room) {
    // Levels run from 0, which stores the data without compressing it, up to 6.
    TBytes packed = GzipBytes(file, static_cast<int>(random_.Below(7)));
    // Returns before the file is touched, so the caller can go on with the plain bytes.
    if (packed.empty() || packed.size() > room) return false;
    // Now and then damaged: cut short, or a byte of the deflate data or the trailer changed.
    constexpr std::size_t kGzipHeader = 10;
    if (random_.OneIn(8)) {
        if (random_.OneIn(2)) {
            // Keeps between two bytes and all but one, so the magic survives and the result is
            // still recognised as gzip.
            packed.resize(2 + random_.Below(packed.size() - 2));
        } else if (packed.size() > kGzipHeader) {
            packed[kGzipHeader + random_.Below(packed.size() - kGzipHeader)] ^= static_cast<std::uint8_t>(1u << random_.Below(8));
        }
    }
    file = std::move(packed);
    return true;
}

TMutation TMutator::MutateVgm(std::vector<std::uint8_t>& file, std::size_t room) {
    TVgmEdit edit(file, room, random_);
    if (!edit.Valid()) return TMutation::Bytes;
    // Damage is applied alone, since further edits would act on the shortened layout that it
    // leaves.
    if (random_.OneIn(24)) return edit.Damage() ? TMutation::VgmDamaged : TMutation::Bytes;
    // Three times in four a single edit, otherwise 2 to 5 in a row.
    const std::size_t rounds = random_.OneIn(4) ? 2 + random_.Below(4) : 1;
    std::size_t done = 0;
    // Failed edits cost a try but no round, and four tries per round bound the loop for a file in
    // which little can change. The test of Valid stops it once the file no longer parses.
    for (std::size_t tries = 0; tries < 4 * rounds && done < rounds && edit.Valid(); ++tries) done += edit.MutateOnce();
    return done > 0 ? TMutation::Vgm : TMutation::Bytes;
}

bool TMutator::MutateRgl(std::vector<std::uint8_t>& file, std::size_t room) {
    TRglEdit edit(file, room, random_);
    if (!edit.Valid()) return false;
    const std::size_t rounds = random_.OneIn(4) ? 2 + random_.Below(4) : 1;
    std::size_t done = 0;
    // Needs no test of Valid, since MutateOnce returns false without a layout and the tries run
    // out.
    for (std::size_t tries = 0; tries < 4 * rounds && done < rounds; ++tries) done += edit.MutateOnce();
    return done > 0;
}

TMutation TMutator::CrossOver(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second,
                              std::vector<std::uint8_t>& out, std::size_t maxSize) {
    // The second input may be longer than maxSize, as it just supplies commands and the splice
    // copies no more than fits.
    if (first.size() < kSettingBytes || second.size() < kSettingBytes || first.size() > maxSize) return TMutation::None;
    TBytes a(first.begin() + kSettingBytes, first.end()), b(second.begin() + kSettingBytes, second.end());
    // The first input decides the form of the result: it is compressed again if the first was,
    // whatever the second is.
    const bool packed = IsGzipped(a);
    if (packed) {
        std::optional<TBytes> plain = Gunzip(a);
        if (!plain) return TMutation::None;
        a = std::move(*plain);
    }
    if (IsGzipped(b)) {
        std::optional<TBytes> plain = Gunzip(b);
        if (!plain) return TMutation::None;
        b = std::move(*plain);
    }
    const std::size_t room = maxSize - kSettingBytes;
    const std::size_t plainRoom = packed ? std::max(a.size() + 256, 8 * room) : room;
    TMutation m = TMutation::None;
    // Both files must be of the same format, as commands and records cannot be mixed.
    if (ParseVgm(a) && ParseVgm(b)) {
        TVgmEdit edit(a, plainRoom, random_);
        if (!edit.SpliceFrom(b)) return TMutation::None;
        // The result is ignored because the splice already counts as a change.
        if (random_.OneIn(4)) edit.MutateOnce();
        m = TMutation::Vgm;
    } else if (IsRgl(a) && IsRgl(b)) {
        TRglEdit edit(a, plainRoom, random_);
        if (!edit.SpliceFrom(b)) return TMutation::None;
        if (random_.OneIn(4)) edit.MutateOnce();
        m = TMutation::Rgl;
    } else {
        return TMutation::None;
    }
    if (packed) {
        // Packed directly and not through Pack, so a crossover does not damage the gzip stream.
        TBytes z = GzipBytes(a, static_cast<int>(random_.Below(7)));
        if (z.empty() || z.size() > room) return TMutation::None;
        a = std::move(z);
        m = TMutation::Gzip;
    }
    if (a.size() > room) return TMutation::None;
    // The output is written once nothing can fail any more, so it keeps its old content when None
    // is returned. The settings come from the first input alone.
    out.assign(first.begin(), first.begin() + kSettingBytes);
    out.insert(out.end(), a.begin(), a.end());
    return m;
}

}  // namespace regmidi::fuzz
