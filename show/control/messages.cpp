#include "show/control/control.h"

// CR LF, the words, BEL, NUL, CR LF and the "$" for DOS: the text on a line of its
// own, and a beep.
const char NOT_FOUND_MESSAGE[22] = {'\r', '\n', 'V', 'E', 'S', 'A', ' ',  'n',  'o',  't',  ' ',
                                    'f',  'o',  'u', 'n', 'd', '!', '\a', '\0', '\r', '\n', '$'};
