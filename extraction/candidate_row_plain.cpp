// The scalar form of the candidate bytes of a row.
#include "core/candidate_mask.h"
#include "extraction/candidate_row.h"
#include "util/luminance.h"

// Judges a row pixel by pixel; the SIMD form hands it the columns left over after its last full
// vector.
void MarkCandidateRowPlain(const float* pixels, int32_t channels, int32_t width,
                           const uint8_t* mapBright, float threshold, uint8_t* maskRow) {
    for (int32_t x = 0; x < width; ++x, pixels += channels) {
        // The null test guards the read, and a set map byte skips the luminance.
        const bool bright = (mapBright != nullptr && mapBright[x] != 0) ||
                            Luminance(pixels[0], pixels[1], pixels[2]) > threshold;
        maskRow[x] = bright ? kCandidate : kNotCandidate;
    }
}
