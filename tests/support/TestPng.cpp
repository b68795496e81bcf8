/*
 * Makes PNG fixtures, reads them back and damages them on purpose. Writing goes through
 * WriteTestPng, which the RGBA, RGB and gray helpers reach with 8-bit settings. Reading takes two
 * paths: ReadTestPng returns the stored samples unchanged, while DecodePngPixels decodes from
 * memory and converts to the sheet layout. The libpng functions share one shape: a setjmp point
 * catches errors, and control ends at Done, where the libpng structs are freed. Pictures come from
 * formulas over position and seed, so a misplaced pixel can be recognised.
 */
#include "support/TestPng.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

// Gray and palette pictures count as one channel. Adding 7 rounds a partly filled last byte up: 5
// palette pixels of 2 bits are 10 bits, and (10 + 7) / 8 gives 2 bytes.
int CTestPng::RowBytes() const {
    int Channels = ColorType == PNG_COLOR_TYPE_RGBA         ? 4
                   : ColorType == PNG_COLOR_TYPE_RGB        ? 3
                   : ColorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                            : 1;
    return (Width * Channels * BitDepth + 7) / 8;
}

bool WriteTestPng(const std::string &Path, const CTestPng &Png) {
    // Checked before the file is opened, so a picture with too few row bytes leaves an existing
    // file at Path untouched.
    if ((int)Png.Rows.size() < Png.RowBytes() * Png.Height) return false;
    FILE *File = fopen(Path.c_str(), "wb");
    if (!File) return false;
    png_structp Write = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = Write ? png_create_info_struct(Write) : nullptr;
    // Volatile, because a plain local changed after setjmp has no defined value once libpng jumps
    // back.
    volatile bool Ok = false;
    // Built before setjmp and the gotos, so that no jump passes over its construction and it is
    // destroyed normally on return.
    std::vector<png_bytep> RowPointers(Png.Height);
    if (!Info) goto Done;
    if (setjmp(png_jmpbuf(Write))) goto Done;
    png_init_io(Write, File);
    png_set_IHDR(Write, Info, Png.Width, Png.Height, Png.BitDepth, Png.ColorType,
                 Png.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!Png.Palette.empty()) png_set_PLTE(Write, Info, Png.Palette.data(), (int)Png.Palette.size());
    if (!Png.PaletteAlpha.empty())
        png_set_tRNS(Write, Info, Png.PaletteAlpha.data(), (int)Png.PaletteAlpha.size(), nullptr);
    if (Png.HasTransparentColor) {
        png_color_16 Color = Png.TransparentColor;
        png_set_tRNS(Write, Info, nullptr, 0, &Color);
    }
    for (int Y = 0; Y < Png.Height; ++Y)
        RowPointers[Y] = const_cast<png_bytep>(Png.Rows.data()) + (size_t)Y * Png.RowBytes();
    png_set_rows(Write, Info, RowPointers.data());
    // Writes header, rows and end in one call, so everything above must be set by now. The
    // identity transform sends the samples out as Rows holds them.
    png_write_png(Write, Info, PNG_TRANSFORM_IDENTITY, nullptr);
    Ok = true;
Done:
    png_destroy_write_struct(&Write, &Info);
    // Buffered bytes may reach the disk only at fclose, so a full disk can first show here.
    if (fclose(File) != 0) Ok = false;
    return Ok;
}

// The chunk types of a PNG file, in order.
static std::vector<std::string> ChunkTypes(const std::vector<unsigned char> &File) {
    std::vector<std::string> Types;
    // Starts past the 8-byte signature. A chunk is 4 bytes of length, 4 of type, the data and 4 of
    // checksum, hence the step of 12 + Length: an IHDR of 13 bytes at offset 8 puts the next chunk
    // at 33. A chunk cut short is still listed if its length and type are there.
    for (size_t At = 8; At + 8 <= File.size();) {
        const size_t Length = size_t(File[At]) << 24 | File[At + 1] << 16 | File[At + 2] << 8 | File[At + 3];
        Types.emplace_back(reinterpret_cast<const char *>(&File[At + 4]), 4);
        At += 12 + Length;
    }
    return Types;
}

bool ReadTestPng(const std::string &Path, CTestPng &Png, std::vector<std::string> *Chunks) {
    // Filled before libpng sees the file, so the caller gets the chunk list even when the read
    // then returns false.
    if (Chunks) *Chunks = ChunkTypes(ReadWholeFile(Path));
    FILE *File = fopen(Path.c_str(), "rb");
    if (!File) return false;
    png_structp Read = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = Read ? png_create_info_struct(Read) : nullptr;
    volatile bool Ok = false;
    std::vector<png_bytep> RowPointers;
    if (!Info) goto Done;
    if (setjmp(png_jmpbuf(Read))) goto Done;
    png_init_io(Read, File);
    png_read_info(Read, Info);
    Png.Width = int(png_get_image_width(Read, Info));
    Png.Height = int(png_get_image_height(Read, Info));
    Png.ColorType = png_get_color_type(Read, Info);
    Png.BitDepth = png_get_bit_depth(Read, Info);
    // By now Png already carries the file's size, colour type and depth, so after a false return
    // its fields may be new while Rows is still old.
    if (Png.BitDepth != 8 || png_get_interlace_type(Read, Info) != PNG_INTERLACE_NONE) goto Done;
    // RowBytes works from the width, colour type and depth just stored, so this must come after
    // them.
    Png.Rows.assign(size_t(Png.RowBytes()) * Png.Height, 0);
    RowPointers.resize(size_t(Png.Height));
    for (int Y = 0; Y < Png.Height; ++Y) RowPointers[size_t(Y)] = &Png.Rows[size_t(Y) * Png.RowBytes()];
    png_read_image(Read, RowPointers.data());
    png_read_end(Read, nullptr);
    Ok = true;
Done:
    png_destroy_read_struct(&Read, &Info, nullptr);
    fclose(File);
    return Ok;
}

namespace {

// Progress of a decode from memory. libpng gets the same object as its read pointer and its error
// pointer, so the callbacks below can reach it. At never exceeds the size of File.
struct CMemoryRead {
    const std::vector<unsigned char> *File;
    size_t At;
    bool Warned;
};

} // namespace

static void ReadMemory(png_structp Png, png_bytep Data, size_t Size) {
    CMemoryRead *Read = static_cast<CMemoryRead *>(png_get_io_ptr(Png));
    // Subtracting from the size can't wrap, since At stays within it. png_error does not return,
    // so nothing is copied on a short file.
    if (Size > Read->File->size() - Read->At) png_error(Png, "file ends early");
    memcpy(Data, Read->File->data() + Read->At, Size);
    Read->At += Size;
}

// Records the warning so that DecodePngPixels can fail the file after an otherwise complete
// decode.
static void NoteWarning(png_structp Png, png_const_charp) { static_cast<CMemoryRead *>(png_get_error_ptr(Png))->Warned = true; }

// Returns to the setjmp in DecodePngPixels without libpng's usual message on standard error.
static void JumpOnError(png_structp Png, png_const_charp) { png_longjmp(Png, 1); }

// The transformations that turn every colour type into Bytes-byte sheet pixels;
// false where the file holds more than they keep.
static bool AskForSheetPixels(png_structp Read, png_infop Info, int Bytes) {
    const int Type = png_get_color_type(Read, Info);
    // Transparency may sit in a tRNS chunk instead of the colour type, as it does for palette
    // files.
    const bool Alpha = (Type & PNG_COLOR_MASK_ALPHA) || png_get_valid(Read, Info, PNG_INFO_tRNS);
    const bool Color = Type & PNG_COLOR_MASK_COLOR;
    if ((Bytes == 1 && (Color || Alpha)) || (Bytes == 3 && Alpha)) return false;
    // Expansion turns palettes into RGB, gray below 8 bits into 8 bits, and tRNS into a real alpha
    // channel. The steps after it count on that.
    png_set_expand(Read);
    png_set_strip_16(Read);
    if (!Color && Bytes > 1) png_set_gray_to_rgb(Read);
    if (Bytes > 1) png_set_bgr(Read);
    if (Bytes == 4 && !Alpha) png_set_filler(Read, 255, PNG_FILLER_AFTER);
    png_set_interlace_handling(Read);
    // Applies the requests above to Info, so they must all come before it; the channel count and
    // depth checked next are those after conversion.
    png_read_update_info(Read, Info);
    return png_get_channels(Read, Info) == Bytes && png_get_bit_depth(Read, Info) == 8;
}

bool DecodePngPixels(const std::vector<unsigned char> &File, int Bytes, CPngPixels &Png) {
    Png.Chunks = ChunkTypes(File);
    // Must outlive Read, which keeps its address for the callbacks.
    CMemoryRead Memory{&File, 0, false};
    png_structp Read = png_create_read_struct(PNG_LIBPNG_VER_STRING, &Memory, JumpOnError, NoteWarning);
    png_infop Info = Read ? png_create_info_struct(Read) : nullptr;
    volatile bool Ok = false;
    std::vector<png_bytep> RowPointers;
    if (!Info) goto Done;
    if (setjmp(png_jmpbuf(Read))) goto Done;
    // libpng by default refuses pictures more than a million pixels wide or high; this raises the
    // cap to the format's own maximum.
    png_set_user_limits(Read, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_read_fn(Read, &Memory, ReadMemory);
    png_read_info(Read, Info);
    Png.Width = int(png_get_image_width(Read, Info));
    Png.Height = int(png_get_image_height(Read, Info));
    Png.ColorType = png_get_color_type(Read, Info);
    Png.BitDepth = png_get_bit_depth(Read, Info);
    Png.Bytes = Bytes;
    // On refusal the size, colour type, depth and chunk list stay filled in, so a caller can still
    // see what the file was.
    if (!AskForSheetPixels(Read, Info, Bytes)) goto Done;
    Png.Pixels.assign(size_t(Png.Width) * size_t(Bytes) * size_t(Png.Height), 0);
    RowPointers.resize(size_t(Png.Height));
    for (int Y = 0; Y < Png.Height; ++Y) RowPointers[size_t(Y)] = &Png.Pixels[size_t(Y) * size_t(Png.Width) * Bytes];
    png_read_image(Read, RowPointers.data());
    png_read_end(Read, nullptr);
    // The decode must also have used up the file: bytes left over after the end chunk make it
    // false, as does a warning.
    Ok = Memory.At == File.size() && !Memory.Warned;
Done:
    png_destroy_read_struct(&Read, &Info, nullptr);
    return Ok;
}

bool ReadPngPixels(const std::string &Path, int Bytes, CPngPixels &Png) {
    // A missing file arrives as no bytes, and the decode fails at its first read.
    return DecodePngPixels(ReadWholeFile(Path), Bytes, Png);
}

static bool WriteEightBit(const std::string &Path, int Width, int Height, int ColorType,
                          const std::vector<unsigned char> &Bytes) {
    CTestPng Png;
    Png.Width = Width;
    Png.Height = Height;
    Png.ColorType = ColorType;
    Png.Rows = Bytes;
    return WriteTestPng(Path, Png);
}

bool WriteRgbaPng(const std::string &Path, int Width, int Height, const std::vector<unsigned char> &Rgba) {
    return WriteEightBit(Path, Width, Height, PNG_COLOR_TYPE_RGBA, Rgba);
}
bool WriteRgbPng(const std::string &Path, int Width, int Height, const std::vector<unsigned char> &Rgb) {
    return WriteEightBit(Path, Width, Height, PNG_COLOR_TYPE_RGB, Rgb);
}
bool WriteGrayPng(const std::string &Path, int Width, int Height, const std::vector<unsigned char> &Gray) {
    return WriteEightBit(Path, Width, Height, PNG_COLOR_TYPE_GRAY, Gray);
}

// Values wrap at 256. With Seed 2, pixel (3, 1) is 3 + 20, 1 + 40, 3 ^ 1 and 200 + 2, so (23, 41,
// 2, 202).
std::vector<unsigned char> PatternRgba(int Width, int Height, int Seed) {
    std::vector<unsigned char> Pixels;
    Pixels.reserve((size_t)Width * Height * 4);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            Pixels.push_back((unsigned char)(X + 10 * Seed));
            Pixels.push_back((unsigned char)(Y + 20 * Seed));
            Pixels.push_back((unsigned char)(X ^ Y));
            Pixels.push_back((unsigned char)(200 + Seed));
        }
    return Pixels;
}

// Where the data of a PNG's first IDAT chunk begins, and how long it is.
static bool FindImageData(const std::vector<unsigned char> &File, size_t &Start, size_t &Length) {
    static const unsigned char Type[] = {'I', 'D', 'A', 'T'};
    // Starts at 12, after the signature and one length field, so the four length bytes before a
    // match always exist. This scans for the letters instead of walking the chunks.
    for (size_t At = 12; At + 4 <= File.size(); ++At)
        if (!memcmp(&File[At], Type, 4)) {
            Start = At + 4;
            Length = size_t(File[At - 4]) << 24 | File[At - 3] << 16 | File[At - 2] << 8 | File[At - 1];
            // More than 16 bytes of data leave room for the four changed from the middle on: with
            // 17 these are bytes 8 to 11.
            return Length > 16 && Start + Length <= File.size();
        }
    return false;
}

bool DamagePngImageData(const std::string &Path) {
    std::vector<unsigned char> File = ReadWholeFile(Path);
    size_t Start = 0, Length = 0;
    if (!FindImageData(File, Start, Length)) return false;
    // XOR with a nonzero value is sure to change each byte; for 100 bytes of data it alters 50 to
    // 53. The stored checksum stays as it was and no longer matches. A second call would restore
    // the bytes.
    for (size_t At = Start + Length / 2; At < Start + Length / 2 + 4; ++At) File[At] ^= 0x5A;
    return WriteWholeFile(Path, File);
}

bool TruncatePngImageData(const std::string &Path) {
    const std::vector<unsigned char> File = ReadWholeFile(Path);
    size_t Start = 0, Length = 0;
    // The chunk still announces its full length, but only the first half of its data remains.
    return FindImageData(File, Start, Length) && truncate(Path.c_str(), off_t(Start + Length / 2)) == 0;
}

std::string NumberedFrame(const std::string &Base, int Number) {
    char Digits[16];
    // Four digits is a minimum: 3 gives 0003, while 12345 keeps all five.
    snprintf(Digits, sizeof Digits, "%04d", Number);
    return Base + Digits + ".png";
}

// An empty result means either an empty file or one that could not be opened.
std::vector<unsigned char> ReadWholeFile(const std::string &Path) {
    std::vector<unsigned char> Data;
    FILE *File = fopen(Path.c_str(), "rb");
    if (!File) return Data;
    unsigned char Block[65536];
    size_t Got;
    while ((Got = fread(Block, 1, sizeof Block, File)) > 0) Data.insert(Data.end(), Block, Block + Got);
    fclose(File);
    return Data;
}

// Opening empties an existing file first, so a failed write can leave it partial.
bool WriteWholeFile(const std::string &Path, const void *Data, size_t Size) {
    FILE *File = fopen(Path.c_str(), "wb");
    if (!File) return false;
    bool Ok = fwrite(Data, 1, Size, File) == Size;
    if (fclose(File) != 0) Ok = false;
    return Ok;
}

bool WriteWholeFile(const std::string &Path, const std::vector<unsigned char> &Data) {
    return WriteWholeFile(Path, Data.data(), Data.size());
}

bool SetModified(const std::string &Path, time_t When) {
    // Nanoseconds are zero, so both times fall on whole seconds.
    const struct timespec Times[2] = {{When, 0}, {When, 0}};
    return utimensat(AT_FDCWD, Path.c_str(), Times, 0) == 0;
}

std::vector<unsigned char> Sprite(int Width, int Height, int X, int Y, int W, int H, int Seed) {
    std::vector<unsigned char> Pixels;
    for (int Row = 0; Row < Height; ++Row)
        for (int Column = 0; Column < Width; ++Column) {
            // The right and bottom edges are exclusive: X = 2 with W = 3 covers columns 2 to 4.
            const bool Inside = Column >= X && Column < X + W && Row >= Y && Row < Y + H;
            // Alpha inside the block rises by one a row from 128, reaching 255 at row 127, so a
            // vertical shift shows there too. With Seed 1, column 2 of row 3 is (54, 34, 1) with
            // alpha 131 inside and 0 outside.
            const unsigned char Pixel[4] = {(unsigned char)(Column * 7 + Seed * 40), (unsigned char)(Row * 11 + Seed),
                                            (unsigned char)(Column ^ Row), (unsigned char)(Inside ? 128 + Row : 0)};
            Pixels.insert(Pixels.end(), Pixel, Pixel + 4);
        }
    return Pixels;
}
