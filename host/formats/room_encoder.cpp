#include "host/formats/room_encoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>

#include "host/formats/parallel.h"
#include "host/formats/pcx_encoder.h"
#include "show/contract.h"

namespace brimshow {

namespace {

constexpr int WIDTH = SCREEN_WIDTH;
constexpr int HEIGHT = SCREEN_HEIGHT;
constexpr int CHANNELS = 4;
constexpr int MAX_RUN = PCX_MAX_RUN;
constexpr int RUN_LENGTHS = MAX_RUN - 1;  // the stored lengths, 2 to 63
constexpr int LITERALS = PCX_RUN_FLAG;    // indices below this stand alone as one byte
constexpr std::array<int64_t, 3> WEIGHT = {3, 4, 2};
constexpr size_t PCX_OVERHEAD = PCX_HEADER_SIZE + 1 + PCX_PALETTE_SIZE;
constexpr size_t SMALLEST_ROW_BYTES = 2 * ((WIDTH + MAX_RUN - 1) / MAX_RUN);  // 22
constexpr int LEVELS = 64;                                                    // a DAC component's values
constexpr int CELLS = LEVELS * LEVELS * LEVELS;
constexpr int BLOCK = 4;                              // cells a side of a block of the nearest-entry search
constexpr int PASSES = 2;                             // palettes tried: the median cut, then one refinement
constexpr int EXACT_RUNS = 32;                        // runs up to this long are priced with their entry
constexpr int32_t ROUGH_RUN_ERROR = 9 * 12 * 12;      // a pixel's weighted error: 12 a component
constexpr int64_t LARGEST_LAMBDA = int64_t{1} << 42;  // beyond any row's error: runs of 63 only

bool in_band(int y, int band_row) { return y >= band_row && y < band_row + BAND_ROWS; }

// A 6-bit DAC level as the screen shows it, and the level nearest to an 8-bit value.
int level_value(int level) { return level << 2 | level >> 4; }
int nearest_level(int value) { return (value * (LEVELS - 1) + 127) / 255; }

struct Colour {
    std::array<int, 3> c{};
};

int64_t distance(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    int64_t d = 0;
    for (int k = 0; k < 3; ++k) d += WEIGHT[k] * (a[k] - b[k]) * (a[k] - b[k]);
    return d;
}

// The palette being tried: every index's colour as shown, and which indices the
// encoder may choose.
struct Palette {
    std::array<Colour, PALETTE_ENTRIES> colour{};
    std::vector<int> usable;  // in index order
    std::array<bool, PALETTE_ENTRIES> fixed{};
    bool text_usable = true;  // whether the picture may use the text's entry
};

// For every cell of 6-bit levels, the usable entry nearest to it: the means of runs
// and single pixels are looked up here. A cell is searched the first time it is asked
// for, among the entries that can be nearest somewhere in its block of cells; the
// answer does not depend on who asks first.
class NearestEntry {
public:
    NearestEntry() : cells_(CELLS) {}

    void build(const Palette& palette, bool literals_only) {
        palette_ = &palette;
        for (auto& cell : cells_) cell.store(UNKNOWN, std::memory_order_relaxed);
        std::vector<int> entries;
        for (int e : palette.usable) {
            if (!literals_only || e < LITERALS) entries.push_back(e);
        }
        for (int block = 0; block < BLOCKS * BLOCKS * BLOCKS; ++block) {
            const int b[3] = {block / (BLOCKS * BLOCKS), block / BLOCKS % BLOCKS, block % BLOCKS};
            std::array<int, 3> lo{}, hi{};
            for (int k = 0; k < 3; ++k)
                lo[k] = level_value(b[k] * BLOCK), hi[k] = level_value(b[k] * BLOCK + BLOCK - 1);
            int64_t bound = INT64_MAX;
            std::vector<int64_t> nearest(entries.size());
            for (size_t i = 0; i < entries.size(); ++i) {
                const std::array<int, 3>& c = palette.colour[entries[i]].c;
                int64_t near = 0, far = 0;
                for (int k = 0; k < 3; ++k) {
                    const int64_t inside = c[k] < lo[k] ? lo[k] - c[k] : c[k] > hi[k] ? c[k] - hi[k] : 0;
                    const int64_t out = std::max(std::abs(c[k] - lo[k]), std::abs(c[k] - hi[k]));
                    near += WEIGHT[k] * inside * inside;
                    far += WEIGHT[k] * out * out;
                }
                nearest[i] = near;
                bound = std::min(bound, far);
            }
            std::vector<uint8_t>& candidates = candidates_[block];
            candidates.clear();
            for (size_t i = 0; i < entries.size(); ++i) {
                if (nearest[i] <= bound) candidates.push_back(static_cast<uint8_t>(entries[i]));
            }
        }
    }

    int operator()(int r, int g, int b) const {
        const int cell = (r * LEVELS + g) * LEVELS + b;
        const uint16_t known = cells_[cell].load(std::memory_order_relaxed);
        if (known != UNKNOWN) return known;
        const std::vector<uint8_t>& candidates = candidates_[(r / BLOCK * BLOCKS + g / BLOCK) * BLOCKS + b / BLOCK];
        const std::array<int, 3> point = {level_value(r), level_value(g), level_value(b)};
        int best = candidates.empty() ? 0 : candidates[0];
        int64_t best_distance = INT64_MAX;
        for (int e : candidates) {
            const int64_t d = distance(point, palette_->colour[e].c);
            if (d < best_distance) best = e, best_distance = d;
        }
        cells_[cell].store(static_cast<uint16_t>(best), std::memory_order_relaxed);
        return best;
    }

private:
    static constexpr uint16_t UNKNOWN = 0xFFFF;
    static constexpr int BLOCKS = LEVELS / BLOCK;
    const Palette* palette_ = nullptr;
    mutable std::vector<std::atomic<uint16_t>> cells_;
    std::array<std::vector<uint8_t>, BLOCKS * BLOCKS * BLOCKS> candidates_;
};

// 2^18 x 63 / (255 n): the 6-bit level of a sum of n components without a division,
// in 32 bits.
struct LevelScale {
    std::array<uint32_t, MAX_RUN + 1> factor{};
    LevelScale() {
        for (int n = 1; n <= MAX_RUN; ++n) factor[n] = ((uint32_t{63} << 19) / (255u * n) + 1) / 2;
    }
    int level(int32_t sum, int n) const {
        return std::min(LEVELS - 1, static_cast<int>((static_cast<uint32_t>(sum) * factor[n] + (1u << 17)) >> 18));
    }
};
const LevelScale LEVEL_SCALE;

// One row's sums, and what every run ending at each pixel would cost in error.
struct RowCosts {
    std::array<std::array<int32_t, WIDTH + 1>, 3> sum{}, squares{};
    std::vector<int32_t> run;  // [end * RUN_LENGTHS + n - 2]: the error of n pixels ending at `end`
    std::array<int32_t, WIDTH> single_literal{}, single_any{};
    std::array<uint8_t, WIDTH> literal_entry{}, any_entry{};
};

struct Tables {
    const Palette* palette = nullptr;
    NearestEntry any, literal;
};

// The entry for a run of n pixels from `start` and its error, from the sums alone. In
// 32 bits: a run of 63 pixels errs by at most 9 x 63 x 255^2, below 2^26.
int run_entry(const RowCosts& row, const Tables& tables, int start, int n, int32_t& error) {
    int32_t s[3], q[3];
    for (int k = 0; k < 3; ++k) {
        s[k] = row.sum[k][start + n] - row.sum[k][start];
        q[k] = row.squares[k][start + n] - row.squares[k][start];
    }
    const int entry = tables.any(LEVEL_SCALE.level(s[0], n), LEVEL_SCALE.level(s[1], n), LEVEL_SCALE.level(s[2], n));
    const std::array<int, 3>& c = tables.palette->colour[entry].c;
    error = 0;
    for (int k = 0; k < 3; ++k) error += static_cast<int32_t>(WEIGHT[k]) * (q[k] - 2 * c[k] * s[k] + n * c[k] * c[k]);
    return entry;
}

// The processor's wider vectors where it has them: the same integers either way.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define WIDE_VECTORS
#endif

// The error of every run of 2 to `longest` pixels ending at `end` if its colour were
// the nearest 6-bit levels to its mean: below the true one by the distance from there
// to the nearest entry, and a search cheaper.
WIDE_VECTORS void rough_errors(const RowCosts& row, int end, int longest, int32_t* __restrict costs) {
    const uint32_t* __restrict factor = LEVEL_SCALE.factor.data();
    const int32_t *r = row.sum[0].data(), *g = row.sum[1].data(), *b = row.sum[2].data();
    const int32_t *rr = row.squares[0].data(), *gg = row.squares[1].data(), *bb = row.squares[2].data();
    const int32_t r1 = r[end + 1], g1 = g[end + 1], b1 = b[end + 1];
    const int32_t rr1 = rr[end + 1], gg1 = gg[end + 1], bb1 = bb[end + 1];
    auto part = [](int32_t s, int32_t q, uint32_t f, int32_t n) {
        const uint32_t scaled = (static_cast<uint32_t>(s) * f + (1u << 17)) >> 18;
        const int32_t level = static_cast<int32_t>(scaled < LEVELS - 1 ? scaled : LEVELS - 1);
        const int32_t v = level << 2 | level >> 4;
        return q - 2 * v * s + n * v * v;
    };
    for (int n = 2; n <= longest; ++n) {
        const int start = end + 1 - n;
        costs[n - 2] = static_cast<int32_t>(WEIGHT[0]) * part(r1 - r[start], rr1 - rr[start], factor[n], n) +
                       static_cast<int32_t>(WEIGHT[1]) * part(g1 - g[start], gg1 - gg[start], factor[n], n) +
                       static_cast<int32_t>(WEIGHT[2]) * part(b1 - b[start], bb1 - bb[start], factor[n], n);
    }
}

void prepare_row(const RgbaImage& screen, int y, const Tables& tables, RowCosts& row) {
    const uint8_t* pixels = &screen.pixels[static_cast<size_t>(y) * WIDTH * CHANNELS];
    for (int k = 0; k < 3; ++k) row.sum[k][0] = row.squares[k][0] = 0;
    for (int x = 0; x < WIDTH; ++x) {
        std::array<int, 3> p{}, levels{};
        for (int k = 0; k < 3; ++k) {
            p[k] = pixels[x * CHANNELS + k];
            levels[k] = nearest_level(p[k]);
            row.sum[k][x + 1] = row.sum[k][x] + p[k];
            row.squares[k][x + 1] = row.squares[k][x] + p[k] * p[k];
        }
        row.any_entry[x] = static_cast<uint8_t>(tables.any(levels[0], levels[1], levels[2]));
        row.literal_entry[x] = static_cast<uint8_t>(tables.literal(levels[0], levels[1], levels[2]));
        row.single_any[x] = static_cast<int32_t>(distance(p, tables.palette->colour[row.any_entry[x]].c));
        row.single_literal[x] = static_cast<int32_t>(distance(p, tables.palette->colour[row.literal_entry[x]].c));
    }
    row.run.assign(static_cast<size_t>(WIDTH) * RUN_LENGTHS, 0);
    for (int end = 1; end < WIDTH; ++end) {
        int32_t* costs = &row.run[static_cast<size_t>(end) * RUN_LENGTHS];
        const int longest = std::min(MAX_RUN, end + 1);
        rough_errors(row, end, longest, costs);
        // A run far from uniform keeps its rough price, as if the palette held its
        // mean: only a very small room takes such a run at all, and the search for
        // its entry is what costs. So does a long one, in a smooth stretch where the
        // palette is close to every mean.
        for (int n = 2; n <= longest; ++n) {
            if (n <= EXACT_RUNS && costs[n - 2] <= n * ROUGH_RUN_ERROR)
                run_entry(row, tables, end + 1 - n, n, costs[n - 2]);
        }
    }
}

struct RowResult {
    size_t bytes = 0;
    int64_t error = 0;
};

// The runs of one row that minimise error + lambda x bytes, written into `indices`.
RowResult encode_row(const RowCosts& row, const Tables& tables, int64_t lambda, uint8_t* indices) {
    std::array<int64_t, WIDTH + 1> best{};
    std::array<uint8_t, WIDTH + 1> length{};  // the last run's length
    std::array<bool, WIDTH + 1> literal{};    // a run of one: the literal's entry
    best[0] = 0;
    for (int end = 0; end < WIDTH; ++end) {
        const int64_t as_literal = best[end] + row.single_literal[end] + lambda;
        const int64_t as_run = best[end] + row.single_any[end] + 2 * lambda;
        int64_t cost = std::min(as_literal, as_run);
        int chosen = 1;
        const int32_t* costs = &row.run[static_cast<size_t>(end) * RUN_LENGTHS];
        const int longest = std::min(MAX_RUN, end + 1);
        for (int n = 2; n <= longest; ++n) {
            const int64_t c = best[end + 1 - n] + costs[n - 2] + 2 * lambda;
            if (c < cost) cost = c, chosen = n;
        }
        best[end + 1] = cost;
        length[end + 1] = static_cast<uint8_t>(chosen);
        literal[end + 1] = chosen == 1 && as_literal <= as_run;
    }
    RowResult result;
    for (int end = WIDTH; end > 0;) {
        const int n = length[end];
        const int start = end - n;
        int entry = 0;
        if (n == 1) {
            entry = literal[end] ? row.literal_entry[start] : row.any_entry[start];
            result.error += literal[end] ? row.single_literal[start] : row.single_any[start];
        } else {
            int32_t error = 0;
            entry = run_entry(row, tables, start, n, error);
            result.error += error;
        }
        std::fill(indices + start, indices + end, static_cast<uint8_t>(entry));
        end = start;
    }
    result.bytes = row_stream_bytes(indices, WIDTH);
    return result;
}

struct Encoding {
    std::vector<uint8_t> indices;
    size_t stream_bytes = 0;
    int64_t error = 0;
    int64_t lambda = 0;
};

// Every row at one lambda, the rows' figures added in row order.
void encode_rows(const std::vector<RowCosts>& rows, const std::vector<int>& row_of, const Tables& tables,
                 int64_t lambda, Encoding& out) {
    out.indices.assign(SCREEN_PIXELS, BACKGROUND_COLOUR);
    std::vector<RowResult> results(rows.size());
    for_each_index(static_cast<int>(rows.size()), [&](int i) {
        results[i] = encode_row(rows[i], tables, lambda, &out.indices[static_cast<size_t>(row_of[i]) * WIDTH]);
    });
    out.stream_bytes = BAND_ROWS * SMALLEST_ROW_BYTES;
    out.error = 0;
    for (const RowResult& r : results) out.stream_bytes += r.bytes, out.error += r.error;
    out.lambda = lambda;
}

// About what the picture takes with nothing given up, every pixel its nearest entry:
// when that is far above the room, lambda 0 is not worth a try.
size_t nearest_bytes(const std::vector<RowCosts>& rows) {
    size_t bytes = BAND_ROWS * SMALLEST_ROW_BYTES;
    std::array<uint8_t, WIDTH> indices{};
    for (const RowCosts& row : rows) {
        for (int x = 0; x < WIDTH; ++x) {
            indices[x] = row.single_literal[x] <= row.single_any[x] ? row.literal_entry[x] : row.any_entry[x];
        }
        bytes += row_stream_bytes(indices.data(), WIDTH);
    }
    return bytes;
}

// Every row at the same value for every pixel: 22 bytes a row, the least there is.
void flat_rows(const RgbaImage& screen, const std::vector<int>& row_of, const Tables& tables, Encoding& out) {
    out.indices.assign(SCREEN_PIXELS, BACKGROUND_COLOUR);
    out.stream_bytes = HEIGHT * SMALLEST_ROW_BYTES;
    for (int y : row_of) {
        std::array<int64_t, 3> sum{};
        for (int x = 0; x < WIDTH; ++x) {
            for (int k = 0; k < 3; ++k) sum[k] += screen.pixels[(static_cast<size_t>(y) * WIDTH + x) * CHANNELS + k];
        }
        const int entry =
            tables.any(nearest_level(static_cast<int>(sum[0] / WIDTH)), nearest_level(static_cast<int>(sum[1] / WIDTH)),
                       nearest_level(static_cast<int>(sum[2] / WIDTH)));
        std::fill_n(&out.indices[static_cast<size_t>(y) * WIDTH], WIDTH, static_cast<uint8_t>(entry));
    }
    out.lambda = LARGEST_LAMBDA;
    out.error = INT64_MAX;
}

// The smallest lambda, to within a small step, whose encoding fits in `room` stream
// bytes, found from `guess` by widening steps of `widen` / 8 until the answer is
// bracketed (down by widen / 16), then by interpolating the byte counts; stops early once the stream fills
// the room to within a quarter of a percent.
Encoding fit_lambda(const RgbaImage& screen, const std::vector<RowCosts>& rows, const std::vector<int>& row_of,
                    const Tables& tables, size_t room, int64_t guess, int widen, bool try_lossless) {
    Encoding fitting, trial;
    if (try_lossless && nearest_bytes(rows) <= room + room / 8) {
        encode_rows(rows, row_of, tables, 0, fitting);
        if (fitting.stream_bytes <= room) return fitting;
    }
    auto close_enough = [&](const Encoding& e) { return e.stream_bytes >= room - room / 400; };
    auto fits = [&](const Encoding& e) { return e.stream_bytes <= room; };
    int64_t low = 0, high = 0;  // low does not fit; high does
    size_t low_bytes = 0, high_bytes = 0;
    int64_t at = std::clamp<int64_t>(guess, 1, LARGEST_LAMBDA);
    encode_rows(rows, row_of, tables, at, trial);
    if (fits(trial)) {
        for (;;) {
            high = at, high_bytes = trial.stream_bytes, fitting = std::move(trial);
            if (close_enough(fitting)) return fitting;
            at = std::max<int64_t>(0, at - std::max<int64_t>(1, at * widen / 16));
            encode_rows(rows, row_of, tables, at, trial);
            if (!fits(trial)) break;
            if (at == 0) return trial;
        }
        low = at, low_bytes = trial.stream_bytes;
    } else {
        for (;;) {
            low = at, low_bytes = trial.stream_bytes;
            if (at == LARGEST_LAMBDA) {
                // Longest runs and still too many bytes, as the merging of equal runs
                // can do: one colour a row.
                flat_rows(screen, row_of, tables, fitting);
                return fitting;
            }
            at = std::min(LARGEST_LAMBDA, at + std::max<int64_t>(1, at * widen / 8));
            encode_rows(rows, row_of, tables, at, trial);
            if (fits(trial)) break;
        }
        high = at, high_bytes = trial.stream_bytes, fitting = std::move(trial);
        if (close_enough(fitting)) return fitting;
    }
    while (high - low > 1 && (high - low) * 1000 > high) {
        // Where the byte count, taken as straight between the two ends, meets the room;
        // kept off the ends so that the bracket always shrinks well.
        const int64_t span = high - low;
        const int64_t over = static_cast<int64_t>(low_bytes - room),
                      drop = static_cast<int64_t>(low_bytes - high_bytes);
        // (span is below 2^43 and over below 2^20: the product fits in 64 bits.)
        int64_t middle = low + (drop > 0 ? span * over / drop : span / 2);
        middle = std::clamp(middle, low + std::max<int64_t>(1, span / 8), high - std::max<int64_t>(1, span / 8));
        encode_rows(rows, row_of, tables, middle, trial);
        if (fits(trial)) {
            high = middle, high_bytes = trial.stream_bytes, fitting = std::move(trial);
            if (close_enough(fitting)) break;
        } else {
            low = middle, low_bytes = trial.stream_bytes;
        }
    }
    return fitting;
}

// ---- The first palette: a median cut of the picture's colours ----------------------

struct Bin {
    int key = 0;  // the colour's 6-bit levels, red highest
    int64_t count = 0;
    std::array<int64_t, 3> sum{}, squares{};
};

struct Box {
    size_t begin = 0, end = 0;  // bins
    int64_t count = 0;
    std::array<int64_t, 3> sum{}, squares{};
    double spread = 0;  // weighted squared error about the mean
};

double spread_of(int64_t count, const std::array<int64_t, 3>& sum, const std::array<int64_t, 3>& squares) {
    if (count == 0) return 0;
    double spread = 0;
    for (int k = 0; k < 3; ++k) {
        spread += static_cast<double>(WEIGHT[k]) *
                  (static_cast<double>(squares[k]) -
                   static_cast<double>(sum[k]) * static_cast<double>(sum[k]) / static_cast<double>(count));
    }
    return spread;
}

Box make_box(const std::vector<Bin>& bins, size_t begin, size_t end) {
    Box box;
    box.begin = begin, box.end = end;
    for (size_t i = begin; i < end; ++i) {
        box.count += bins[i].count;
        for (int k = 0; k < 3; ++k) box.sum[k] += bins[i].sum[k], box.squares[k] += bins[i].squares[k];
    }
    box.spread = spread_of(box.count, box.sum, box.squares);
    return box;
}

int bin_level(const Bin& bin, int axis) { return bin.key >> (6 * (2 - axis)) & (LEVELS - 1); }

// Splits `box` where the two halves' errors add up least, along the component whose
// spread is widest. Returns false for a box of one bin.
bool split_box(std::vector<Bin>& bins, const Box& box, Box& first, Box& second) {
    if (box.end - box.begin < 2) return false;
    int axis = 0;
    int64_t widest = -1;
    for (int k = 0; k < 3; ++k) {
        const int64_t spread = WEIGHT[k] * (box.count * box.squares[k] - box.sum[k] * box.sum[k]);
        if (spread > widest) widest = spread, axis = k;
    }
    std::sort(bins.begin() + static_cast<std::ptrdiff_t>(box.begin),
              bins.begin() + static_cast<std::ptrdiff_t>(box.end), [axis](const Bin& a, const Bin& b) {
                  const int la = bin_level(a, axis), lb = bin_level(b, axis);
                  return la != lb ? la < lb : a.key < b.key;
              });
    int64_t count = 0;
    std::array<int64_t, 3> sum{}, squares{};
    double best = -1;
    size_t at = box.begin + 1;
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
        count += bins[i].count;
        for (int k = 0; k < 3; ++k) sum[k] += bins[i].sum[k], squares[k] += bins[i].squares[k];
        std::array<int64_t, 3> rest_sum{}, rest_squares{};
        for (int k = 0; k < 3; ++k) rest_sum[k] = box.sum[k] - sum[k], rest_squares[k] = box.squares[k] - squares[k];
        const double total = spread_of(count, sum, squares) + spread_of(box.count - count, rest_sum, rest_squares);
        if (best < 0 || total < best) best = total, at = i + 1;
    }
    first = make_box(bins, box.begin, at);
    second = make_box(bins, at, box.end);
    return true;
}

std::vector<Colour> median_cut(const RgbaImage& screen, int wanted, int band_row) {
    std::vector<Bin> table(CELLS);
    for (int y = 0; y < HEIGHT; ++y) {
        if (in_band(y, band_row)) continue;
        for (int x = 0; x < WIDTH; ++x) {
            const uint8_t* p = &screen.pixels[(static_cast<size_t>(y) * WIDTH + x) * CHANNELS];
            Bin& bin = table[(p[0] >> 2) << 12 | (p[1] >> 2) << 6 | p[2] >> 2];
            ++bin.count;
            for (int k = 0; k < 3; ++k) bin.sum[k] += p[k], bin.squares[k] += p[k] * p[k];
        }
    }
    std::vector<Bin> bins;
    for (int key = 0; key < CELLS; ++key) {
        if (table[key].count != 0) bins.push_back(table[key]), bins.back().key = key;
    }
    std::vector<Box> boxes;
    if (!bins.empty()) boxes.push_back(make_box(bins, 0, bins.size()));
    while (static_cast<int>(boxes.size()) < wanted) {
        // The box with the largest error is split; the first of equals.
        size_t widest = boxes.size();
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].end - boxes[i].begin >= 2 &&
                (widest == boxes.size() || boxes[i].spread > boxes[widest].spread)) {
                widest = i;
            }
        }
        if (widest == boxes.size()) break;
        Box first, second;
        split_box(bins, boxes[widest], first, second);
        boxes[widest] = first;
        boxes.push_back(second);
    }
    std::vector<Colour> colours;
    for (const Box& box : boxes) {
        Colour c;
        for (int k = 0; k < 3; ++k) {
            c.c[k] = level_value(nearest_level(static_cast<int>((box.sum[k] + box.count / 2) / box.count)));
        }
        colours.push_back(c);
    }
    return colours;
}

// ---- The palette refined from an encoding ------------------------------------------

// The indices the picture's own entries may take: below C0h first, then the rest,
// skipping the two fixed ones.
std::vector<int> free_indices(const Palette& palette) {
    std::vector<int> free;
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
        if (!palette.fixed[i]) free.push_back(i);
    }
    return free;
}

// Puts `colours` (the most used first) into the free indices; `count` of them at most.
void place_colours(Palette& palette, const std::vector<Colour>& colours, int count) {
    const std::vector<int> free = free_indices(palette);
    palette.usable.clear();
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
        if (palette.fixed[i] && (i != TEXT_COLOUR || palette.text_usable)) palette.usable.push_back(i);
    }
    for (size_t i = 0; i < colours.size() && static_cast<int>(i) < count && i < free.size(); ++i) {
        palette.colour[free[i]] = colours[i];
        palette.usable.push_back(free[i]);
    }
    std::sort(palette.usable.begin(), palette.usable.end());
}

// Each entry moved to the mean of the pixels its runs cover, and the entries put in
// order of how often they stand alone, so that those take the one-byte literals.
void refine(Palette& palette, const RgbaImage& screen, const Encoding& encoding, int count, int band_row) {
    std::array<int64_t, PALETTE_ENTRIES> pixels{}, alone{};
    std::array<std::array<int64_t, 3>, PALETTE_ENTRIES> sum{};
    for (int y = 0; y < HEIGHT; ++y) {
        if (in_band(y, band_row)) continue;
        const uint8_t* row = &encoding.indices[static_cast<size_t>(y) * WIDTH];
        for (int x = 0; x < WIDTH; ++x) {
            const uint8_t* p = &screen.pixels[(static_cast<size_t>(y) * WIDTH + x) * CHANNELS];
            ++pixels[row[x]];
            for (int k = 0; k < 3; ++k) sum[row[x]][k] += p[k];
            if ((x == 0 || row[x - 1] != row[x]) && (x == WIDTH - 1 || row[x + 1] != row[x])) ++alone[row[x]];
        }
    }
    std::vector<int> order;
    for (int e : palette.usable) {
        if (palette.fixed[e]) continue;
        if (pixels[e] != 0) {
            for (int k = 0; k < 3; ++k) {
                palette.colour[e].c[k] =
                    level_value(nearest_level(static_cast<int>((sum[e][k] + pixels[e] / 2) / pixels[e])));
            }
        }
        order.push_back(e);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return alone[a] != alone[b] ? alone[a] > alone[b] : pixels[a] > pixels[b]; });
    std::vector<Colour> colours;
    for (int e : order) colours.push_back(palette.colour[e]);
    place_colours(palette, colours, count);
}

}  // namespace

size_t row_stream_bytes(const uint8_t* row, int count) {
    size_t bytes = 0;
    for (int x = 0; x < count;) {
        int n = 1;
        while (x + n < count && n < MAX_RUN && row[x + n] == row[x]) ++n;
        bytes += n == 1 && row[x] < LITERALS ? 1 : 2;
        x += n;
    }
    return bytes;
}

size_t smallest_pcx_bytes() { return PCX_OVERHEAD + HEIGHT * SMALLEST_ROW_BYTES; }

Diagnostics encode_for_room(const RgbaImage& screen, size_t room, Rgb band, Rgb text, int max_colours,
                            RoomEncoding& out, int band_row) {
    if (room < smallest_pcx_bytes()) {
        return Diagnostic{.code = DiagnosticCode::picture_room_too_small,
                          .words = "the picture needs " + std::to_string(smallest_pcx_bytes()) +
                                   " bytes at the very least, and there are " + std::to_string(room) + " for it"};
    }
    Palette palette;
    palette.fixed[BACKGROUND_COLOUR] = palette.fixed[TEXT_COLOUR] = true;
    palette.colour[BACKGROUND_COLOUR].c = {shown_component(band.r), shown_component(band.g), shown_component(band.b)};
    palette.colour[TEXT_COLOUR].c = {shown_component(text.r), shown_component(text.g), shown_component(text.b)};
    // Below 256 the count is the picture's own, the band's colour among them, and the
    // text's entry is left to the text; the whole palette gives the picture both.
    const int cap = std::clamp(max_colours, 2, int{PALETTE_ENTRIES});
    palette.text_usable = cap == PALETTE_ENTRIES;
    const int own = cap == PALETTE_ENTRIES ? cap - 2 : cap - 1;
    place_colours(palette, median_cut(screen, own, band_row), own);

    std::vector<int> row_of;
    for (int y = 0; y < HEIGHT; ++y) {
        if (!in_band(y, band_row)) row_of.push_back(y);
    }
    std::vector<RowCosts> rows(row_of.size());
    const size_t stream_room = room - PCX_OVERHEAD;
    Encoding best;
    Palette best_palette;
    bool have = false;
    int64_t guess = 4096;
    auto tables_owner = std::make_unique<Tables>();
    Tables& tables = *tables_owner;
    tables.palette = &palette;
    for (int pass = 0; pass < PASSES; ++pass) {
        if (pass != 0) refine(palette, screen, best, own, band_row);
        tables.any.build(palette, false);
        tables.literal.build(palette, true);
        for_each_index(static_cast<int>(rows.size()), [&](int i) { prepare_row(screen, row_of[i], tables, rows[i]); });
        Encoding encoding = fit_lambda(screen, rows, row_of, tables, stream_room, guess, pass == 0 ? 8 : 1, pass == 0);
        guess = std::max<int64_t>(1, encoding.lambda);
        if (!have || encoding.error < best.error) {
            best = std::move(encoding), best_palette = palette, have = true;
        } else {
            break;  // the refinement no longer helps
        }
        if (best.lambda == 0 && pass != 0) break;
    }

    IndexedImage& image = out.image;
    image.width = WIDTH;
    image.height = HEIGHT;
    image.pixels = std::move(best.indices);
    image.palette.assign(PALETTE_BYTES, 0);
    for (int e = 0; e < PALETTE_ENTRIES; ++e) {
        for (int k = 0; k < 3; ++k) image.palette[e * 3 + k] = static_cast<uint8_t>(best_palette.colour[e].c[k]);
    }
    // The two fixed entries keep the colours given, all eight bits of them.
    image.palette[0] = band.r, image.palette[1] = band.g, image.palette[2] = band.b;
    image.palette[TEXT_COLOUR * 3] = text.r, image.palette[TEXT_COLOUR * 3 + 1] = text.g;
    image.palette[TEXT_COLOUR * 3 + 2] = text.b;
    out.pcx_bytes = PCX_OVERHEAD + best.stream_bytes;
    out.lambda = best.lambda;
    out.colours = colours_used(image);
    return {};
}

double shown_psnr(const RgbaImage& screen, const IndexedImage& image, int band_row) {
    int64_t squares = 0, samples = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        if (in_band(y, band_row)) continue;
        for (int x = 0; x < WIDTH; ++x) {
            const size_t i = static_cast<size_t>(y) * WIDTH + x;
            const uint8_t* p = &screen.pixels[i * CHANNELS];
            const uint8_t* c = &image.palette[image.pixels[i] * 3u];
            for (int k = 0; k < 3; ++k) {
                const int d = p[k] - shown_component(c[k]);
                squares += d * d;
            }
            samples += 3;
        }
    }
    if (squares == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / static_cast<double>(squares));
}

}  // namespace brimshow
