// Diagnostics as values: how a command words them, and that each problem the
// libraries find comes with its code and its place, whatever its words.
#include <gtest/gtest.h>

#include <string>

#include "host/formats/diagnostic.h"

namespace brimshow {
namespace {

TEST(DiagnosticText, GivesAsMuchOfThePlaceAsThereIs) {
    struct Case {
        Diagnostic diagnostic;
        const char* text;
    };
    const Case cases[] = {
        {{.file = "t.txt", .line = 3, .column = 7, .words = "w"}, "t.txt:3:7: w"},
        {{.file = "t.txt", .line = 3, .words = "w"}, "t.txt:3: w"},
        {{.file = "t.txt", .words = "w"}, "t.txt: w"},
        // A pixel and an offset are told in the words, never before them.
        {{.file = "p.png", .x = 17, .y = 291, .offset = 9, .words = "w"}, "p.png: w"},
        {{.words = "w"}, "w"},
        // A note whose words name its place has no file, and no place before them.
        {{.severity = Severity::note, .line = 1, .column = 2, .words = "w, first at t.txt:1:2"},
         "w, first at t.txt:1:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(diagnostic_text(c.diagnostic), c.text);
    }
}

TEST(DiagnosticText, ListsWhatASummaryHoldsAndCountsWhatItLeftOut) {
    const auto summary_of = [](size_t problems) {
        Diagnostic summary{.code = DiagnosticCode::closing_screen_problems, .file = "s.txt", .words = "N problems"};
        for (size_t i = 1; i <= problems; ++i) {
            summary.list({.code = DiagnosticCode::not_in_code_page_866,
                          .file = "s.txt",
                          .line = static_cast<int>(i),
                          .column = 1,
                          .words = "w"});
        }
        return summary;
    };
    EXPECT_EQ(diagnostic_text(summary_of(2)), "s.txt: N problems:\n  s.txt:1:1: w\n  s.txt:2:1: w");
    const Diagnostic full = summary_of(Diagnostic::MAX_LISTED);
    EXPECT_EQ(full.problems(), Diagnostic::MAX_LISTED);
    EXPECT_FALSE(diagnostic_text(full).ends_with("more"));
    const Diagnostic over = summary_of(Diagnostic::MAX_LISTED + 2);
    EXPECT_EQ(over.listed.size(), Diagnostic::MAX_LISTED);
    EXPECT_EQ(over.problems(), Diagnostic::MAX_LISTED + 2);
    EXPECT_TRUE(diagnostic_text(over).ends_with("\n  s.txt:100:1: w\n  and 2 more")) << diagnostic_text(over);

    // A note after the summary stands on a line of its own, below the list.
    Diagnostics both = summary_of(1);
    both.list.push_back({.code = DiagnosticCode::font_repertoire, .severity = Severity::note, .words = "the font has"});
    EXPECT_EQ(diagnostics_text(both), "s.txt: N problems:\n  s.txt:1:1: w\nthe font has");
}

}  // namespace
}  // namespace brimshow
