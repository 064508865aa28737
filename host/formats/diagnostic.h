// What the libraries say when they cannot do what was asked, or have something to
// tell about what they did: a value, not words to be read back.
//
// A diagnostic carries a code from one enumeration (what happened), a severity, a
// place (the input as messages name it; a line and a column, a pixel or a byte
// offset, whichever fits), the character or byte concerned, and the words a person
// reads. A command prints it with diagnostic_text; the studio hands the same fields
// to its page, which marks characters and decides from the code and the place alone.
// Nothing reads the words to decide anything, so rewording a message changes what
// people read and nothing else.
//
// Where one input has several problems at once (every character a text cannot take,
// every line of a closing screen that breaks the screen), one diagnostic sums them
// up and carries each of them, a diagnostic of its own, in `listed`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brimshow {

// Every code, with what it means; the comment says which input it concerns.
#define BRIMSHOW_DIAGNOSTIC_CODES(X)                                                                         \
    /* Any text file */                                                                                      \
    X(not_utf8)                    /* invalid UTF-8, at its first broken sequence; byte */                   \
    X(not_utf8_looks_utf16)        /* the same, in a file that looks like UTF-16 */                          \
    X(not_utf8_looks_windows_1251) /* the same, in a file that looks like Windows-1251 */                    \
    X(not_utf8_looks_8_bit)        /* the same, in a file of some other 8-bit code page */                   \
    X(not_a_text)                  /* a picture, a font, a WAD or MIDI, told by its first bytes */           \
    X(line_too_long)               /* a line longer than any show can hold */                                \
    X(no_iconv)                    /* this system's iconv cannot convert UTF-8 to code page 866 */           \
    /* A character of a text; code_point */                                                                  \
    X(not_in_code_page_866) /* a closing screen's character that code page 866 lacks */                      \
    X(code_page_stand_in)   /* note: a closing screen's character shown as its stand-in; first place */      \
    X(dollar_in_text)       /* a "$", which would end DOS's string there */                                  \
    X(control_character)    /* a control character, which takes no column and shows nothing */               \
    X(not_in_scroller_code) /* our own scroll text's character that the scroller cannot show */              \
    X(not_in_font)          /* a scroll text's character that the font lacks */                              \
    /* A scroll text */                                                                                      \
    X(characters_not_scrollable) /* sums up the characters a text cannot take, listed */                     \
    X(font_repertoire)           /* note: what the font has, after that list */                              \
    X(blank_directive_malformed) /* "@blank N" written otherwise */                                          \
    X(trailing_space)            /* a space at the end of a line of our own text */                          \
    X(no_text)                   /* nothing but blanks to scroll */                                          \
    X(text_too_long)             /* more codes than a 16-bit text position reaches */                        \
    X(too_many_characters)       /* more different characters than a show's codes */                         \
    X(too_many_glyphs)           /* laid out, more different glyphs than a show's codes */                   \
    X(stand_in_used)             /* note: a character the font lacks shown as another; first place */        \
    X(invisible_left_out)        /* note: a character that shows nothing left out; first place */            \
    X(modifier_folded)           /* note: skin tones, keycaps or tags folded into their character */         \
    X(drawn_from_fallback)       /* note: a character the font lacks drawn from another font */              \
    X(codes_above_a0)            /* note: so many characters that some take codes above A0h */               \
    X(text_code_unknown)         /* a "{code}" of no name we know; line, column of its "{" */                \
    X(text_code_malformed)       /* a code with arguments it cannot take; line, column */                    \
    X(text_code_misplaced)       /* a code the show cannot take there ({again} not last, a pace free) */     \
    X(text_colours_too_many)     /* more inks, or palette entries for them, than a show gives the text */    \
    /* A closing screen as drawn */                                                                          \
    X(closing_screen_problems) /* sums up the problems of a closing screen, listed */                        \
    X(screen_empty)            /* no line at all */                                                          \
    X(screen_too_many_lines)   /* more lines than the text screen's 25 */                                    \
    X(screen_line_too_long)    /* more characters than the text screen's 80 columns */                       \
    X(screen_would_scroll)     /* the 25th line full, which scrolls the screen up */                         \
    X(ansi_art_too_large)      /* ANSI art wider than 80 columns or taller than 25 rows */                   \
    X(ansi_sequences_left_out) /* note: escape sequences that set nothing a text screen shows; offset */     \
    X(ansi_art_fills_screen)   /* note: art of 25 rows, on whose last DOS's prompt comes */                  \
    /* Our own closing screen: its template and its pieces */                                                \
    X(piece_line_malformed)     /* a pieces line that is not "key = value" */                                \
    X(unknown_piece)            /* a piece, or a {piece}, of a name we do not have */                        \
    X(piece_given_twice)        /* a piece given, or a {piece} placed, twice */                              \
    X(piece_wrong_length)       /* a piece of other than its length */                                       \
    X(piece_missing)            /* a piece not given, or a {piece} not placed */                             \
    X(piece_misplaced)          /* a {piece} that lands elsewhere than it belongs */                         \
    X(brace_unclosed)           /* "{" without its "}" */                                                    \
    X(template_line_count)      /* other than the box's rows and lines A to H */                             \
    X(screen_line_wrong_length) /* a box row or a line below it of other than its length */                  \
    X(frame_broken)             /* a character of the box's frame or title out of place; x: column */        \
    /* A font drawn as ASCII art */                                                                          \
    X(font_art_empty)           /* no line at all */                                                         \
    X(font_art_malformed)       /* a line that is neither header, grid, comment nor blank; a bad code */     \
    X(glyph_grid_malformed)     /* a grid of other than 24 rows of 24 '.' or '#'; x, y in the glyph */       \
    X(glyph_out_of_order)       /* a glyph of a table out of code order, or past the last code */            \
    X(font_art_incomplete)      /* a table that ends before its last code */                                 \
    X(glyph_not_drawable)       /* a glyph for a control character, a grid for the space */                  \
    X(glyph_width_invalid)      /* a width mark other than 1 to 24, where none may be, or ink past it */     \
    X(glyph_drawn_twice)        /* a character drawn twice */                                                \
    X(glyph_misnamed)           /* a header's name other than the house style's */                           \
    X(font_not_a_table)         /* a font of characters where a table of codes is needed */                  \
    X(glyph_breaks_house_style) /* a rule of our own font's style broken; x, y in the glyph */               \
    /* A font file of any kind */                                                                            \
    X(not_an_outline_font)     /* named as a TrueType or OpenType font, and not one */                       \
    X(not_a_font_sheet)        /* named as a PNG sheet, and not a PNG */                                     \
    X(not_a_font)              /* a picture, a WAD or MIDI, told by its first bytes */                       \
    X(file_too_large)          /* larger than such a file may be */                                          \
    X(font_unreadable)         /* a font that FreeType cannot read */                                        \
    X(font_not_scalable)       /* a font without outlines to scale to 24 rows */                             \
    X(font_lacks_text)         /* a font with none of the text's characters */                               \
    X(font_rendered)           /* note: the size an outline font was rendered at */                          \
    X(console_font_unreadable) /* the console font the closing screen's glyphs come from */                  \
    X(closing_glyph_missing)   /* a closing screen's character the console font lacks; code_point */         \
    X(sheet_wrong_width)       /* a sheet of other than the width font --sheet draws */                      \
    X(sheet_label_unreadable)  /* a cell's label that is no hex number; x, y: the cell */                    \
    X(sheet_label_invalid)     /* a label that names no character of its own; x, y: the cell */              \
    X(sheet_has_no_cells)      /* no labelled cell where the first belongs */                                \
    X(sheet_width_unreadable)  /* a cell's paper that marks no width; x, y: the cell */                      \
    /* A picture */                                                                                          \
    X(not_a_picture)              /* of no kind that can be read */                                          \
    X(picture_kind_unsupported)   /* of a kind or a coding that this build cannot read */                    \
    X(picture_kind_not_built)     /* HEIC, AVIF or WebP, in a build without their decoder */                 \
    X(picture_kind_not_taken)     /* of a kind other programs read and no build of ours takes (PPM, HDR) */  \
    X(picture_damaged)            /* of a known kind, and cannot be decoded */                               \
    X(picture_cut_short)          /* a file that ends before its picture does; offset: its end */            \
    X(picture_too_large)          /* more pixels than we take */                                             \
    X(quantiser_failed)           /* libimagequant could not reduce the picture's colours */                 \
    X(png_unreadable)             /* not a PNG that libpng can read */                                       \
    X(png_not_indexed)            /* a PNG of other than palette colours, where one is needed */             \
    X(png_not_made)               /* libpng could not make the PNG */                                        \
    X(out_of_memory)              /* memory for the picture could not be had */                              \
    X(image_inconsistent)         /* an image whose pixels, size and palette disagree */                     \
    X(cannot_read_file)           /* the file could not be read */                                           \
    X(cannot_write_file)          /* the file could not be written */                                        \
    X(picture_wrong_size)         /* other than 640 x 480 */                                                 \
    X(picture_has_no_palette)     /* no palette, where an indexed picture is needed */                       \
    X(palette_too_large)          /* more than 256 entries */                                                \
    X(pixel_outside_palette)      /* a pixel whose colour the palette lacks; x, y; byte: the colour */       \
    X(band_not_colour_0)          /* a pixel of the band other than colour 0; x, y; byte: the colour */      \
    X(picture_room_too_small)     /* less room than the least picture takes */                               \
    X(picture_taken_as_is)        /* note: a picture that keeps the show's rules, taken as it is */          \
    X(picture_encoded_again)      /* note: an indexed picture encoded again, for the colours or the room */  \
    X(palette_entry_set)          /* note: entries 0 and 250 of a picture's palette set */                   \
    X(text_colour_is_band_colour) /* warning: the text will not be seen on the band */                       \
    X(picture_animated)           /* note: an animation, of which the show holds the first frame */          \
    X(picture_scaled_up)          /* warning: a small picture scaled up, which looks blocky */               \
    X(band_hides_picture)         /* note: the band hides that strip of the picture */                       \
    X(focus_ignored)              /* warning: a focus given for a picture that is not cut to cover */        \
    X(dithering_turned_off)       /* note: dithering given up so that the picture fits */                    \
    X(picture_fitted_to_room)     /* note: runs and colours chosen to fill the room */                       \
    /* A PCX stream */                                                                                       \
    X(pcx_stream_cut_short)  /* a stream that ends before its pixels do; offset */                           \
    X(pcx_empty_run)         /* the run byte C0h, a run of no pixels; offset, byte */                        \
    X(pcx_self_check_failed) /* our own stream does not decode to its picture */                             \
    X(pcx_too_short)         /* fewer bytes than a header, its marker and a palette */                       \
    X(pcx_run_past_screen)   /* a last run that goes past the screen's pixels */                             \
    X(pcx_trailer_wrong)     /* other than the marker and the palette after the stream */                    \
    /* The parts of a show and its segment */                                                                \
    X(font_wrong_size)           /* a font of other than 1 to 208 glyphs of 72 bytes */                      \
    X(scroll_text_unterminated)  /* a scroll text without its "$" at the end */                              \
    X(code_outside_font)         /* a code of the text that the font does not draw; offset, byte */          \
    X(closing_text_unterminated) /* a closing text without its one "$" at the end */                         \
    X(notice_not_ascii)          /* a notice character beyond printable ASCII; offset, byte */               \
    X(notice_too_long)           /* a notice of more than 44 characters */                                   \
    X(notice_has_dollar)         /* a "$" in a notice that the neutral closing screen shows */               \
    X(speed_not_offered)         /* a speed other than 1, 2, 3, 4, 6 or 8 */                                 \
    X(pace_too_fast)             /* a pace that -tH, 24 times it, would carry past 16 bits a tick */         \
    X(band_row_out_of_range)     /* a band whose 24 rows do not lie on the screen */                         \
    X(core_glyph_malformed)      /* a glyph of the core's font of a width or a size it cannot have */        \
    X(pace_without_clock)        /* a pace without the clock's divisor, or the other way round */            \
    X(piece_not_carried)         /* a piece that this program does not carry */                              \
    X(segment_overflow)          /* parts that do not fit in the 64 KB segment */                            \
    X(text_leaves_no_room)       /* a text that leaves too little room for the least picture */              \
    X(show_name_unusable)        /* a name DOS cannot start or print, that the neutral screen tells */       \
    X(image_damaged)             /* the show's fixed image, carried by this program, is damaged */           \
    X(not_a_show)                /* a .COM that this builder did not lay down */                             \
    X(preview_not_reached)       /* the show, run for its preview, did not reach its busiest frame */        \
    /* Music: a MIDI file, a bank, any format AdPlug plays, the compact tune */                              \
    X(not_music)             /* neither standard MIDI nor a format AdPlug plays; or empty */                 \
    X(not_midi)              /* not a standard MIDI file (MThd, or RIFF's RMID); offset */                   \
    X(midi_type_unsupported) /* a MIDI file of type 2 (separate songs), or of a type there is not; offset */ \
    X(midi_header_malformed) /* a header too short or too long, no tracks, a division of 0; offset */        \
    X(midi_event_malformed)  /* an event no MIDI file holds, or cut short; offset, byte */                   \
    X(midi_too_many_events)  /* more events than we keep; offset */                                          \
    X(midi_cut_short)        /* note: a MIDI file that ends inside a track or before its last; offset */     \
    X(music_too_long)        /* more than an hour of music */                                                \
    X(not_a_wad)             /* not a WAD, or one whose directory or lumps lie outside it; offset */         \
    X(no_such_lump)          /* a WAD without the lump asked for */                                          \
    X(wad_needs_lump)        /* a WAD given as music without the lump to take */                             \
    X(lump_not_midi)         /* a WAD's lump asked for as music that is not standard MIDI */                 \
    X(bank_malformed)        /* a GENMIDI bank that is none, or too short; offset */                         \
    X(no_bank)               /* Freedoom's WADs, where the default bank comes from, are missing */           \
    X(adplug_tick_invalid)   /* AdPlug's player asks for a tick of no rate */                                \
    X(music_endless)         /* note: a song that does not end, taken as AdPlug's longest */                 \
    X(opl3_writes_left_out)  /* note: writes to OPL3 registers or a second chip left out */                  \
    X(tune_too_large)        /* a compiled tune larger than a show carries */                                \
    X(tune_does_not_fit)     /* not even a tune's first seconds fit the room */                              \
    X(tune_malformed)        /* bytes that are no compact tune; offset */                                    \
    X(tune_cut)              /* note: a tune too long for its room, cut at a bar line or a second */         \
    X(music_silent)          /* music that plays no note */                                                  \
    /* The studio's page */                                                                                  \
    X(invalid_choice)   /* a choice the page gave that make would not take */                                \
    X(recording_failed) /* the recorder could not record the show */                                         \
    X(builder_failed)   /* the builder stopped inside (out of memory, say); raised by the page */

enum class DiagnosticCode : uint16_t {
#define BRIMSHOW_DIAGNOSTIC_CODE(name) name,
    BRIMSHOW_DIAGNOSTIC_CODES(BRIMSHOW_DIAGNOSTIC_CODE)
#undef BRIMSHOW_DIAGNOSTIC_CODE
};

enum class Severity : uint8_t {
    error,    // what was asked is not done
    warning,  // done, and the show is likely not what was wanted
    note,     // done, and this is worth knowing
};

struct Diagnostic {
    DiagnosticCode code{};
    Severity severity = Severity::error;
    // Where: the input as messages name it ("text", "photo.jpg", "--notice \"$5\""),
    // empty for none; a line and a column in characters, both from 1, 0 for none; a
    // pixel, x from the left and y from the top (in a glyph its column and row), -1
    // for none; a byte offset in the file or stream, -1 for none.
    std::string file{};
    int line = 0;
    int column = 0;
    int x = -1;
    int y = -1;
    int64_t offset = -1;
    // What: the character concerned as a code point, and the byte concerned; -1 for
    // none.
    int32_t code_point = -1;
    int byte = -1;
    // The words, without the place: "'€' (U+20AC) is not in code page 866".
    std::string words{};
    // Of a diagnostic that sums up several problems of one input: the first
    // MAX_LISTED of them, in order, and how many more there were. A file of a
    // million wrong characters must not make a message of a million lines.
    std::vector<Diagnostic> listed{};
    size_t unlisted = 0;

    static constexpr size_t MAX_LISTED = 100;

    // Counts `problem` among those this one sums up, and keeps it if there is room.
    void list(Diagnostic problem);
    size_t problems() const { return listed.size() + unlisted; }
};

// What a call of the libraries returns: nothing when it did what was asked, else why
// not, as errors in the order found (and notes that belong with them). It must not be
// dropped unread.
struct [[nodiscard]] Diagnostics {
    std::vector<Diagnostic> list;

    Diagnostics() = default;
    Diagnostics(Diagnostic one) { list.push_back(std::move(one)); }
    bool ok() const { return list.empty(); }
};

// "not_in_code_page_866", "error": the names the studio's page is given.
const char* code_name(DiagnosticCode code);
const char* severity_name(Severity severity);

// The codes in the enumeration's order, for the page and for tests.
const std::vector<DiagnosticCode>& all_codes();

// The place as messages give it: "FILE:LINE:COLUMN: ", "FILE:LINE: ", "FILE: " or
// nothing, as much as the diagnostic has.
std::string place_prefix(const Diagnostic& diagnostic);

// A diagnostic as one line, its place and its words, and under a summary, each
// problem it lists on an indented line of its own and what was left out:
//   text: 2 characters cannot be scrolled:
//     text:1:2: '中' (U+4E2D) is not in the font
//     text:2:1: control character U+0007 cannot be scrolled
std::string diagnostic_text(const Diagnostic& diagnostic);

// Diagnostics one under another, as a command prints them.
std::string diagnostics_text(const std::vector<Diagnostic>& diagnostics);
inline std::string diagnostics_text(const Diagnostics& diagnostics) { return diagnostics_text(diagnostics.list); }

}  // namespace brimshow
