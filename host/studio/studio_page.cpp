#include "host/studio/studio_page.h"

#include <string_view>

#include "host/common/contract_facts.h"
#include "host/web/dos_session.h"
#include "host/web/web_page.h"

#ifdef BRIMSHOW_STUDIO_BUILT
extern "C" {
extern const char StudioTemplate[], StudioTemplateEnd[];
extern const char StudioBuilderJs[], StudioBuilderJsEnd[];
extern const char WebPageTemplate[], WebPageTemplateEnd[];
extern const char EmulatorsJs[], EmulatorsJsEnd[];
extern const char DosboxJs[], DosboxJsEnd[];
extern const char DosboxWasm[], DosboxWasmEnd[];
}
#endif

namespace brimshow {

#ifdef BRIMSHOW_STUDIO_BUILT

bool studio_built() { return true; }

std::string make_studio_page() {
    auto b64 = [](const char* begin, const char* end) {
        return base64(reinterpret_cast<const uint8_t*>(begin), static_cast<size_t>(end - begin));
    };
    // The builder goes in as script text (it is ASCII, its WebAssembly inside it as
    // base64); every other part as base64 of its bytes as they came, which the page
    // hands to the builder to write the page of a show exactly as `brimshow web` does.
    const std::string_view page(StudioTemplate, static_cast<size_t>(StudioTemplateEnd - StudioTemplate));
    std::string out;
    out.reserve(page.size() +
                static_cast<size_t>(DosboxWasmEnd - DosboxWasm + StudioBuilderJsEnd - StudioBuilderJs) * 3 / 2);
    size_t at = 0;
    for (;;) {
        const size_t open = page.find("@@", at);
        const size_t close = open == std::string_view::npos ? open : page.find("@@", open + 2);
        if (close == std::string_view::npos) break;
        out += page.substr(at, open - at);
        const std::string_view name = page.substr(open + 2, close - open - 2);
        if (name == "BUILDER_JS") {
            out += inline_script(
                std::string_view(StudioBuilderJs, static_cast<size_t>(StudioBuilderJsEnd - StudioBuilderJs)));
        } else if (name == "WEB_TEMPLATE") {
            out += b64(WebPageTemplate, WebPageTemplateEnd);
        } else if (name == "EMULATORS_JS") {
            out += b64(EmulatorsJs, EmulatorsJsEnd);
        } else if (name == "DOSBOX_JS") {
            out += b64(DosboxJs, DosboxJsEnd);
        } else if (name == "DOSBOX_WASM") {
            out += b64(DosboxWasm, DosboxWasmEnd);
        } else if (name == "CONTRACT") {
            out += contract_facts_json();
        } else if (name == "LAUNCH_COM") {
            const std::vector<uint8_t> launch = launch_program();
            out += base64(launch.data(), launch.size());
        } else {
            out += page.substr(open, close + 2 - open);  // not one of ours: left as it is
        }
        at = close + 2;
    }
    out += page.substr(at);
    return out;
}

#else

bool studio_built() { return false; }

std::string make_studio_page() { return {}; }

#endif

}  // namespace brimshow
