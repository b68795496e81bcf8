/*
 * Runs frameloom twice over the same sources, once into a single strip sheet and once into
 * numbered packed pages, then compares the two by pixel area. The areas come from the width and
 * height in each PNG's header, so no image is decoded. The printing step takes the filled figures
 * and leaves out sets whose measurement did not succeed.
 */
#include "bench/BenchPack.h"

#include <cstdio>
#include <cstring>
#include <fstream>

// The size a PNG file's header states; false where there is none.
static bool PngSize(const std::string &Path, long long &Pixels) {
    std::ifstream File(Path, std::ios::binary);
    unsigned char Header[24];
    if (!File.read(reinterpret_cast<char *>(Header), sizeof Header) || memcmp(Header + 12, "IHDR", 4) != 0) return false;
    // Reads a big-endian 32-bit value: bytes 0, 0, 4, 0 give 1024. The cast comes before the shift
    // so that a top byte of 128 or more does not overflow an int.
    const auto Field = [&Header](int At) {
        return (long long)Header[At] << 24 | Header[At + 1] << 16 | Header[At + 2] << 8 | Header[At + 3];
    };
    Pixels = Field(16) * Field(20);
    return true;
}

bool MeasurePacked(const COptions &Options, const std::string &Name, const std::vector<std::string> &Sources,
                   const std::string &Directory, CPackedFigures &Figures) {
    Figures.Name = Name;
    const std::vector<std::string> Environment = ChildEnvironment(CVariant{0, EDecoder::Default});
    std::vector<std::string> Strips{Options.FrameLoom, "-q", "-o", "strips.png"}, Packed{Options.FrameLoom, "-q", "--pack",
                                                                                         "--trim", "-o", "packed{n}.png"};
    Strips.insert(Strips.end(), Sources.begin(), Sources.end());
    Packed.insert(Packed.end(), Sources.begin(), Sources.end());
    CRun Run;
    if (!RunProgram(Strips, Environment, Directory, Run) || !RunProgram(Packed, Environment, Directory, Run) ||
        !PngSize(Directory + "/strips.png", Figures.StripPixels)) {
        fprintf(stderr, "bench: frameloom could not lay out %s in strips and packed\n", Name.c_str());
        return false;
    }
    long long Page = 0;
    // Pages is both the number of the next file and the count so far: with packed0.png and
    // packed1.png present, the lookup of packed2.png fails and Pages stays 2.
    for (; PngSize(Directory + "/packed" + std::to_string(Figures.Pages) + ".png", Page); ++Figures.Pages)
        Figures.PackedPixels += Page;
    Figures.Ran = Figures.Pages > 0;
    return Figures.Ran;
}

void PrintPacked(const std::vector<CPackedFigures> &Sets) {
    printf("\nPacked and trimmed (--pack --trim) against strips, pixels of the sheets:\n\n");
    printf("| Set | strips | packed | pages | packed / strips |\n|---|---:|---:|---:|---:|\n");
    for (const CPackedFigures &Set : Sets) {
        if (!Set.Ran) continue;
        const double Share = double(Set.PackedPixels) / double(Set.StripPixels);
        printf("| %s | %lld | %lld | %d | %.3f (<= 0.5 %s) |\n", Set.Name.c_str(), Set.StripPixels, Set.PackedPixels,
               Set.Pages, Share, Share <= 0.5 ? "met" : "not met");
    }
}
