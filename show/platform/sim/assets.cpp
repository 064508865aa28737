#include "show/assets.h"
#include "show/platform/sim/embedded_assets.h"

extern "C" const ShowAssets show_assets = {ShowPicture, ShowPicturePalette, ScrollFont, ScrollText, ClosingText};
