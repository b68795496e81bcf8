#pragma once
// What the fuzz targets do with one input, shared with the end-to-end tests that
// replay the committed corpus and the crash reproducers. Each driver returns
// false when the program broke a promise that the sanitizers cannot see (a
// failure reported as success, an output file left behind or damaged); crashes,
// leaks and bad memory accesses are the sanitizers' to report.
#include "plan/Packer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes the fixture once into a fresh scratch directory. The spec and command
// line drivers run inside its frames folder, so that names in specs find them:
// walk (RGBA), gray, rgb00 (a smaller frame in the middle), mix (colour types
// change), pal, ga, deep (16 bits, interlaced), s0010 (step 10), one.png (no
// digits), cut (truncated), hole (a directory in the middle) and huge (a header
// claiming 100000 x 100000 pixels). Unless FRAMELOOM_THREADS says otherwise, the
// runs draw on 4 threads. False when the fixture cannot be written.
bool SetUpFuzzFixture();

// A PNG of a few hundred bytes whose header claims Width x Height pixels of
// ColorType at 8 bits, followed by a short image stream that ends long before
// the picture does.
bool WritePngClaimingSize(const std::string &Path, uint32_t Width, uint32_t Height, int ColorType);

// The bytes as a PNG file: probed, then decoded to 1, 3 and 4 channels.
bool FuzzPngBytes(const uint8_t *Data, size_t Size);
// The bytes as a PNG file for the fast decoder of regular frames, for 1, 3 and 4
// channels in both byte orders: it either declines with its target untouched, or
// writes nothing around its target and, where libpng decodes the file (without a
// warning), exactly the bytes that libpng delivers through LoadPngImage (with the
// same alpha filler, 0); where libpng refuses the file, it may decode it only
// when libpng's reason is a deflate code that zlib rejects and no encoder writes.
bool FuzzFastPngBytes(const uint8_t *Data, size_t Size);
// The bytes as one source spec: parsed, applied, and composed over the fixture.
bool FuzzSourceSpec(const uint8_t *Data, size_t Size);
// The bytes split at newlines and NULs into the program's arguments, the last
// one, the output name, kept inside a scratch folder.
bool FuzzCommandLine(const uint8_t *Data, size_t Size);
// The bytes as the names of a run's files, split at NUL bytes: a byte of
// switches (an atlas, a depfile, --force, --pack, --png), the sheet's name, the
// atlas's, the depfile's (each kept inside a scratch folder, subfolders and
// all), then the names of files in the folder source f/, each a small PNG
// frame. However the names go, the run ends with status 0, 1 or 2; the frames
// it reads stay as they were; a run that fails leaves every file as it was; a
// depfile read back by make's rules names exactly the outputs as targets and
// f/ and then each of its frames once as prerequisites, and holds no name that
// no escaping makes safe; and standard error holds no control character but
// the line breaks that end its lines.
bool FuzzOutputNames(const uint8_t *Data, size_t Size);
// The bytes as switches, page limits and a list of boxes for the packer: it
// places every box as PackingFault requires, and fails only where the limits
// cannot be met (a size out of range, a box larger than any page, or boxes that
// rows of them could not place on one page where only one is allowed, which
// then take the pages PagesNeeded counts where pages are allowed). So few
// boxes are packed on the calling thread whatever the limits say; the packer's
// tests compare thread counts on larger sets.
bool FuzzPacker(const uint8_t *Data, size_t Size);
// What is wrong with Packing as the packer's result for Boxes under Limits, or
// empty: a box lost, outside its page's border or nearer another than the
// padding; a page beyond the limits, not rounded as asked, or larger than its
// boxes need; SplitGroups not the groups on several pages; under WholeGroups a
// group split though rows of its boxes fit one page, or split out of box
// order; else a group that rows fit on one page split though keeping groups
// whole (WholeGroups) takes no more pages. The packer's tests use it too.
std::string PackingFault(const std::vector<CPackBox> &Boxes, const CPackLimits &Limits, const CPacking &Packing);
