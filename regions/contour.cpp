// Square-tracing walk around a candidate area.
//
// On a candidate the walker turns clockwise (as seen with row 0 at the top), else
// anticlockwise; near the border each turn falls back to straight on and then to the other
// turn. The walker's state is its position and the direction of its last move, and the next
// state depends on nothing else, since the mask is only read. There are 4 x width x height
// states, so a walk that has not come back to the seed within that many steps repeats a state
// and would cycle for ever: it stops there. On images at least two pixels wide and high the
// walk always comes back to the seed long before.
#include "regions/contour.h"

#include <cstddef>

#include "core/candidate_mask.h"

namespace {

enum class Move { Up, Down, Left, Right };

struct Step {
    int32_t row;
    int32_t column;
};

constexpr Step StepOf(Move move) {
    switch (move) {
        case Move::Up:
            return {-1, 0};
        case Move::Down:
            return {1, 0};
        case Move::Left:
            return {0, -1};
        case Move::Right:
            break;
    }
    return {0, 1};
}

/// The moves to try, in order, after a given last move.
struct Choices {
    Move moves[3];
    int32_t count;
};

constexpr Choices CandidateChoices(Move last) {
    switch (last) {
        case Move::Right:
            return {{Move::Down, Move::Right, Move::Up}, 3};
        case Move::Down:
            return {{Move::Left, Move::Down, Move::Right}, 3};
        case Move::Left:
            return {{Move::Up, Move::Left, Move::Left}, 2};
        case Move::Up:
            break;
    }
    return {{Move::Right, Move::Up, Move::Left}, 3};
}

constexpr Choices NonCandidateChoices(Move last) {
    switch (last) {
        case Move::Right:
            return {{Move::Up, Move::Right, Move::Down}, 3};
        case Move::Down:
            return {{Move::Right, Move::Down, Move::Left}, 3};
        case Move::Left:
            return {{Move::Down, Move::Left, Move::Up}, 3};
        case Move::Up:
            break;
    }
    return {{Move::Left, Move::Up, Move::Right}, 3};
}

}  // namespace

void TraceContour(const std::vector<uint8_t>& mask, int32_t width, int32_t height, PackedPixel seed,
                  std::vector<PackedPixel>& contour) {
    contour.clear();
    if (width <= 0 || height <= 0) {
        return;
    }
    const int32_t seedRow = PackedRow(seed);
    const int32_t seedColumn = PackedColumn(seed);
    int32_t row = seedRow;
    int32_t column = seedColumn;
    Move last = Move::Right;  // as if entered from the left

    const std::size_t stateCount =
        4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t stepCount = 0; stepCount < stateCount; ++stepCount) {
        const bool candidate = mask[static_cast<std::size_t>(row) * width + column] == kCandidate;
        if (candidate) {
            contour.push_back(PackPixel(row, column));
        }
        const Choices choices = candidate ? CandidateChoices(last) : NonCandidateChoices(last);

        // The first move that stays inside. The tables' last move is meant to be taken
        // without the test; it always stays inside on images at least two pixels wide and
        // high, and where it would not (one-pixel images) the walk ends instead of reading
        // outside the mask.
        bool moved = false;
        for (int32_t k = 0; k < choices.count && !moved; ++k) {
            const Step step = StepOf(choices.moves[k]);
            const int32_t nextRow = row + step.row;
            const int32_t nextColumn = column + step.column;
            if (nextRow >= 0 && nextRow < height && nextColumn >= 0 && nextColumn < width) {
                row = nextRow;
                column = nextColumn;
                last = choices.moves[k];
                moved = true;
            }
        }
        if (!moved || (row == seedRow && column == seedColumn)) {
            return;
        }
    }
}
