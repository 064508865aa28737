// DOS programs as files: the one reader of a .COM for every command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "show/contract.h"

namespace brimshow {

// What a .COM may hold: its segment less the Program Segment Prefix (65,280 bytes).
constexpr uint32_t MAX_COM_BYTES = SEGMENT_BYTES - PSP_BYTES;

// Reads a .COM program as every input of ours is read (files.h): a folder, a device
// or a FIFO is refused at once by name, nothing larger than a .COM can be is read at
// all, and an empty file is refused too. On failure says why, naming the file.
bool read_com_file(const std::string& path, std::vector<uint8_t>& image, std::string& error);

// Whether the name ends in .COM, in any case.
bool has_com_extension(const std::string& path);

// The same as a check of a program a command is given: false, saying that the file
// is not a DOS .COM program, when its name does not end in .COM. Every command that
// runs or shows a program refuses so, before it reads anything: a picture or a text
// run as a program would only fault.
bool check_com_name(const std::string& path, std::string& error);

// read_com_file for a program that must be named *.COM (web and record put the name
// where DOS sees it): a name without .COM is refused (check_com_name) before anything
// is read, and a
// show whose stored speed was patched to one it cannot draw after (check_stored_speed).
bool read_show_file(const std::string& path, std::vector<uint8_t>& image, std::string& error);

// A speed the scroller can draw: a step that divides the glyph width, with the frames
// per glyph that make it up.
bool drawable_speed(uint8_t scroll_step, uint16_t frames_per_glyph);

// The speed setting stored in a show's header (what runs without -tX). False, saying
// why, when it is not one the scroller can draw: a file patched by hand, whose painter
// would read past its tables in the program of an older build. A program that does
// not open with a show's header has nothing stored and passes.
bool check_stored_speed(const std::vector<uint8_t>& image, std::string& error);

// Whether a show carries the core image (CoreTable in show/contract.h) rather than the
// plain one: its header goes on past the asset table with the core's tag. Every tool
// that reads a show asks this, and nothing else.
bool is_core_show(const std::vector<uint8_t>& image);

// The core's table of such a show, read back; false for any other program.
bool read_core_table(const std::vector<uint8_t>& image, CoreTable& table);

// The band's top row of a show: the core's own, or the plain image's 280.
uint16_t band_row_of(const std::vector<uint8_t>& image);

}  // namespace brimshow
