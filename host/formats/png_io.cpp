#include "host/formats/png_io.h"

#include "host/common/files.h"
#include "host/formats/picture_files.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace brimshow {

namespace {

struct FileCloser {
    // unique_ptr doesn't call this for a null pointer, but the test keeps a direct call harmless
    // too, as fclose must not be given null.
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// libpng reports through these instead of printing to stderr itself: an error ends
// the read with its reason in our message, and a warning (a chunk it skips, say)
// changes nothing we read, so it stays quiet.
struct PngProblem {
    std::string reason;
};

// libpng requires that this handler never returns, hence the jump. The text is copied first,
// because libpng may have built it in a stack buffer that the jump discards.
void on_png_error(png_structp png, png_const_charp message) {
    if (auto* problem = static_cast<PngProblem*>(png_get_error_ptr(png))) problem->reason = message ? message : "";
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

Diagnostic about(DiagnosticCode code, const std::string& name, std::string words) {
    return {.code = code, .file = name, .words = std::move(words)};
}

Diagnostics read_indexed_png_from(FILE* stream, const std::string& path, IndexedImage& image);

}  // namespace

Diagnostics read_indexed_png(const std::string& path, IndexedImage& image) {
    std::string bytes, error;
    // The file's own words name it already.
    if (!read_file(path, bytes, error)) return Diagnostic{.code = DiagnosticCode::cannot_read_file, .words = error};
    return read_indexed_png_bytes(bytes, path, image);
}

// A string shorter than eight bytes compares unequal, so it needs no length check of its own.
bool is_png(const std::string& bytes) { return bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0; }

Diagnostics read_indexed_png_bytes(const std::string& bytes, const std::string& name, IndexedImage& image) {
    // A file that ends early is told as every other picture is, where libpng would say
    // only "Read Error".
    PictureFile checked;
    if (Diagnostics problems = check_picture_file(bytes, name, checked);
        !problems.ok() && problems.list.front().code == DiagnosticCode::picture_cut_short) {
        return problems;
    }
    File file(fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb"));
    if (!file) return about(DiagnosticCode::png_unreadable, name, "cannot read the picture");
    return read_indexed_png_from(file.get(), name, image);
}

namespace {

Diagnostics read_indexed_png_from(FILE* stream, const std::string& path, IndexedImage& image) {
    PngProblem problem;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &problem, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return about(DiagnosticCode::out_of_memory, path, "out of memory");
    }
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return about(DiagnosticCode::png_unreadable, path,
                     "not a readable PNG file" + (problem.reason.empty() ? "" : ": " + problem.reason));
    }
    png_init_io(png, stream);
    png_read_info(png, info);
    // Refused from its header, before its pixels are allocated: as many as `brimshow
    // make` takes, one byte each.
    if (Diagnostics refused = check_picture_size(png_get_image_width(png, info), png_get_image_height(png, info), path);
        !refused.ok()) {
        png_destroy_read_struct(&png, &info, nullptr);
        return refused;
    }
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return about(DiagnosticCode::png_not_indexed, path,
                     "not an indexed (palette) PNG; quantise it to at most 256 colours first");
    }
    if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    rows.resize(image.height);
    for (int y = 0; y < image.height; ++y) rows[y] = &image.pixels[static_cast<size_t>(y) * image.width];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);

    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    image.palette.clear();
    for (int i = 0; i < count; ++i) {
        image.palette.push_back(colours[i].red);
        image.palette.push_back(colours[i].green);
        image.palette.push_back(colours[i].blue);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
}

}  // namespace

Diagnostics write_indexed_png(const std::string& path, const IndexedImage& image) {
    std::vector<uint8_t> bytes;
    if (Diagnostics problems = encode_indexed_png(path, image, bytes); !problems.ok()) return problems;
    std::string error;
    // The file's own words name it already.
    if (!write_file_atomically(path, bytes, error)) {
        return Diagnostic{.code = DiagnosticCode::cannot_write_file, .words = error};
    }
    return {};
}

Diagnostics encode_indexed_png(const std::string& path, const IndexedImage& image, std::vector<uint8_t>& out) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height || image.palette.empty() ||
        image.palette.size() % 3 != 0 || image.palette.size() > 768) {
        return about(DiagnosticCode::image_inconsistent, path, "inconsistent image, nothing written");
    }
    // The PNG is made in memory and then written as any output is, atomically.
    char* buffer = nullptr;
    size_t size = 0;
    File file(open_memstream(&buffer, &size));
    if (!file) return about(DiagnosticCode::out_of_memory, path, "out of memory");
    PngProblem problem;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &problem, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        file.reset();
        std::free(buffer);
        return about(DiagnosticCode::out_of_memory, path, "out of memory");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        file.reset();
        std::free(buffer);
        return about(DiagnosticCode::png_not_made, path,
                     "the PNG could not be made" + (problem.reason.empty() ? "" : ": " + problem.reason));
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours(image.palette.size() / 3);
    for (size_t i = 0; i < colours.size(); ++i) {
        colours[i] = {image.palette[3 * i], image.palette[3 * i + 1], image.palette[3 * i + 2]};
    }
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(&image.pixels[static_cast<size_t>(y) * image.width]));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    file.reset();
    out.assign(buffer, buffer + size);
    std::free(buffer);
    return {};
}

}  // namespace brimshow
