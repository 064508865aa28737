// The one 64 KB segment's budget, in one place: what the fixed image leaves for the
// assets, and what a whole .COM leaves free. The link, make, bench and README all
// quote these figures. The layout comes from the link of the fixed image
// (show_image_layout.h, which the build writes): the BSS stands at a fixed place,
// aligned, below the stack, so what is free is what lies between the end of the
// .COM and the start of the BSS.
#pragma once

#include <cstddef>

#include "core_image_layout.h"
#include "show/contract.h"
#include "show_image_layout.h"

namespace brimshow {

// The bytes that the assets may take together: from the end of the fixed image to
// the BSS.
constexpr size_t ASSET_ROOM = SHOW_BSS_START - IMAGE_ORIGIN - SHOW_IMAGE_BYTES;

// The BSS itself, as the link laid it out.
constexpr size_t BSS_BYTES = SHOW_BSS_END - SHOW_BSS_START;

// What a .COM of `com_bytes` (image and assets) leaves of its segment: the bytes
// between its end and the BSS; negative when it runs into the BSS.
constexpr long segment_headroom(size_t com_bytes) {
    return static_cast<long>(SHOW_BSS_START) - IMAGE_ORIGIN - static_cast<long>(com_bytes);
}

// The same of the core image: its room is shared with the pieces a show carries.
constexpr size_t CORE_ASSET_ROOM = CORE_BSS_START - IMAGE_ORIGIN - CORE_IMAGE_BYTES;
constexpr size_t CORE_BSS_BYTES = CORE_BSS_END - CORE_BSS_START;
constexpr long core_segment_headroom(size_t com_bytes) {
    return static_cast<long>(CORE_BSS_START) - IMAGE_ORIGIN - static_cast<long>(com_bytes);
}

static_assert(SHOW_BSS_END + STACK_BYTES <= SEGMENT_BYTES, "the BSS runs into the stack");
static_assert(CORE_BSS_END + STACK_BYTES <= SEGMENT_BYTES, "the core's BSS runs into the stack");

}  // namespace brimshow
