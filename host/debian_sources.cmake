# C libraries compiled from Debian's own source packages, which
# scripts/install-dependencies downloads into build-sources/ (apt-get source
# --download-only). Each is unpacked once into the build (dpkg-source applies Debian's
# patches) and built as a static library of ours with fixed flags:
#  - libimagequant, for the native tool and for the page alike: without OpenMP, whose
#    threads would sum the palette search in an order that depends on the number of
#    cores, without SSE, which the browser's build cannot match instruction for
#    instruction, without fused multiply-add, and with one qsort for both, so that
#    both builds do the same arithmetic in the same order and choose the same palette;
#  - zlib, libpng, libjpeg-turbo's decoder and the rest below (AdPlug and libbinio among
#    them), for the page only (the native tool links Debian's).

set(DEBIAN_SOURCES ${CMAKE_SOURCE_DIR}/build-sources CACHE PATH
    "where scripts/install-dependencies keeps Debian's source packages")
set(DEBIAN_UNPACKED ${CMAKE_BINARY_DIR}/debian-sources)

# The same arithmetic on every build: the compiler may not fuse a multiply and an add.
set(DETERMINISTIC_FLOAT -ffp-contract=off -fno-fast-math)

# Sets FOUND to whether Debian's source package NAME is in DEBIAN_SOURCES.
function(debian_source_found name found)
    file(GLOB dsc ${DEBIAN_SOURCES}/${name}_*.dsc)
    if(dsc)
        set(${found} ON PARENT_SCOPE)
    else()
        set(${found} OFF PARENT_SCOPE)
    endif()
endfunction()

# Unpacks Debian's source package NAME and sets OUT_DIR to its folder.
function(debian_source name out_dir)
    file(GLOB dsc ${DEBIAN_SOURCES}/${name}_*.dsc)
    list(LENGTH dsc found)
    if(NOT found EQUAL 1)
        message(FATAL_ERROR "Debian's source package ${name} is not in ${DEBIAN_SOURCES}: "
                            "run scripts/install-dependencies, which downloads it")
    endif()
    get_filename_component(stem ${dsc} NAME)
    string(REGEX REPLACE "\\.dsc$" "" stem ${stem})
    set(dir ${DEBIAN_UNPACKED}/${stem})
    if(NOT EXISTS ${dir}/.unpacked)
        file(REMOVE_RECURSE ${dir})
        file(MAKE_DIRECTORY ${DEBIAN_UNPACKED})
        find_program(DPKG_SOURCE dpkg-source REQUIRED)
        execute_process(COMMAND ${DPKG_SOURCE} --no-check -x ${dsc} ${dir}
                        WORKING_DIRECTORY ${DEBIAN_UNPACKED} OUTPUT_QUIET RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "dpkg-source could not unpack ${dsc}")
        endif()
        file(TOUCH ${dir}/.unpacked)
    endif()
    set(${out_dir} ${dir} PARENT_SCOPE)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dsc})
endfunction()

# Its qsort is our merge sort (common/merge_sort.c), since the C libraries' own order
# equal elements differently and the palette follows that order.
function(add_debian_imagequant target)
    debian_source(libimagequant dir)
    add_library(${target} STATIC ${dir}/libimagequant.c ${dir}/blur.c ${dir}/kmeans.c ${dir}/mediancut.c
        ${dir}/mempool.c ${dir}/nearest.c ${dir}/pam.c ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/common/merge_sort.c)
    target_include_directories(${target} SYSTEM PUBLIC ${dir})
    target_compile_definitions(${target} PRIVATE USE_SSE=0 NDEBUG qsort=brimshow_merge_qsort)
    target_compile_options(${target} PRIVATE -O3 ${DETERMINISTIC_FLOAT} -w)
    target_link_libraries(${target} PUBLIC m)
endfunction()

function(add_debian_zlib target)
    debian_source(zlib dir)
    set(files adler32 compress crc32 deflate gzclose gzlib gzread gzwrite inffast inflate inftrees trees uncompr zutil)
    list(TRANSFORM files PREPEND ${dir}/)
    list(TRANSFORM files APPEND .c)
    add_library(${target} STATIC ${files})
    target_include_directories(${target} SYSTEM PUBLIC ${dir})
    target_compile_definitions(${target} PUBLIC Z_HAVE_UNISTD_H)
    target_compile_options(${target} PRIVATE -O2 -w)
endfunction()

function(add_debian_png target zlib_target)
    debian_source(libpng1.6 dir)
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_include)
    configure_file(${dir}/scripts/pnglibconf.h.prebuilt ${generated}/pnglibconf.h COPYONLY)
    set(files png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans pngwio
        pngwrite pngwtran pngwutil)
    list(TRANSFORM files PREPEND ${dir}/)
    list(TRANSFORM files APPEND .c)
    add_library(${target} STATIC ${files})
    target_include_directories(${target} SYSTEM PUBLIC ${dir} ${generated})
    target_compile_definitions(${target} PRIVATE PNG_ARM_NEON_OPT=0 PNG_INTEL_SSE_OPT=0)
    target_compile_options(${target} PRIVATE -O2 -w)
    target_link_libraries(${target} PUBLIC ${zlib_target})
endfunction()

# Brotli's decoder, for FreeType's WOFF2 fonts, as Debian's libfreetype has it.
function(add_debian_brotli target)
    debian_source(brotli dir)
    file(GLOB files ${dir}/c/common/*.c ${dir}/c/dec/*.c)
    add_library(${target} STATIC ${files})
    target_include_directories(${target} SYSTEM PUBLIC ${dir}/c/include)
    target_compile_options(${target} PRIVATE -O2 -w)
endfunction()

# FreeType with the modules of a standard build, and Debian's options (its patches
# set them in ftoption.h, as in Debian's own libfreetype, so that glyphs render the
# same); zlib from our own build for compressed fonts, and brotli's decoder for WOFF2,
# as Debian builds it with.
function(add_debian_freetype target zlib_target brotli_target)
    debian_source(freetype dir)
    set(files autofit/autofit base/ftbase base/ftbbox base/ftbdf base/ftbitmap base/ftcid base/ftdebug
        base/ftfstype base/ftgasp base/ftglyph base/ftgxval base/ftinit base/ftmm base/ftotval base/ftpatent
        base/ftpfr base/ftstroke base/ftsynth base/ftsystem base/fttype1 base/ftwinfnt bdf/bdf cache/ftcache
        cff/cff cid/type1cid gzip/ftgzip lzw/ftlzw pcf/pcf pfr/pfr psaux/psaux pshinter/pshinter
        psnames/psnames raster/raster sdf/sdf sfnt/sfnt smooth/smooth svg/svg truetype/truetype type1/type1
        type42/type42 winfonts/winfnt)
    list(TRANSFORM files PREPEND ${dir}/src/)
    list(TRANSFORM files APPEND .c)
    add_library(${target} STATIC ${files})
    target_include_directories(${target} SYSTEM PUBLIC ${dir}/include)
    target_compile_definitions(${target} PRIVATE FT2_BUILD_LIBRARY FT_CONFIG_OPTION_SYSTEM_ZLIB
        FT_CONFIG_OPTION_USE_BROTLI)
    target_compile_options(${target} PRIVATE -O2 -w)
    target_link_libraries(${target} PRIVATE ${zlib_target} ${brotli_target})
endfunction()

function(add_debian_utf8proc target)
    debian_source(utf8proc dir)
    add_library(${target} STATIC ${dir}/utf8proc.c)
    target_include_directories(${target} SYSTEM PUBLIC ${dir})
    target_compile_definitions(${target} PUBLIC UTF8PROC_STATIC)
    target_compile_options(${target} PRIVATE -O2 -w)
endfunction()

# libwebp's decoder and demuxer, without threads.
function(add_debian_webp target)
    debian_source(libwebp dir)
    file(GLOB files ${dir}/src/dec/*.c ${dir}/src/dsp/*.c ${dir}/src/utils/*.c ${dir}/src/demux/*.c)
    list(FILTER files EXCLUDE REGEX "(_enc|enc_[a-z0-9]+|cost|_encode_utils|bit_writer_utils|quant_levels_utils)\\.c$")
    add_library(${target} STATIC ${files})
    target_include_directories(${target} SYSTEM PUBLIC ${dir}/src)
    target_include_directories(${target} PRIVATE ${dir})
    target_compile_options(${target} PRIVATE -O2 -w)
endfunction()

function(add_debian_gif target)
    debian_source(giflib dir)
    set(files dgif_lib egif_lib gifalloc gif_err gif_hash openbsd-reallocarray quantize)
    list(TRANSFORM files PREPEND ${dir}/)
    list(TRANSFORM files APPEND .c)
    add_library(${target} STATIC ${files})
    target_include_directories(${target} SYSTEM PUBLIC ${dir})
    target_compile_options(${target} PRIVATE -O2 -w)
endfunction()

# libjpeg-turbo's decoder, in C alone (no SIMD), with the libjpeg 6b interface that
# Debian's libjpeg62-turbo gives the native tool: the page reads a JPEG's data to
# their end as make does (picture_files.cpp). Its configured headers are written here
# from the source's own templates, as its CMake would write them.
function(add_debian_jpeg target)
    debian_source(libjpeg-turbo dir)
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_include)
    set(JPEG_LIB_VERSION 62)
    set(VERSION 2.1.5)
    set(LIBJPEG_TURBO_VERSION_NUMBER 2001005)
    set(D_ARITH_CODING_SUPPORTED 1)
    set(MEM_SRCDST_SUPPORTED 1)
    set(BITS_IN_JSAMPLE 8)
    set(BUILD debian)
    set(INLINE "__inline__ __attribute__((always_inline))")
    set(THREAD_LOCAL "")
    set(CMAKE_PROJECT_NAME libjpeg-turbo)
    set(SIZE_T __SIZEOF_SIZE_T__)
    set(HAVE_BUILTIN_CTZL 1)
    set(COPYRIGHT_YEAR 2023)
    foreach(header jconfig.h jconfigint.h jversion.h)
        configure_file(${dir}/${header}.in ${generated}/${header})
    endforeach()
    set(files jcomapi jdapimin jdapistd jdatasrc jdcoefct jdcolor jddctmgr jdhuff jdicc jdinput jdmainct jdmarker
        jdmaster jdmerge jdphuff jdpostct jdsample jdtrans jerror jidctflt jidctfst jidctint jidctred jquant1 jquant2
        jutils jmemmgr jmemnobs jaricom jdarith jsimd_none)
    list(TRANSFORM files PREPEND ${dir}/)
    list(TRANSFORM files APPEND .c)
    add_library(${target} STATIC ${files})
    target_include_directories(${target} SYSTEM PUBLIC ${dir} ${generated})
    target_compile_options(${target} PRIVATE -O2 -w)
endfunction()

# C++ of Debian's compiler's own standard (GCC 12's C++17), whose `register` is let
# pass as GCC lets it.
function(debian_cxx17 target)
    set_target_properties(${target} PROPERTIES CXX_STANDARD 17 CXX_EXTENSIONS ON)
    target_compile_options(${target} PRIVATE -O2 -w -Wno-register)
endfunction()

# libbinio, the binary streams AdPlug reads files through, with the header its
# configure writes, set as Debian's build sets it (strings, iostreams, the ISO C++
# library, the maths for IEEE floats, the widest integer and float types).
function(add_debian_binio target)
    debian_source(libbinio dir)
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_include)
    set(ENABLE_STRING 1)
    set(ENABLE_IOSTREAM 1)
    set(ISO_STDLIB 1)
    set(WITH_MATH 1)
    set(TYPE_INT "long long")
    set(TYPE_FLOAT "long double")
    configure_file(${dir}/src/binio.h.in ${generated}/binio.h @ONLY)
    set(files binio binfile binwrap binstr)
    list(TRANSFORM files PREPEND ${dir}/src/)
    list(TRANSFORM files APPEND .cpp)
    add_library(${target} STATIC ${files})
    target_include_directories(${target} SYSTEM PUBLIC ${generated} ${dir}/src)
    debian_cxx17(${target})
endfunction()

# AdPlug's players and its file reading, without its OPL emulators: the builder gives
# the players a chip of its own that keeps their writes (host/music/adplug_reader.cpp).
# Its headers are found as <adplug/...>, as Debian installs them.
function(add_debian_adplug target binio_target)
    debian_source(adplug dir)
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_include)
    file(MAKE_DIRECTORY ${generated})
    if(NOT EXISTS ${generated}/adplug)
        file(CREATE_LINK ${dir}/src ${generated}/adplug SYMBOLIC)
    endif()
    file(GLOB files ${dir}/src/*.cpp)
    list(FILTER files EXCLUDE REGEX "/(emuopl|temuopl|nemuopl|woodyopl|analopl|diskopl|realopl|surroundopl)\\.cpp$")
    add_library(${target} STATIC ${files} ${dir}/src/debug.c)
    target_include_directories(${target} SYSTEM PUBLIC ${generated})
    target_include_directories(${target} PRIVATE ${dir}/src)
    # AdPlug's own build maps Windows' stricmp to strcasecmp.
    target_compile_definitions(${target} PRIVATE stricmp=strcasecmp)
    debian_cxx17(${target})
    # For size, since the page carries it: the players read a tune once a make, a
    # fraction of a second even for a long one.
    target_compile_options(${target} PRIVATE ${DETERMINISTIC_FLOAT} -Os)
    target_link_libraries(${target} PUBLIC ${binio_target})
endfunction()
