// The gzip byte source over gzip data made here with zlib, and the plain byte sources.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/GzipSource.h"
#include "platform/Platform.h"

namespace regmidi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Gzip data written member by member, fed in pieces so a large input need not be held.
class TGzipWriter {
public:
    explicit TGzipWriter(int level = Z_DEFAULT_COMPRESSION) {
        if (deflateInit2(&z_, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error("deflateInit2 failed");
        }
    }
    TGzipWriter(const TGzipWriter&) = delete;
    TGzipWriter& operator=(const TGzipWriter&) = delete;
    ~TGzipWriter() { deflateEnd(&z_); }

    void Add(std::span<const std::uint8_t> data) { Run(data, Z_NO_FLUSH); }
    Bytes Finish() {
        Run({}, Z_FINISH);
        return std::move(out_);
    }

private:
    void Run(std::span<const std::uint8_t> data, int flush) {
        z_.next_in = const_cast<Bytef*>(data.data());
        z_.avail_in = static_cast<uInt>(data.size());
        for (;;) {
            std::uint8_t chunk[16384];
            z_.next_out = chunk;
            z_.avail_out = sizeof chunk;
            const int rc = deflate(&z_, flush);
            if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
            out_.insert(out_.end(), chunk, chunk + (sizeof chunk - z_.avail_out));
            if (flush == Z_FINISH ? rc == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out != 0) break;
        }
    }

    z_stream z_{};
    Bytes out_;
};

Bytes Gzip(const Bytes& data, int level = Z_DEFAULT_COMPRESSION) {
    TGzipWriter writer(level);
    writer.Add(data);
    return writer.Finish();
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Stretches of noise (which compress to about their own size) between stretches of
// repeated text (which compress well), so that both kinds of deflate block occur.
Bytes Pattern(std::size_t size, std::uint32_t seed = 2463534242u) {
    static constexpr char kText[] = "register log ";
    Bytes bytes(size);
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = (i / 8192) % 2 == 0 ? static_cast<std::uint8_t>(x) : static_cast<std::uint8_t>(kText[i % 13]);
    }
    return bytes;
}

// Reads the source to its end in pieces of the given sizes, in turn. Only the last read
// may come back short, and reads after it give nothing.
Bytes ReadAll(TByteSource& source, const std::vector<std::size_t>& pieces = {65536}) {
    Bytes all;
    for (std::size_t i = 0;; ++i) {
        const std::size_t want = pieces[i % pieces.size()];
        const std::size_t start = all.size();
        all.resize(start + want);
        const std::size_t got = source.Read(all.data() + start, want);
        all.resize(start + got);
        if (got < want) break;
    }
    std::uint8_t after[16];
    EXPECT_EQ(source.Read(after, sizeof after), 0u) << "bytes after a short read";
    return all;
}

// The message of the E that reading the source to its end raises, "" when it ends cleanly.
template <class E>
std::string RaisedReading(TByteSource& source) {
    try {
        ReadAll(source);
    } catch (const E& e) {
        return e.what();
    }
    return "";
}

TEST(GzipMagic, NeedsBothBytes) {
    const struct {
        Bytes head;
        bool gzip;
    } cases[] = {
        {{}, false},
        {{0x1F}, false},
        {{0x1F, 0x8B}, true},
        {{0x1F, 0x8B, 0x08, 0x00}, true},
        {{0x8B, 0x1F}, false},
        {{0x1F, 0x8C}, false},
        {{'V', 'g', 'm', ' '}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsGzip(c.head), c.gzip) << ::testing::PrintToString(c.head);
}

TEST(GzipSource, RoundTripsWhateverTheSizeAndPieces) {
    const std::vector<std::vector<std::size_t>> pieceSets = {{1, 7, 4093, 65537, (1 << 20) + 3}, {16 << 20}};
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{200003},
                                   (std::size_t{5} << 20) + 7}) {
        const Bytes data = Pattern(size);
        const Bytes compressed = Gzip(data);
        for (const auto& pieces : pieceSets) {
            TMemorySource memory(compressed);
            TGzipSource gzip(memory, "song.vgz");
            EXPECT_EQ(ReadAll(gzip, pieces), data) << size << " bytes in pieces of " << pieces[0] << ", ...";
        }
    }
}

TEST(GzipSource, MembersBackToBackReadAsOne) {
    const Bytes a = Pattern(100000);
    const Bytes c = Pattern(3000, 7);
    const Bytes compressed = Gzip(a) + Gzip({}) + Gzip(c, 1);
    TMemorySource memory(compressed);
    TGzipSource gzip(memory, "song.vgz");
    EXPECT_EQ(ReadAll(gzip, {1000, 333}), a + c);
}

// The compressed input is read in blocks; the next member's magic may lie on either side
// of a block's end, or straddle it.
TEST(GzipSource, NextMemberFoundAcrossTheEndOfAnInputBlock) {
    const Bytes second = Pattern(5000, 11);
    for (const std::size_t firstSize : {65534u, 65535u, 65536u, 65537u}) {
        // Stored blocks: the member grows byte for byte with its data.
        const std::size_t near = firstSize - 40;
        const std::size_t dataSize = near + firstSize - Gzip(Pattern(near), 0).size();
        const Bytes first = Pattern(dataSize);
        const Bytes firstMember = Gzip(first, 0);
        ASSERT_EQ(firstMember.size(), firstSize);
        const Bytes compressed = firstMember + Gzip(second);
        TMemorySource memory(compressed);
        TGzipSource gzip(memory, "song.vgz");
        EXPECT_EQ(ReadAll(gzip), first + second) << "first member of " << firstSize << " bytes";
    }
}

TEST(GzipSource, BytesAfterTheLastMemberAreIgnored) {
    const Bytes data = Pattern(70000);
    const Bytes trailers[] = {
        {0x00},
        {0x1F},
        {0x1F, 0x00, 0x08},
        {0x8B, 0x1F},
        {'V', 'g', 'm', ' '},
        Bytes(100000, 0),
    };
    for (const Bytes& trailer : trailers) {
        const Bytes compressed = Gzip(data) + trailer;
        TMemorySource memory(compressed);
        TGzipSource gzip(memory, "song.vgz");
        EXPECT_EQ(ReadAll(gzip), data) << trailer.size() << " bytes after, first " << int{trailer[0]};
    }
}

TEST(GzipSource, RewindStartsAgainWithTheCountAtZero) {
    const Bytes data = Pattern(300000);
    const Bytes compressed = Gzip(data) + Gzip(data);
    TMemorySource memory(compressed);
    // Room for exactly the two members: a count carried over a rewind would pass it.
    TGzipSource gzip(memory, "song.vgz", 2 * data.size());
    Bytes part(1000);
    ASSERT_EQ(gzip.Read(part.data(), part.size()), part.size());
    gzip.Rewind();
    EXPECT_EQ(ReadAll(gzip, {4097}), data + data);
    gzip.Rewind();
    EXPECT_EQ(ReadAll(gzip, {65536}), data + data);
}

TEST(GzipSource, InputEndingInsideAMemberIsCutShort) {
    const Bytes first = Gzip(Pattern(150000));
    const Bytes whole = first + Gzip(Pattern(1000, 3));
    const struct {
        const char* where;
        std::size_t size;
    } cuts[] = {
        {"no bytes", 0},
        {"first byte of the magic", 1},
        {"the magic", 2},
        {"the header", 10},
        {"the deflate data", first.size() / 2},
        {"before the check value", first.size() - 8},
        {"inside the length", first.size() - 1},
        {"the next member's magic", first.size() + 2},
        {"the next member's last byte", whole.size() - 1},
    };
    const std::string name = "曲/song.vgz";
    for (const auto& cut : cuts) {
        TMemorySource memory(std::span(whole.data(), cut.size));
        TGzipSource gzip(memory, name);
        EXPECT_EQ(RaisedReading<EFormatError>(gzip), GzipCutShortText(name)) << cut.where;
        EXPECT_EQ(RaisedReading<EFormatError>(gzip), GzipCutShortText(name)) << cut.where << ", read again";
    }
}

TEST(GzipSource, DamagedStreamIsCorrupt) {
    const Bytes good = Gzip(Pattern(150000));
    const auto damaged = [](Bytes bytes, std::size_t at, std::uint8_t value) {
        bytes.at(at) = value;
        return bytes;
    };
    // zlib writes a 10-byte header without optional fields; the deflate data follows.
    const struct {
        const char* what;
        Bytes input;
    } cases[] = {
        {"second byte of the magic", damaged(good, 1, 0x8C)},
        {"compression method", damaged(good, 2, 0x07)},
        {"reserved flags", damaged(good, 3, 0xE0)},
        {"reserved block type", damaged(good, 10, 0xFF)},
        {"a byte of the deflate data", damaged(good, good.size() / 2, good[good.size() / 2] ^ 0x10)},
        {"check value", damaged(good, good.size() - 8, good[good.size() - 8] ^ 0x01)},
        {"length", damaged(good, good.size() - 4, good[good.size() - 4] ^ 0x01)},
        {"the next member", good + damaged(Gzip(Pattern(100)), 10, 0xFF)},
    };
    const test::ScopedLanguage japanese(TLanguage::Japanese);
    const std::string name = "dir/song.vgz";
    for (const auto& c : cases) {
        TMemorySource memory(c.input);
        TGzipSource gzip(memory, name);
        EXPECT_EQ(RaisedReading<EFormatError>(gzip), "ファイル dir/song.vgz の圧縮データが壊れています") << c.what;
        EXPECT_EQ(RaisedReading<EFormatError>(gzip), GzipCorruptText(name)) << c.what << ", read again";
    }
}

// Members of zeros, which compress to about a thousandth of their size.
Bytes GzipZeros(const std::vector<std::size_t>& memberSizes) {
    const Bytes zeros(1 << 20, 0);
    Bytes all;
    for (std::size_t size : memberSizes) {
        TGzipWriter writer;
        for (; size > 0; size -= std::min(size, zeros.size())) {
            writer.Add(std::span(zeros.data(), std::min(size, zeros.size())));
        }
        all = all + writer.Finish();
    }
    return all;
}

TEST(GzipSource, NoMoreThanMaxSizeBytesComeOut) {
    constexpr std::uint64_t kMiB = 1 << 20;
    const struct {
        const char* what;
        std::vector<std::size_t> members;
        std::uint64_t maxSize;
        bool tooLarge;
    } cases[] = {
        {"exactly the most", {kMiB}, kMiB, false},
        {"one byte more", {kMiB + 1}, kMiB, true},
        {"a bomb", {64 * kMiB}, kMiB, true},
        {"more in total than in any member", {600000, 600000}, kMiB, true},
        {"nothing, when nothing may come out", {0}, 0, false},
        {"a byte, when nothing may come out", {1}, 0, true},
    };
    for (const auto& c : cases) {
        const Bytes compressed = GzipZeros(c.members);
        TMemorySource memory(compressed);
        TGzipSource gzip(memory, "bomb.vgz", c.maxSize);
        std::vector<std::uint8_t> piece(4096);
        std::uint64_t delivered = 0;
        std::string raised;
        try {
            for (std::size_t got = piece.size(); got == piece.size(); delivered += got) {
                got = gzip.Read(piece.data(), piece.size());
            }
        } catch (const EFormatError& e) {
            raised = e.what();
        }
        if (c.tooLarge) {
            EXPECT_EQ(raised, GzipTooLargeText("bomb.vgz")) << c.what;
            // Every byte up to the most came out; the read that would pass it raised.
            EXPECT_EQ(delivered, c.maxSize) << c.what;
            EXPECT_EQ(RaisedReading<EFormatError>(gzip), GzipTooLargeText("bomb.vgz")) << c.what << ", read again";
        } else {
            EXPECT_EQ(raised, "") << c.what;
            EXPECT_EQ(delivered, c.maxSize) << c.what;
        }
    }
}

// Gives its bytes up to failAt. The first read that would go past it fails, as a file does
// at a bad sector, and what it had read is lost; reads after it go on from failAt.
class TFailingSource : public TByteSource {
public:
    TFailingSource(std::span<const std::uint8_t> bytes, std::size_t failAt) : bytes_(bytes), failAt_(failAt) {}
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
        if (!failed_ && size > failAt_ - pos_) {
            pos_ = failAt_;
            failed_ = true;
            throw EInOutError("cannot read song.vgz: Input/output error");
        }
        const std::size_t got = std::min(size, bytes_.size() - pos_);
        std::copy_n(bytes_.data() + pos_, got, buffer);
        pos_ += got;
        return got;
    }
    void Rewind() override { pos_ = 0; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t failAt_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// Reading on after the error would give bytes with a gap, or nothing at all: the error
// stays until Rewind.
TEST(GzipSource, ErrorsOfTheCompressedSourcePassThroughAndStay) {
    const Bytes data = Pattern(200000);
    const Bytes compressed = Gzip(data);
    ASSERT_GT(compressed.size(), 70000u);
    for (const std::size_t failAt : {std::size_t{0}, std::size_t{70000}}) {
        TFailingSource failing(compressed, failAt);
        TGzipSource gzip(failing, "song.vgz");
        EXPECT_EQ(RaisedReading<EInOutError>(gzip), "cannot read song.vgz: Input/output error") << failAt;
        EXPECT_EQ(RaisedReading<EInOutError>(gzip), "cannot read song.vgz: Input/output error")
            << failAt << ", read again";
        gzip.Rewind();
        EXPECT_EQ(ReadAll(gzip), data) << failAt << ", after Rewind";
    }
}

TEST(ByteSource, MemorySourceAndSkipStopAtTheEnd) {
    const Bytes data = Pattern(40000);
    TMemorySource memory(data);
    Bytes head(4);
    ASSERT_EQ(memory.Read(head.data(), head.size()), 4u);
    EXPECT_EQ(head, Bytes(data.begin(), data.begin() + 4));
    // More than Skip drops at a time, and exactly twice that.
    EXPECT_EQ(Skip(memory, 32768), 32768u);
    std::uint8_t byte = 0;
    ASSERT_EQ(memory.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, data[4 + 32768]);
    EXPECT_EQ(Skip(memory, 100000), 40000u - 4 - 32768 - 1);
    EXPECT_EQ(Skip(memory, 1), 0u);
    EXPECT_EQ(memory.Read(&byte, 1), 0u);
    memory.Rewind();
    EXPECT_EQ(ReadAll(memory, {3, 16384}), data);
}

TEST(ByteSource, FileReaderRewindStartsAgain) {
    const test::ScratchDir dir;
    const std::string path = dir.File("song.vgz");
    const Bytes data = Pattern(100000);
    test::WriteBytes(path, data);
    TFileReader file(path);
    Bytes part(70000);
    ASSERT_EQ(file.Read(part.data(), part.size()), part.size());
    file.Rewind();
    EXPECT_EQ(ReadAll(file, {65536}), data);
    file.Rewind();
    EXPECT_EQ(ReadAll(file, {99999}), data);
}

}  // namespace
}  // namespace regmidi
