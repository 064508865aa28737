// stb_image, stb_image_resize and stb_image_write, compiled here for the browser's
// build of the builder: the native tool links Debian's libstb, built from the same
// headers. The page's stb_image decodes the four kinds the builder hands it and no
// other (picture_files.h), so that it carries no loader that could be reached.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>
