#include "show/control/control.h"

// CR LF, the words, BEL, NUL, CR LF and the "$" for DOS: the text on a line of its
// own, and a beep.
const char NOT_FOUND_MESSAGE[22] = {'\r', '\n', 'V', 'E', 'S', 'A', ' ',  'n',  'o',  't',  ' ',
                                    'f',  'o',  'u', 'n', 'd', '!', '\a', '\0', '\r', '\n', '$'};

// The same form: a VBE BIOS without the one mode the show draws in. GCC would start
// an array of 32 bytes on a 32-byte boundary, padding the segment for nothing.
const char NO_MODE_MESSAGE[32] __attribute__((aligned(1))) = {
    '\r', '\n', 'V', 'E', 'S', 'A', ' ', 'm', 'o', 'd', 'e', ' ',  '1',  '0',  '1',  'h',
    ' ',  'n',  'o', 't', ' ', 'f', 'o', 'u', 'n', 'd', '!', '\a', '\0', '\r', '\n', '$'};
