#include "host/pc/psp.h"

#include <cctype>
#include <string>
#include <vector>

#include "show/contract.h"

namespace pc {

std::array<uint8_t, 256> build_psp(const std::string& tail, uint8_t filler) {
    std::array<uint8_t, 256> psp;
    psp.fill(filler);
    psp[0x00] = 0xCD;  // INT 20h
    psp[0x01] = 0x20;
    psp[0x02] = 0x00;  // top of memory, A000h
    psp[0x03] = 0xA0;
    psp[0x50] = 0xCD;  // the DOS function-call stub: INT 21h, RETF
    psp[0x51] = 0x21;
    psp[0x52] = 0xCB;

    // The two default FCBs: drive byte 0, an 8.3 name in upper case padded with
    // blanks, from the first two words of the tail.
    std::vector<std::string> words;
    std::string word;
    for (char c : tail) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word), word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    for (int f = 0; f < 2; ++f) {
        int at = f == 0 ? 0x5C : 0x6C;
        psp[at] = 0;
        for (int i = 1; i <= 11; ++i) psp[at + i] = ' ';
        for (int i = 12; i < 16; ++i) psp[at + i] = 0;
        if (f < static_cast<int>(words.size())) {
            const std::string& w = words[f];
            size_t dot = w.find('.');
            std::string name = w.substr(0, dot);
            std::string ext = dot == std::string::npos ? "" : w.substr(dot + 1);
            for (size_t i = 0; i < name.size() && i < 8; ++i)
                psp[at + 1 + i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(name[i])));
            for (size_t i = 0; i < ext.size() && i < 3; ++i)
                psp[at + 9 + i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(ext[i])));
        }
    }
    size_t length = std::min<size_t>(tail.size(), DOS_TAIL_MAX_BYTES);
    psp[PSP_TAIL_LENGTH_OFFSET] = static_cast<uint8_t>(length);
    for (size_t i = 0; i < length; ++i) psp[PSP_TAIL_OFFSET + i] = static_cast<uint8_t>(tail[i]);
    psp[PSP_TAIL_OFFSET + length] = 0x0D;  // CR
    return psp;
}

}  // namespace pc
