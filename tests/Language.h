// The language of the texts for one test: set at the start, the one before restored at
// the end. Tests that compare texts choose the language they compare.
#pragma once

#include "platform/Messages.h"

namespace regmidi::test {

class ScopedLanguage {
public:
    explicit ScopedLanguage(TLanguage language) : before_(Language()) { SetLanguage(language); }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;
    ~ScopedLanguage() { SetLanguage(before_); }

private:
    TLanguage before_;
};

}  // namespace regmidi::test
