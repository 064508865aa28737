// The core image's table (CoreTable in show/contract.h), in its header as the speed
// setting is in the plain one, and its hooks, where the pieces that the builder lays
// down behind the image join the show.
#pragma once

#include <stdint.h>

#include "show/contract.h"

// In the header (platform/dos/core_start.S); the builder fills it.
extern "C" CoreTable core_table;

// Calls what the builder pointed the hook at: a piece, glue that calls several, or
// the image's own default.
inline void call_hook(CoreHook hook) { reinterpret_cast<void (*)()>(static_cast<uintptr_t>(core_table.hooks[hook]))(); }

// HOOK_TEXT_CODE: true when the piece that took the code ends the show (Esc during a
// pause).
inline bool call_text_code_hook(const uint8_t* code) {
    return reinterpret_cast<bool (*)(const uint8_t*)>(static_cast<uintptr_t>(core_table.hooks[HOOK_TEXT_CODE]))(code);
}

// The defaults of HOOK_PALETTE and HOOK_CLOSING: what the plain image does there.
extern "C" void load_picture_palette();
extern "C" void print_closing();
