/* Packs the benchmark's rectangle files with stb_rect_pack (Debian's
 * libstb-dev) and prints one line per file, as the npm peers' harness does:
 *   stb_rect_pack FILE OCCUPANCY MILLISECONDS PAGES
 * stb_rect_pack packs into a bin of a given size and says whether all fit, so
 * the harness looks for the smallest bin: widths from 0.9 to 1.5 times the side
 * of a square of the rectangles' area, for each the lowest height that holds
 * them, with both of its heuristics; a page is what its rectangles reach. With
 * pages, each page but the last is filled at the largest size; the last is
 * searched as above. Pages are rounded up to powers of two and made square
 * where the file asks. The time is that of the whole search, the median of RUNS;
 * on files of more than 2000 rectangles, of one run. Usage: stb_pack RUNS FILE... */
#include <stb/stb_rect_pack.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct set {
    int max_side, pages, count, pot, square;
    stbrp_rect *rects;
};

/* Whether pages are rounded up to powers of two, made square (the set's flags). */
static int round_pot, round_square;

static int read_set(const char *path, struct set *set) {
    FILE *file = fopen(path, "r");
    if (!file) return 0;
    int ok = fscanf(file, "%d %d %d %d %d", &set->max_side, &set->pages, &set->count, &set->pot, &set->square) == 5 &&
             set->count > 0;
    set->rects = ok ? calloc((size_t)set->count, sizeof *set->rects) : NULL;
    for (int index = 0; ok && index < set->count; ++index) {
        int group;
        ok = fscanf(file, "%d %d %d", &set->rects[index].w, &set->rects[index].h, &group) == 3;
        set->rects[index].id = index;
    }
    fclose(file);
    return ok && set->rects;
}

static stbrp_node *nodes;

/* Packs rects into width x height; 1 when every one fits. */
static int pack(stbrp_rect *rects, int count, int width, int height, int heuristic) {
    stbrp_context context;
    stbrp_init_target(&context, width, height, nodes, width);
    stbrp_setup_heuristic(&context, heuristic);
    return stbrp_pack_rects(&context, rects, count);
}

static long long rounded(long long side) {
    long long power = 1;
    while (power < side) power *= 2;
    return round_pot ? power : side;
}

/* The page that the packed rectangles reach, rounded as the set asks. */
static long long extent_area(const stbrp_rect *rects, int count) {
    int right = 0, bottom = 0;
    for (int index = 0; index < count; ++index) {
        if (!rects[index].was_packed) continue;
        if (rects[index].x + rects[index].w > right) right = rects[index].x + rects[index].w;
        if (rects[index].y + rects[index].h > bottom) bottom = rects[index].y + rects[index].h;
    }
    long long width = rounded(right), height = rounded(bottom);
    if (round_square) width = height = width > height ? width : height;
    return width * height;
}

/* The smallest page area the search finds for rects on one page, or -1. */
static long long smallest_page(stbrp_rect *rects, int count, int max_side) {
    double area = 0;
    int widest = 0, tallest = 0;
    for (int index = 0; index < count; ++index) {
        area += (double)rects[index].w * rects[index].h;
        if (rects[index].w > widest) widest = rects[index].w;
        if (rects[index].h > tallest) tallest = rects[index].h;
    }
    long long best = -1;
    const int heuristics[] = {STBRP_HEURISTIC_Skyline_BL_sortHeight, STBRP_HEURISTIC_Skyline_BF_sortHeight};
    for (int step = 0; step <= 12; ++step) {
        int width = (int)ceil(sqrt(area) * (0.9 + 0.05 * step));
        if (width < widest) width = widest;
        if (width > max_side) width = max_side;
        for (int h = 0; h < 2; ++h) {
            int low = (int)ceil(area / width), high = max_side, found = -1;
            if (low < tallest) low = tallest;
            while (low <= high) {
                const int middle = low + (high - low) / 2;
                if (pack(rects, count, width, middle, heuristics[h])) found = middle, high = middle - 1;
                else low = middle + 1;
            }
            if (found < 0) continue;
            pack(rects, count, width, found, heuristics[h]);
            const long long page = extent_area(rects, count);
            if (best < 0 || page < best) best = page;
        }
    }
    return best;
}

/* Pages of the largest size, filled in turn, the last one searched; the sum of
 * their areas, and their number in *pages, or -1. */
static long long paged(struct set *set, int *pages) {
    stbrp_rect *left = malloc((size_t)set->count * sizeof *left);
    memcpy(left, set->rects, (size_t)set->count * sizeof *left);
    int count = set->count;
    long long total = 0;
    *pages = 0;
    while (count > 0) {
        ++*pages;
        const long long last = smallest_page(left, count, set->max_side);
        if (last >= 0) {
            total += last;
            break;
        }
        pack(left, count, set->max_side, set->max_side, STBRP_HEURISTIC_Skyline_BL_sortHeight);
        total += extent_area(left, count);
        int kept = 0;
        for (int index = 0; index < count; ++index)
            if (!left[index].was_packed) left[kept++] = left[index];
        if (kept == count) {
            total = -1;
            break;
        }
        count = kept;
    }
    free(left);
    return total;
}

static double now_ms(void) {
    struct timespec time;
    clock_gettime(CLOCK_MONOTONIC, &time);
    return time.tv_sec * 1e3 + time.tv_nsec / 1e6;
}

static int compare(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fputs("usage: stb_pack RUNS FILE...\n", stderr);
        return 2;
    }
    const int runs = atoi(argv[1]) > 0 ? atoi(argv[1]) : 1;
    for (int arg = 2; arg < argc; ++arg) {
        struct set set;
        if (!read_set(argv[arg], &set)) {
            fprintf(stderr, "stb_pack: cannot read %s\n", argv[arg]);
            return 1;
        }
        nodes = malloc((size_t)set.max_side * sizeof *nodes);
        round_pot = set.pot;
        round_square = set.square;
        const int set_runs = set.count > 2000 ? 1 : runs;
        double *times = malloc((size_t)set_runs * sizeof *times);
        long long total = -1;
        int pages = 1;
        for (int run = 0; run < set_runs; ++run) {
            const double start = now_ms();
            total = set.pages ? paged(&set, &pages) : smallest_page(set.rects, set.count, set.max_side);
            times[run] = now_ms() - start;
        }
        qsort(times, (size_t)set_runs, sizeof *times, compare);
        double area = 0;
        for (int index = 0; index < set.count; ++index) area += (double)set.rects[index].w * set.rects[index].h;
        if (total > 0) printf("stb_rect_pack %s %.6f %.3f %d\n", argv[arg], area / total, times[set_runs / 2], pages);
        else printf("stb_rect_pack %s - - -\n", argv[arg]);
        free(times);
        free(nodes);
        free(set.rects);
    }
    return 0;
}
