#include "host/formats/pcx_encoder.h"

#include <utility>

namespace brimshow {

namespace {

std::string pixel_name(size_t index) {
    return "pixel (" + std::to_string(index % PICTURE_WIDTH) + ", " + std::to_string(index / PICTURE_WIDTH) + ")";
}

Diagnostic about(DiagnosticCode code, const std::string& name, std::string words) {
    return {.code = code, .file = name, .words = std::move(words)};
}

// A problem at the pixel of linear index `index`, whose colour is `colour`.
Diagnostic at_pixel(DiagnosticCode code, const std::string& name, size_t index, uint8_t colour, std::string words) {
    return {.code = code,
            .file = name,
            .x = static_cast<int>(index % PICTURE_WIDTH),
            .y = static_cast<int>(index / PICTURE_WIDTH),
            .byte = colour,
            .words = std::move(words)};
}

void put_word(std::vector<uint8_t>& out, size_t offset, uint16_t value) {
    out[offset] = static_cast<uint8_t>(value & 0xFF);
    out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// The header as the PCX format asks, with zeros wherever a field does not apply.
void put_header(std::vector<uint8_t>& out) {
    out.assign(PCX_HEADER_SIZE, 0);
    out[0] = PCX_MANUFACTURER;
    out[1] = PCX_VERSION;
    out[2] = PCX_RLE_ENCODING;
    out[3] = 8;  // bits per pixel in each plane
    put_word(out, 4, 0);
    put_word(out, 6, 0);
    put_word(out, 8, PICTURE_WIDTH - 1);
    put_word(out, 10, PICTURE_HEIGHT - 1);
    put_word(out, 12, PCX_DPI);
    put_word(out, 14, PCX_DPI);
    // 16 to 63: the 16-colour palette, unused at 8 bits per pixel; 64: reserved.
    out[65] = 1;                       // planes
    put_word(out, 66, PICTURE_WIDTH);  // bytes per line: one per pixel, no pad byte
    put_word(out, 68, 1);              // palette type: colour
    // 70 to 73: screen sizes, 74 to 127: filler, all left at zero.
}

// One row's runs. A run stops at the row's end even when the next row starts with the
// same colour: other readers expand the stream row by row and refuse a run that spills.
void put_row(const uint8_t* row, std::vector<uint8_t>& out) {
    int x = 0;
    while (x < PICTURE_WIDTH) {
        const uint8_t colour = row[x];
        int count = 1;
        while (x + count < PICTURE_WIDTH && count < PCX_MAX_RUN && row[x + count] == colour) ++count;
        if (count == 1 && colour < PCX_RUN_FLAG) {
            out.push_back(colour);
        } else {
            out.push_back(static_cast<uint8_t>(PCX_RUN_FLAG | count));
            out.push_back(colour);
        }
        x += count;
    }
}

Diagnostics check_image(const IndexedImage& image, const std::string& source_name, int band_row) {
    if (image.width != PICTURE_WIDTH || image.height != PICTURE_HEIGHT) {
        return about(DiagnosticCode::picture_wrong_size, source_name,
                     "the picture is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                         " pixels; the show needs exactly 640 x 480");
    }
    if (image.pixels.size() != PICTURE_PIXELS || image.palette.size() % 3 != 0) {
        return about(DiagnosticCode::image_inconsistent, source_name,
                     "inconsistent image: " + std::to_string(image.pixels.size()) + " pixel bytes and " +
                         std::to_string(image.palette.size()) + " palette bytes");
    }
    const int entries = image.palette_entries();
    if (entries == 0) {
        return about(DiagnosticCode::picture_has_no_palette, source_name,
                     "the picture has no palette; it must be an indexed image");
    }
    if (entries > PICTURE_MAX_COLOURS) {
        return about(DiagnosticCode::palette_too_large, source_name,
                     "the palette has " + std::to_string(entries) + " entries; a PCX picture holds at most 256");
    }
    for (size_t i = 0; i < PICTURE_PIXELS; ++i) {
        if (image.pixels[i] >= entries) {
            return at_pixel(DiagnosticCode::pixel_outside_palette, source_name, i, image.pixels[i],
                            pixel_name(i) + " has colour " + std::to_string(image.pixels[i]) +
                                ", but the palette has only " + std::to_string(entries) + " entries");
        }
    }
    for (int y = band_row; y < band_row + BAND_ROWS; ++y) {
        for (int x = 0; x < PICTURE_WIDTH; ++x) {
            if (image.at(x, y) != 0) {
                const size_t i = static_cast<size_t>(y) * PICTURE_WIDTH + x;
                return at_pixel(DiagnosticCode::band_not_colour_0, source_name, i, image.at(x, y),
                                pixel_name(i) + " has colour " + std::to_string(image.at(x, y)) + ": rows " +
                                    std::to_string(band_row) + " to " + std::to_string(band_row + BAND_ROWS - 1) +
                                    " carry the scroll text and must be colour 0");
            }
        }
    }
    return {};
}

// Reads our stream back as the show will, and insists on the image and on the marker
// right after the last run. A fault in put_row shows up here, not on the screen.
Diagnostics check_stream(const IndexedImage& image, const std::string& source_name, const std::vector<uint8_t>& pcx,
                         size_t marker) {
    std::vector<uint8_t> pixels;
    size_t end = 0;
    if (Diagnostics broken = decode_pcx_stream(pcx, PCX_HEADER_SIZE, PICTURE_PIXELS, pixels, end); !broken.ok()) {
        Diagnostic problem = std::move(broken.list.front());
        problem.code = DiagnosticCode::pcx_self_check_failed;
        problem.file = source_name;
        problem.words = "the encoded stream does not decode: " + problem.words;
        return problem;
    }
    for (size_t i = 0; i < PICTURE_PIXELS; ++i) {
        if (pixels[i] != image.pixels[i]) {
            return at_pixel(DiagnosticCode::pcx_self_check_failed, source_name, i, pixels[i],
                            "the encoded stream decodes " + pixel_name(i) + " as colour " + std::to_string(pixels[i]) +
                                " instead of " + std::to_string(image.pixels[i]));
        }
    }
    if (pixels.size() != PICTURE_PIXELS || end != marker) {
        Diagnostic problem =
            about(DiagnosticCode::pcx_self_check_failed, source_name,
                  "the encoded stream ends at byte " + std::to_string(end) + " after " + std::to_string(pixels.size()) +
                      " pixels instead of at the marker, byte " + std::to_string(marker) + ", after 307200");
        problem.offset = static_cast<int64_t>(end);
        return problem;
    }
    return {};
}

}  // namespace

Diagnostics decode_pcx_stream(const std::vector<uint8_t>& data, size_t start, size_t pixel_count,
                              std::vector<uint8_t>& pixels, size_t& end) {
    pixels.clear();
    size_t at = start;
    const auto at_byte = [](DiagnosticCode code, size_t offset, std::string words) {
        return Diagnostic{.code = code, .offset = static_cast<int64_t>(offset), .words = std::move(words)};
    };
    while (pixels.size() < pixel_count) {
        if (at >= data.size()) {
            return at_byte(DiagnosticCode::pcx_stream_cut_short, at,
                           "the stream ends at byte " + std::to_string(at) + " after " + std::to_string(pixels.size()) +
                               " of " + std::to_string(pixel_count) + " pixels");
        }
        const uint8_t byte = data[at++];
        if (byte < PCX_RUN_FLAG) {
            pixels.push_back(byte);
            continue;
        }
        const int count = byte & PCX_MAX_RUN;
        if (count == 0) {
            Diagnostic problem = at_byte(DiagnosticCode::pcx_empty_run, at - 1,
                                         "byte " + std::to_string(at - 1) + " is the run byte C0h, a run of no pixels");
            problem.byte = byte;
            return problem;
        }
        if (at >= data.size()) {
            return at_byte(DiagnosticCode::pcx_stream_cut_short, at,
                           "the stream ends at byte " + std::to_string(at) + " inside a run, before its colour");
        }
        pixels.insert(pixels.end(), count, data[at++]);
    }
    end = at;
    return {};
}

Diagnostics encode_pcx(const IndexedImage& image, const std::string& source_name, std::vector<uint8_t>& pcx,
                       int band_row) {
    pcx.clear();
    if (Diagnostics problems = check_image(image, source_name, band_row); !problems.ok()) return problems;

    std::vector<uint8_t> out;
    put_header(out);
    for (int y = 0; y < PICTURE_HEIGHT; ++y) put_row(&image.pixels[static_cast<size_t>(y) * PICTURE_WIDTH], out);
    const size_t marker = out.size();
    out.push_back(PCX_PALETTE_MARKER);
    out.insert(out.end(), image.palette.begin(), image.palette.end());
    out.resize(marker + 1 + PCX_PALETTE_SIZE, 0);

    if (Diagnostics problems = check_stream(image, source_name, out, marker); !problems.ok()) return problems;
    pcx = std::move(out);
    return {};
}

}  // namespace brimshow
