/*
 * Loads the first block; Walk subtracts the header size from held_, so needs success here.
 */
#include "engine/RglReader.h"

#include <cstring>

namespace regmidi {

bool TRglReader::Open() {
    static constexpr char kMagic[3] = {'R', 'G', 'L'};
    held_ = source_.Read(buffer_, kBlockSize);
    return held_ >= kHeaderSize && std::memcmp(buffer_, kMagic, sizeof kMagic) == 0;
}

}  // namespace regmidi
