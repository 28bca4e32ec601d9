// Whole files read and written for the tests and the benchmark tools, through the
// platform layer's reader and safe file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace regmidi::test {

// The whole file. A file that grows while it is read is read on, one that shrinks is
// taken as far as it was read. EFOpenError when it cannot be opened, EInOutError when it
// cannot be read whole.
inline std::vector<std::uint8_t> LoadFile(const std::string& fileName) {
    TFileReader file(fileName);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(file.SizeHint()) + 1);
    std::size_t got = 0;
    for (;;) {
        got += file.Read(data.data() + got, data.size() - got);
        if (got < data.size()) break;
        data.resize(data.size() * 2);
    }
    data.resize(got);
    return data;
}

// data as the file fileName, replacing an earlier one only when complete (EInOutError).
inline void WriteFileSafely(const std::string& fileName, std::span<const std::uint8_t> data) {
    TSafeFile file(fileName);
    file.Append(data);
    file.Commit();
}

}  // namespace regmidi::test
