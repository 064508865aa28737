// Writes the contract's figures for the build: contract_facts JSON_FILE ASSEMBLER_FILE
// (see contract_facts.h).
#include <cstdio>
#include <string>
#include <vector>

#include "host/common/contract_facts.h"
#include "host/common/files.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: contract_facts JSON_FILE ASSEMBLER_FILE\n", stderr);
        return 2;
    }
    const std::string json = brimshow::contract_facts_json() + "\n";
    const std::string assembler =
        "/* Written by the build from show/contract.h; do not edit. */\n" + brimshow::contract_facts_assembler();
    std::string error;
    if (!brimshow::write_file_atomically(argv[1], std::vector<uint8_t>(json.begin(), json.end()), error) ||
        !brimshow::write_file_atomically(argv[2], std::vector<uint8_t>(assembler.begin(), assembler.end()), error)) {
        std::fprintf(stderr, "contract_facts: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
