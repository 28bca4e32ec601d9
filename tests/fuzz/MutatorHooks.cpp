// libFuzzer's hooks for the mutator of VgmMutator.h. With REGMIDI_FUZZ_BYTES=1 in the
// environment they leave everything to libFuzzer's byte mutation (to measure what the
// mutator adds).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/fuzz/VgmMutator.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

bool BytesOnly() {
    static const bool bytes = [] {
        const char* v = std::getenv("REGMIDI_FUZZ_BYTES");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return bytes;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed) {
    if (BytesOnly()) return LLVMFuzzerMutate(data, size, maxSize);
    std::vector<std::uint8_t> input(data, data + size);
    regmidi::fuzz::TMutator(seed, LLVMFuzzerMutate).Mutate(input, maxSize);
    std::memcpy(data, input.data(), input.size());
    return input.size();
}

extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* data1, std::size_t size1, const std::uint8_t* data2,
                                                 std::size_t size2, std::uint8_t* out, std::size_t maxOutSize, unsigned int seed) {
    if (BytesOnly()) return 0;  // libFuzzer then mutates another way
    std::vector<std::uint8_t> spliced;
    if (regmidi::fuzz::TMutator(seed, LLVMFuzzerMutate)
            .CrossOver({data1, size1}, {data2, size2}, spliced, maxOutSize) == regmidi::fuzz::TMutation::None) {
        return 0;
    }
    std::memcpy(out, spliced.data(), spliced.size());
    return spliced.size();
}
