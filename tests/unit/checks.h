// What the tests of the libraries share: whether a call did what was asked, and if
// not, the test says what the call said, as a command prints it.
#pragma once

#include <gtest/gtest.h>

#include "host/formats/diagnostic.h"

namespace brimshow {

inline ::testing::AssertionResult done(const Diagnostics& problems) {
    if (problems.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << diagnostics_text(problems);
}

}  // namespace brimshow
