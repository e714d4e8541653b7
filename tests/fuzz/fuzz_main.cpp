// The libFuzzer main of one target; ZOK_FUZZ_ENTRY names its entry (fuzz_entries.h).
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string fault = zok_fuzz::ZOK_FUZZ_ENTRY(data, size);
    if (!fault.empty()) {
        // A broken expectation is a finding like a crash: abort so that libFuzzer keeps the
        // input as an artifact.
        std::fprintf(stderr, "fuzz expectation failed: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
