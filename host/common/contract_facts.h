// The figures the show and its tools agree on (show/contract.h), and the limits of a
// .COM, for the code of other languages, so that none of it restates them: the build
// writes them as contract.json for the Python and JavaScript tests (and as an
// assembler include for LAUNCH.COM), and the studio's page carries them.
#pragma once

#include <string>

namespace brimshow {

// One JSON object, each figure under its name in show/contract.h, OFFERED_SPEEDS as a
// list.
std::string contract_facts_json();

// The same figures as assembler symbols ("NAME = value" lines), the list left out.
std::string contract_facts_assembler();

}  // namespace brimshow
