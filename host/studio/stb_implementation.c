// stb_image, stb_image_resize and stb_image_write, compiled here for the browser's
// build of the builder: the native tool links Debian's libstb, built from the same
// headers.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>
