#include "host/formats/picture_files.h"

// libjpeg's headers need size_t and FILE declared before them.
#include <jerror.h>
#include <jpeglib.h>
#include <cstddef>
#include <cstdio>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdlib>

#include "host/formats/png_io.h"
#include "host/formats/text_lines.h"

namespace brimshow {

namespace {

uint32_t big_word(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 | static_cast<uint8_t>(b[at + 1]) << 16 |
           static_cast<uint8_t>(b[at + 2]) << 8 | static_cast<uint8_t>(b[at + 3]);
}
uint16_t big_half(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) << 8 | static_cast<uint8_t>(b[at + 1]));
}
uint32_t little_word(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t little_half(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint8_t byte_at(const std::string& b, size_t at) { return static_cast<uint8_t>(b[at]); }

Diagnostic about(DiagnosticCode code, const std::string& name, std::string words) {
    return {.code = code, .file = name, .words = std::move(words)};
}

Diagnostic cut_short(const std::string& name, const std::string& b, std::string why) {
    Diagnostic problem = about(DiagnosticCode::picture_cut_short, name, "the picture is cut short: " + std::move(why));
    problem.offset = static_cast<int64_t>(b.size());
    return problem;
}

// A file whose header asks for `needs` bytes (at the least, when `least`) and has fewer.
Diagnostic too_few_bytes(const std::string& name, const std::string& b, uint64_t needs, bool least) {
    return cut_short(name, b,
                     std::string("its header asks for ") + (least ? "at least " : "") + with_commas(needs) +
                         " bytes and the file has " + with_commas(b.size()));
}

Diagnostic damaged(const std::string& name, std::string words) {
    return about(DiagnosticCode::picture_damaged, name, std::move(words));
}

// ---- The kind, from the first bytes ---------------------------------------------------

bool is_bmp(const std::string& b) {
    if (b.size() < 18 || b.compare(0, 2, "BM") != 0) return false;
    const uint32_t header = little_word(b, 14);
    for (uint32_t size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        if (header == size) return true;
    }
    return false;
}

// The major brands of HEIC's and AVIF's file type box.
constexpr const char* HEIF_BRANDS[] = {"heic", "heix", "hevc", "heim", "heis", "mif1", "msf1", "avif", "avis"};

bool kind_of(const std::string& b, PictureKind& kind) {
    if (is_png(b)) {
        kind = PictureKind::png;
    } else if (b.size() >= 3 && b.compare(0, 3, "\xFF\xD8\xFF") == 0) {
        kind = PictureKind::jpeg;
    } else if (is_bmp(b)) {
        kind = PictureKind::bmp;
    } else if (b.size() >= 6 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0)) {
        kind = PictureKind::gif;
    } else if (b.size() >= 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WEBP") == 0) {
        kind = PictureKind::webp;
    } else if (b.size() >= 12 && b.compare(4, 4, "ftyp") == 0 &&
               std::any_of(std::begin(HEIF_BRANDS), std::end(HEIF_BRANDS),
                           [&](const char* brand) { return b.compare(8, 4, brand) == 0; })) {
        kind = PictureKind::heif;
    } else {
        return false;
    }
    return true;
}

// Kinds that other programs read and we do not, named so that the message says what
// to do; empty for a file of no kind we know.
std::string kind_not_taken(const std::string& b) {
    if (b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' && std::isspace(byte_at(b, 2))) {
        return "a Netpbm picture (PBM, PGM or PPM)";
    }
    if (b.compare(0, 4, "8BPS") == 0) return "a Photoshop picture (PSD)";
    if (b.compare(0, 10, "#?RADIANCE") == 0 || b.compare(0, 6, "#?RGBE") == 0) return "a Radiance HDR picture";
    if (b.compare(0, 4, "\x53\x80\xF6\x34") == 0) return "a Softimage PIC picture";
    if (b.compare(0, 4, "II*\0", 4) == 0 || b.compare(0, 4, "MM\0*", 4) == 0) return "a TIFF picture";
    static const std::string TGA_FOOTER("TRUEVISION-XFILE.\0", 18);
    if (b.size() >= 26 && b.compare(b.size() - 18, 18, TGA_FOOTER) == 0) return "a TGA picture";
    return "";
}

// ---- PNG ---------------------------------------------------------------------------------

// Its chunks, each within the file, up to IEND; the size IHDR gives; and enough IDAT
// bytes for its rows, since deflate stores at most 258 bytes in two bits.
Diagnostics check_png(const std::string& b, const std::string& name) {
    constexpr uint64_t MOST_DEFLATED_A_BYTE = 1032;
    size_t at = 8;
    bool header = false;
    uint64_t width = 0, height = 0, bits_per_pixel = 0, pixel_data = 0;
    while (true) {
        if (at + 8 > b.size()) {
            return cut_short(
                name, b, "the file ends at byte " + with_commas(b.size()) + " before the PNG's end (its IEND chunk)");
        }
        const uint32_t length = big_word(b, at);
        const std::string type = b.substr(at + 4, 4);
        if (length > 0x7FFFFFFFu) {
            Diagnostic problem = damaged(name, "the PNG's chunk at byte " + with_commas(at) + " has a broken length");
            problem.offset = static_cast<int64_t>(at);
            return problem;
        }
        if (at + 12 + static_cast<uint64_t>(length) > b.size()) {
            return cut_short(name, b,
                             "its chunk " + printable(type) + " at byte " + with_commas(at) + " asks for " +
                                 with_commas(length) + " bytes and the file ends at byte " + with_commas(b.size()));
        }
        if (!header) {
            if (type != "IHDR" || length < 13) return damaged(name, "the PNG does not begin with its header (IHDR)");
            width = big_word(b, at + 8), height = big_word(b, at + 12);
            if (Diagnostics refused = check_picture_size(width, height, name); !refused.ok()) return refused;
            const uint8_t depth = byte_at(b, at + 16), colour_type = byte_at(b, at + 17);
            const int samples = colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
            bits_per_pixel = static_cast<uint64_t>(depth) * samples;
            header = true;
        }
        if (type == "IDAT") pixel_data += length;
        if (type == "IEND") break;
        at += 12 + static_cast<uint64_t>(length);
    }
    // A filter byte begins each row.
    const uint64_t rows = height * (1 + (width * bits_per_pixel + 7) / 8);
    if (pixel_data < rows / MOST_DEFLATED_A_BYTE) {
        return cut_short(name, b,
                         "its header asks for " + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels, which take at least " + with_commas(rows / MOST_DEFLATED_A_BYTE) +
                             " bytes of pixel data, and the file has " + with_commas(pixel_data));
    }
    return {};
}

// ---- BMP ---------------------------------------------------------------------------------

// Its size from its own header, since a picture stored top down gives a negative
// height; and the whole of its pixels, which stb_image would read past the end of the
// file as black.
Diagnostics check_bmp(const std::string& b, const std::string& name) {
    const uint32_t offset = little_word(b, 10), header = little_word(b, 14);
    if (b.size() < 14 + static_cast<uint64_t>(header)) return too_few_bytes(name, b, 14 + uint64_t{header}, false);
    int64_t width = 0, height = 0;
    uint32_t bits = 0, compression = 0;
    if (header == 12) {
        width = little_half(b, 18), height = static_cast<int16_t>(little_half(b, 20)), bits = little_half(b, 24);
    } else if (header >= 40) {
        width = static_cast<int32_t>(little_word(b, 18)), height = static_cast<int32_t>(little_word(b, 22));
        bits = little_half(b, 28), compression = little_word(b, 30);
    } else {
        return damaged(name, "not a BMP that can be read: a header of " + std::to_string(header) + " bytes");
    }
    if (Diagnostics refused = check_picture_size(width, std::abs(height), name); !refused.ok()) return refused;
    // Stored as they are (0), or with masks for the components (3, 6): a known size.
    if (compression == 0 || compression == 3 || compression == 6) {
        const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
        const uint64_t needs = offset + stride * static_cast<uint64_t>(std::abs(height));
        if (needs > b.size()) return too_few_bytes(name, b, needs, false);
    }
    return {};
}

// ---- GIF ---------------------------------------------------------------------------------

// Its screen's size, and its blocks up to the end of its first picture, which is the
// one we show: a file that ends before it does is cut short, and so is one whose first
// picture has fewer bytes of LZW codes than its pixels take. `frames` counts the
// pictures that follow whole, for the note that an animation shows its first alone.
Diagnostics check_gif(const std::string& b, const std::string& name, int& frames) {
    constexpr uint64_t MOST_PIXELS_A_BYTE = 4096 * 8;
    if (b.size() < 13) return too_few_bytes(name, b, 13, true);
    if (Diagnostics refused = check_picture_size(little_half(b, 6), little_half(b, 8), name); !refused.ok()) {
        return refused;
    }
    size_t at = 13;
    const uint8_t screen_flags = byte_at(b, 10);
    if (screen_flags & 0x80) at += 3u << ((screen_flags & 7) + 1);
    // Skips the sub-blocks at `at`, counting their bytes; false when the file ends first.
    auto skip_blocks = [&](uint64_t& bytes) {
        while (at < b.size()) {
            const uint8_t length = byte_at(b, at++);
            if (length == 0) return true;
            at += length;
            bytes += length;
        }
        return false;
    };
    frames = 0;
    while (at < b.size()) {
        const uint8_t kind = byte_at(b, at++);
        uint64_t data = 0;
        if (kind == 0x21) {  // an extension: its label, then blocks
            ++at;
            if (!skip_blocks(data)) break;
        } else if (kind == 0x2C) {  // a picture: its descriptor, its colours, then its data
            if (at + 9 >= b.size()) break;
            const uint64_t pixels = uint64_t{little_half(b, at + 4)} * little_half(b, at + 6);
            const uint8_t flags = byte_at(b, at + 8);
            at += 9;
            if (flags & 0x80) at += 3u << ((flags & 7) + 1);
            ++at;  // the code size
            if (at > b.size() || !skip_blocks(data)) break;
            if (frames == 0 && pixels > data * MOST_PIXELS_A_BYTE) {
                return cut_short(name, b,
                                 "its first picture has " + with_commas(pixels) + " pixels, which take at least " +
                                     with_commas((pixels + MOST_PIXELS_A_BYTE - 1) / MOST_PIXELS_A_BYTE) +
                                     " bytes of codes, and the file has " + with_commas(data));
            }
            ++frames;
        } else if (frames == 0) {
            Diagnostic problem = damaged(name, "the GIF holds no picture before byte " + with_commas(at - 1));
            problem.offset = static_cast<int64_t>(at - 1);
            return problem;
        } else {
            break;  // the trailer (3Bh), or whatever follows the pictures
        }
    }
    if (frames != 0) return {};
    return cut_short(name, b, "the file ends at byte " + with_commas(b.size()) + " before its first picture does");
}

// ---- JPEG --------------------------------------------------------------------------------

// The orientation in an EXIF block (tag 274) of `size` bytes at `data`: 1 as stored, 2
// to 8 mirrored and turned as every viewer shows them; 1 when it gives none.
int exif_orientation(const std::string& b, size_t data, size_t size) {
    if (size < 14 || b.compare(data, 6, std::string("Exif\0\0", 6)) != 0) return 1;
    const size_t tiff = data + 6, end = data + size;
    const bool little = b.compare(tiff, 2, "II") == 0;
    if (!little && b.compare(tiff, 2, "MM") != 0) return 1;
    auto half = [&](size_t p) { return little ? little_half(b, p) : big_half(b, p); };
    auto word = [&](size_t p) { return little ? little_word(b, p) : big_word(b, p); };
    const uint64_t ifd = tiff + static_cast<uint64_t>(word(tiff + 4));
    if (ifd + 2 > end) return 1;
    const unsigned entries = half(ifd);
    for (unsigned i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= end; ++i) {
        const size_t entry = ifd + 2 + 12 * i;
        if (half(entry) == 274 && half(entry + 2) == 3) {
            const int value = half(entry + 8);
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

// What stb_image cannot decode of a JPEG, told from its frame header's marker and
// sample precision, so that the message names it: arithmetic coding, the lossless and
// hierarchical kinds, and samples of other than 8 bits. Empty for the kinds read here.
std::string jpeg_kind_refused(uint8_t marker, uint8_t bits) {
    if (marker >= 0xC9) return "arithmetic coding";
    if (marker == 0xC3 || marker == 0xC7) return "lossless coding";
    if (marker >= 0xC5) return "hierarchical coding";
    if (bits != 8) return std::to_string(bits) + "-bit samples";
    return "";
}

// libjpeg reads the data; we keep what it says rather than let it print or exit.
struct JpegReport {
    jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it points to the report
    std::jmp_buf failed;
    bool ran_out = false;
    char words[JMSG_LENGTH_MAX] = "";
};

void on_jpeg_error(j_common_ptr info) {
    auto* report = reinterpret_cast<JpegReport*>(info->err);
    info->err->format_message(info, report->words);
    std::longjmp(report->failed, 1);
}

// A warning that the data ended early: the entropy-coded data met a marker while it
// still owed bits (the EOI of a file cut and closed), or the file ended before its own
// EOI. Other warnings (bytes between markers, say) leave the picture whole.
void on_jpeg_message(j_common_ptr info, int level) {
    auto* report = reinterpret_cast<JpegReport*>(info->err);
    const int code = info->err->msg_code;
    if (level < 0 && (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF)) report->ran_out = true;
}

enum class JpegData { whole, ran_out, scans_missing, unreadable };

// Reads every scan of the JPEG as libjpeg decodes it, at an eighth of its size so that
// the inverse DCTs cost next to nothing: libjpeg follows the entropy-coded data to
// its end, which stb_image does not tell. Nothing here owns memory but libjpeg's own
// pools, which jpeg_destroy_decompress frees, since a failure returns by longjmp.
JpegData read_jpeg_data(const std::string& b, JpegReport& report) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&report.manager);
    report.manager.error_exit = on_jpeg_error;
    report.manager.emit_message = on_jpeg_message;
    if (setjmp(report.failed)) {
        jpeg_destroy_decompress(&info);
        return JpegData::unreadable;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(b.data()), static_cast<unsigned long>(b.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    // A progressive JPEG is read whole here, every scan of it.
    jpeg_start_decompress(&info);
    // Each coefficient of each component holds the last bit position its scans have
    // given (-1 for none): 0 for all once every scan has come.
    bool every_scan = true;
    if (info.progressive_mode) {
        for (int c = 0; c < info.num_components; ++c) {
            for (int k = 0; k < DCTSIZE2; ++k) every_scan = every_scan && info.coef_bits[c][k] == 0;
        }
    }
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, row, 1);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return report.ran_out ? JpegData::ran_out : every_scan ? JpegData::whole : JpegData::scans_missing;
}

// Its markers up to the first scan: the frame header's kind and size, the EXIF
// orientation; then enough bytes for a bit to each block, and libjpeg's reading of the
// data to their end.
Diagnostics check_jpeg(const std::string& b, const std::string& name, int& orientation) {
    size_t at = 2, scan = 0;
    int64_t width = -1, height = -1;
    bool exif = false;
    while (scan == 0) {
        // Bytes between markers are skipped, as libjpeg skips them (with a warning).
        while (at < b.size() && (byte_at(b, at) != 0xFF || (at + 1 < b.size() && byte_at(b, at + 1) == 0xFF))) ++at;
        if (at + 4 > b.size()) {
            return cut_short(name, b, "the file ends at byte " + with_commas(b.size()) + " before its picture's data");
        }
        const uint8_t marker = byte_at(b, at + 1);
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a segment
            at += 2;
            continue;
        }
        if (marker == 0xD9) return damaged(name, "the JPEG ends (EOI) before its picture's data");
        const size_t length = big_half(b, at + 2);
        if (length < 2) return damaged(name, "the JPEG's segment at byte " + with_commas(at) + " has a broken length");
        if (at + 2 + length > b.size()) return too_few_bytes(name, b, at + 2 + length, true);
        const size_t data = at + 4;
        // The frame headers are C0h to CFh, but for C4h (Huffman tables), C8h and CCh.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC && length >= 8) {
            const std::string refused = jpeg_kind_refused(marker, byte_at(b, data));
            if (!refused.empty()) {
                return about(DiagnosticCode::picture_kind_unsupported, name,
                             "a JPEG with " + refused +
                                 ", which cannot be read here: save it again as an ordinary (baseline or "
                                 "progressive) JPEG, or as PNG");
            }
            height = big_half(b, data + 1), width = big_half(b, data + 3);
        }
        // The first EXIF block, as viewers read it.
        if (marker == 0xE1 && !exif && length - 2 >= 6 && b.compare(data, 6, std::string("Exif\0\0", 6)) == 0) {
            orientation = exif_orientation(b, data, length - 2);
            exif = true;
        }
        if (marker == 0xDA) scan = at + 2 + length;
        at += 2 + length;
    }
    if (width < 0) return damaged(name, "the JPEG has no frame header (SOF) before its picture's data");
    if (Diagnostics refused = check_picture_size(width, height, name); !refused.ok()) return refused;
    // Every block of the component at full size takes a bit of its first scan at least.
    const uint64_t blocks = static_cast<uint64_t>((width + 7) / 8) * static_cast<uint64_t>((height + 7) / 8);
    if ((b.size() - scan) * 8 < blocks) return too_few_bytes(name, b, scan + (blocks + 7) / 8, true);
    JpegReport report;
    switch (read_jpeg_data(b, report)) {
        case JpegData::whole: return {};
        case JpegData::ran_out: return cut_short(name, b, "its compressed data end before the picture does");
        case JpegData::scans_missing:
            return cut_short(name, b, "the file ends after some of its progressive scans, before the last of them");
        case JpegData::unreadable: return damaged(name, std::string("the JPEG cannot be decoded: ") + report.words);
    }
    return {};
}

// ---- WebP --------------------------------------------------------------------------------

// The whole of its RIFF container, whose size the file gives first.
Diagnostics check_webp(const std::string& b, const std::string& name) {
    const uint64_t needs = 8 + uint64_t{little_word(b, 4)};
    if (needs > b.size()) return too_few_bytes(name, b, needs, false);
    return {};
}

// ---- HEIC and AVIF -----------------------------------------------------------------

// Its boxes at the top level, each within the file: libheif reads what they hold.
Diagnostics check_heif(const std::string& b, const std::string& name) {
    uint64_t at = 0;
    while (at < b.size()) {
        if (at + 8 > b.size()) return too_few_bytes(name, b, at + 8, true);
        uint64_t size = big_word(b, at), header = 8;
        if (size == 1) {  // a size of 64 bits follows the type
            if (at + 16 > b.size()) return too_few_bytes(name, b, at + 16, true);
            size = uint64_t{big_word(b, at + 8)} << 32 | big_word(b, at + 12), header = 16;
        } else if (size == 0) {  // the last box, to the end of the file
            size = b.size() - at;
        }
        if (size < header) {
            Diagnostic problem = damaged(name, "the box at byte " + with_commas(at) + " has a broken size");
            problem.offset = static_cast<int64_t>(at);
            return problem;
        }
        if (size > b.size() - at) {
            return cut_short(name, b,
                             "its box " + printable(b.substr(at + 4, 4)) + " at byte " + with_commas(at) +
                                 " asks for " + with_commas(size) + " bytes and the file ends at byte " +
                                 with_commas(b.size()));
        }
        at += size;
    }
    return {};
}

}  // namespace

Diagnostics check_picture_size(int64_t width, int64_t height, const std::string& name) {
    if (width <= 0 || height <= 0) {
        return damaged(name, "its header gives the picture " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels, which is none at all");
    }
    if (width > 0 && height > 0 && width <= MAX_PICTURE_SIDE && height <= MAX_PICTURE_SIDE &&
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= MAX_PICTURE_PIXELS) {
        return {};
    }
    return about(DiagnosticCode::picture_too_large, name,
                 "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels, more than we take (" + with_commas(MAX_PICTURE_SIDE) + " a side and " +
                     std::to_string(MAX_PICTURE_PIXELS / 1'000'000) + " million in all)");
}

std::string picture_kind_name(const std::string& bytes) {
    PictureKind kind{};
    if (!kind_of(bytes, kind)) return kind_not_taken(bytes);
    switch (kind) {
        case PictureKind::png: return "a PNG picture";
        case PictureKind::jpeg: return "a JPEG picture";
        case PictureKind::bmp: return "a BMP picture";
        case PictureKind::gif: return "a GIF picture";
        case PictureKind::webp: return "a WebP picture";
        case PictureKind::heif: return bytes.compare(8, 3, "avi") == 0 ? "an AVIF picture" : "a HEIC picture";
    }
    return "";
}

Diagnostics check_picture_file(const std::string& bytes, const std::string& name, PictureFile& file) {
    file = {};
    if (!kind_of(bytes, file.kind)) {
        const std::string other = kind_not_taken(bytes);
        if (!other.empty()) {
            return about(DiagnosticCode::picture_kind_not_taken, name,
                         other + ", which cannot be read here: save it as PNG or JPEG");
        }
        return about(DiagnosticCode::not_a_picture, name,
                     "not a picture that can be read (PNG, JPEG, BMP, GIF, WebP, HEIC or AVIF)");
    }
    switch (file.kind) {
        case PictureKind::png: return check_png(bytes, name);
        case PictureKind::jpeg: return check_jpeg(bytes, name, file.orientation);
        case PictureKind::bmp: return check_bmp(bytes, name);
        case PictureKind::gif: return check_gif(bytes, name, file.frames);
        case PictureKind::webp: return check_webp(bytes, name);
        case PictureKind::heif: return check_heif(bytes, name);
    }
    return {};
}

}  // namespace brimshow
