// The qsort that libimagequant calls, in both of its builds (debian_sources.cmake
// renames the calls to this one), so that the native tool and the studio's
// WebAssembly sort alike.
//
// The C libraries' own qsort differ where elements compare equal: glibc's is a merge
// sort, which keeps such elements in the order they came, while the musl of
// Emscripten sorts by smoothsort, which does not. libimagequant's comparators meet
// many equal keys on a picture of flat colours (distances between palette entries,
// popularities), and one of them never answers "equal" at all (it says 1 both ways),
// so the two builds chose different palettes from the same picture. This is glibc's
// merge sort, comparison for comparison: the halves split at n / 2, the left element
// taken while it compares at most equal to the right one, so that the native tool's
// palettes stay the ones it has always chosen.
#include <stdlib.h>
#include <string.h>

typedef int (*Comparison)(const void*, const void*);

// Sorts the n elements at `base` using `spare`, room for n of them.
static void merge_sort(char* base, char* spare, size_t n, size_t size, Comparison compare) {
    if (n <= 1) return;
    const size_t left_count = n / 2;
    char* left = base;
    char* right = base + left_count * size;
    merge_sort(left, spare, left_count, size, compare);
    merge_sort(right, spare, n - left_count, size, compare);
    size_t lefts = left_count, rights = n - left_count;
    char* out = spare;
    while (lefts > 0 && rights > 0) {
        if (compare(left, right) <= 0) {
            memcpy(out, left, size);
            left += size, --lefts;
        } else {
            memcpy(out, right, size);
            right += size, --rights;
        }
        out += size;
    }
    // What is left of the right half is in place already.
    if (lefts > 0) memcpy(out, left, lefts * size);
    memcpy(base, spare, (n - rights) * size);
}

void brimshow_merge_qsort(void* base, size_t n, size_t size, Comparison compare) {
    if (n <= 1 || size == 0) return;
    char small[4096];
    char* spare = n <= sizeof small / size ? small : malloc(n * size);
    if (spare != NULL) {
        merge_sort(base, spare, n, size, compare);
        if (spare != small) free(spare);
        return;
    }
    // Without the room (libimagequant sorts a few hundred elements at most): an
    // insertion sort in place, which keeps equal elements in order too.
    char* bytes = base;
    for (size_t i = 1; i < n; ++i) {
        for (size_t j = i; j > 0 && compare(bytes + (j - 1) * size, bytes + j * size) > 0; --j) {
            for (size_t k = 0; k < size; ++k) {
                const char swapped = bytes[(j - 1) * size + k];
                bytes[(j - 1) * size + k] = bytes[j * size + k];
                bytes[j * size + k] = swapped;
            }
        }
    }
}
