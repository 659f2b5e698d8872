// Writes the seed corpora of the fuzz targets: small JPEG files of many kinds
// made with libjpeg, settings files, list files of each layout and duplicate
// records. Usage: make_fuzz_seeds FOLDER; each target's seeds go to
// FOLDER/<target>/.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Says which application segment follows SOI. libjpeg writes the JFIF one itself, Encode splices
// the Exif one in afterwards, and kNone asks for neither.
enum class Marker { kJfif, kExif, kNone };

// One picture to encode. The defaults describe a 32x24 colour JFIF file, so an entry in JpegKinds
// names only what differs. Those entries use designated initializers, which C++ requires in
// declaration order, so moving a field here can stop them compiling.
struct JpegKind {
    const char* name;
    int width = 32;
    int height = 24;
    int components = 3;  // 1 grey, 3 colour, 4 CMYK
    // The other components stay at 1x1, so 2x2 here halves the chroma both ways (4:2:0), 2x1
    // halves it across (4:2:2) and 4x1 quarters it across (4:1:1). Encode applies the factors to
    // three-component pictures only.
    int lumaH = 2;       // sampling factors of the first component
    int lumaV = 2;
    bool progressive = false;
    bool arithmetic = false;
    bool optimize = false;
    // Counted in MCU rows, with 0 for no restart markers. At 4:2:0 an MCU is 16 lines high, so a
    // 40-line picture has three MCU rows, and a value of 1 puts two restart markers between them.
    int restartRows = 0;
    int quality = 85;
    Marker marker = Marker::kJfif;
    int comments = 0;  // COM segments between the application segment and the tables
};

// Compresses a generated picture in memory and returns the whole file. There is no failure result:
// the standard error manager prints libjpeg's message and exits the process.
Bytes Encode(const JpegKind& kind) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer and size 0, libjpeg allocates the output itself and replaces it
    // as it grows. The caller owns the final buffer and must free it.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(kind.width);
    cinfo.image_height = static_cast<JDIMENSION>(kind.height);
    cinfo.input_components = kind.components;
    cinfo.in_color_space =
        kind.components == 1 ? JCS_GRAYSCALE : (kind.components == 4 ? JCS_CMYK : JCS_RGB);
    // Derives the file's colour space from in_color_space, so that must be set first. It also
    // resets the coding parameters, so the settings below have to come after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kind.quality, TRUE);
    if (kind.components == 3) {
        cinfo.comp_info[0].h_samp_factor = kind.lumaH;
        cinfo.comp_info[0].v_samp_factor = kind.lumaV;
    }
    // Builds its scan script from the component count and colour space, which jpeg_set_defaults
    // has just fixed.
    if (kind.progressive) jpeg_simple_progression(&cinfo);
    cinfo.arith_code = kind.arithmetic ? TRUE : FALSE;
    cinfo.optimize_coding = kind.optimize ? TRUE : FALSE;
    cinfo.restart_in_rows = kind.restartRows;
    // Set explicitly because the defaults turn the JFIF header on for grey and colour pictures.
    // For Exif it has to be off, or a JFIF segment would also stand in the file behind the
    // inserted one.
    cinfo.write_JFIF_header = kind.marker == Marker::kJfif ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline. The
    // comments therefore land after the application segment and before the quantization tables and
    // the frame header, pushing SOF0 back by one marker apiece.
    for (int i = 0; i < kind.comments; ++i) {
        const char text[] = "seed";
        jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(text), 4);
    }
    std::vector<unsigned char> row(static_cast<std::size_t>(kind.width * kind.components));
    // jpeg_write_scanlines advances next_scanline, which ends the loop. All image_height rows must
    // be supplied, since jpeg_finish_compress treats a short picture as an error.
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < kind.width; ++x) {
            for (int c = 0; c < kind.components; ++c) {
                // The unsigned product wraps modulo 2^32 and the shift keeps its top five bits,
                // giving 0 to 31. It depends only on the position and component, so repeated runs
                // make the same pixels.
                const unsigned noise =
                    (static_cast<unsigned>(x * 7919 + y * 104729 + c * 31) * 2654435761u) >> 27;
                // A slope that differs by component, plus the noise. In a 32x24 colour picture the
                // largest possible sum is 5*31 + 3*23 + 31 = 255, so nothing wraps there; in the
                // 641-wide one the mask makes the slope start again from 0.
                row[static_cast<std::size_t>(x * kind.components + c)] =
                    static_cast<unsigned char>((x * (3 + c) + y * (5 - c) + noise) & 0xFF);
            }
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    // The buffer pointer and size are final only after this call. Destroying the compressor does
    // not release the output buffer, hence the copy and the separate free below.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    if (kind.marker == Marker::kExif) {
        // The length 0x10 counts its own two bytes, the six of the Exif identifier and the eight
        // of a big-endian TIFF header: 2 + 6 + 8 = 16. The header's directory offset of 8 points
        // just past the segment, so no directory follows.
        const unsigned char exif[] = {0xFF, 0xE1, 0x00, 0x10, 'E',  'x',  'i',  'f',  0x00,
                                      0x00, 'M',  'M',  0x00, 0x2A, 0x00, 0x00, 0x00, 0x08};
        // Offset 2 is just after SOI, which makes this the first segment; the kind check looks for
        // 0xE1 at byte 3 and the identifier at byte 6.
        bytes.insert(bytes.begin() + 2, std::begin(exif), std::end(exif));
    }
    return bytes;
}

// Replaces an existing file. The folder must already exist, because ofstream creates none. A
// stream that failed to open also fails the test after the write, so one check covers both cases
// and ends the program with status 1.
void Write(const std::filesystem::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void Write(const std::filesystem::path& path, const Bytes& bytes) {
    Write(path, bytes.data(), bytes.size());
}

// Passes the string's size rather than relying on a terminator, so NUL bytes inside a seed reach
// the file.
void Write(const std::filesystem::path& path, const std::string& text) {
    Write(path, text.data(), text.size());
}

// The names become file names, so they must be unique; a repeated one would overwrite the earlier
// seed.
std::vector<JpegKind> JpegKinds() {
    std::vector<JpegKind> kinds;
    const auto add = [&](JpegKind kind) { kinds.push_back(kind); };
    add({.name = "jfif-420"});
    add({.name = "jfif-444", .lumaH = 1, .lumaV = 1});
    add({.name = "jfif-422", .lumaH = 2, .lumaV = 1});
    // With 4x1 sampling an MCU is 32 pixels wide, so a width of 40 needs a second MCU that is only
    // partly filled.
    add({.name = "jfif-411", .width = 40, .lumaH = 4, .lumaV = 1});
    add({.name = "grey", .components = 1});
    add({.name = "cmyk", .components = 4, .marker = Marker::kNone});
    add({.name = "progressive", .progressive = true});
    add({.name = "progressive-grey", .components = 1, .progressive = true});
    add({.name = "arithmetic", .arithmetic = true});
    add({.name = "arithmetic-progressive", .progressive = true, .arithmetic = true});
    add({.name = "optimized", .optimize = true});
    add({.name = "restarts", .height = 40, .restartRows = 1});
    add({.name = "exif", .marker = Marker::kExif});
    add({.name = "exif-progressive", .progressive = true, .marker = Marker::kExif});
    add({.name = "no-marker", .marker = Marker::kNone});
    add({.name = "1x1", .width = 1, .height = 1});
    add({.name = "8x8", .width = 8, .height = 8});
    // Sizes that are not multiples of 8 exercise the rounding up at 1/8 scale: 17x9 reduces to
    // 3x2, and 641x7 below to 81x1.
    add({.name = "17x9", .width = 17, .height = 9, .quality = 30});
    add({.name = "641x7", .width = 641, .height = 7, .quality = 20});
    // The header walk reads at most ten markers. SOI, APP0, five comments and two quantization
    // tables make nine, so SOF0 is the tenth and is still read; with six comments, in the next
    // entry, it is the eleventh and the walk fails.
    add({.name = "sof0-10th-marker", .comments = 5});
    add({.name = "sof0-11th-marker", .comments = 6});
    add({.name = "many-comments", .marker = Marker::kExif, .comments = 40});
    return kinds;
}

// Header-level files that the JPEG header reader must take apart.
std::vector<std::pair<std::string, Bytes>> HeaderFiles() {
    std::vector<std::pair<std::string, Bytes>> files;
    // The shortest input the kind check can call JFIF. The segment itself is cut off, so the kind
    // is recognised while reading the header fails.
    files.push_back(
        {"exactly-11-bytes", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0}});
    // APP0 has length 14, the least the walk accepts, and ends exactly where SOF0 begins at offset
    // 18. The frame gives height 0x0100 = 256 before width 0x0200 = 512.
    files.push_back(
        {"jfif-app0-then-sof0",
         {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x0E, 'J', 'F',  'I',  'F',  0,    1, 2, 0,    0, 1,
          0,    1,    0xFF, 0xC0, 0x00, 0x0B, 8,   0x01, 0x00, 0x02, 0x00, 1, 1, 0x11, 0}});
    // The comment segment's length of 1 is too small to cover its own two bytes, so the walk steps
    // over those alone and finds SOF0 right behind them. That frame has the minimum length of 7
    // and the largest sides, 65535 by 65535.
    files.push_back(
        {"short-lengths",
         {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x0E, 'J',  'F',  'I',  'F',  0, 1,    2,    0,    0,   1,
          0,    1,    0xFF, 0xFE, 0x00, 0x01, 0xFF, 0xC0, 0x00, 0x07, 8, 0xFF, 0xFF, 0xFF, 0xFF}});
    // The 10300 filler bytes hold no 0xFF, so a single marker search must run from offset 18 to
    // the SOF0 at 10318. The frame declares 17 bytes but the file ends after the seven that the
    // walk needs, which give 64 by 48.
    Bytes junk{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x0E, 'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1};
    junk.insert(junk.end(), 10300, 0x41);
    const unsigned char sof0[] = {0xFF, 0xC0, 0x00, 0x11, 8, 0x00, 0x30, 0x00, 0x40};
    junk.insert(junk.end(), std::begin(sof0), std::end(sof0));
    files.push_back({"junk-across-blocks", junk});
    return files;
}

void WriteJpegSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const JpegKind& kind : JpegKinds()) {
        const Bytes bytes = Encode(kind);
        Write(folder / (std::string(kind.name) + ".jpg"), bytes);
        // The first half of a baseline and of a progressive file, for input that ends early.
        if (std::strcmp(kind.name, "jfif-420") == 0 || std::strcmp(kind.name, "progressive") == 0) {
            Write(folder / (std::string(kind.name) + "-truncated.jpg"),
                  Bytes(bytes.begin(),
                        bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
        }
    }
}

// WriteJpegSeeds also creates the folder, so it has to run before the header files are written.
void WriteHeaderSeeds(const std::filesystem::path& folder) {
    WriteJpegSeeds(folder);
    for (const auto& [name, bytes] : HeaderFiles()) Write(folder / name, bytes);
}

// JPEG files with an Exif orientation in either byte order, after a JFIF
// segment or first.
void WriteOrientationSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // Must keep the default JFIF marker: the insertion point below is computed from the APP0
    // length at bytes 4 and 5.
    const Bytes jpeg = Encode({.name = "plain"});
    for (const bool big : {false, true}) {
        for (const unsigned char value : {1, 6, 7}) {
            // A 26-byte TIFF block: the 8-byte header, an entry count of 1, a 12-byte entry and a
            // zero next-directory offset. The entry is tag 0x0112, type 3 (16-bit), count 1. Its
            // value is left-aligned in a four-byte field, so the significant byte comes second in
            // big-endian order and first in little-endian.
            Bytes tiff = big ? Bytes{'M', 'M', 0, 42, 0, 0, 0,     8, 0, 1, 0x01, 0x12, 0,
                                     3,   0,   0, 0,  1, 0, value, 0, 0, 0, 0,    0,    0}
                             : Bytes{'I', 'I', 42, 0, 8, 0,     0, 0, 1, 0, 0x12, 0x01, 3,
                                     0,   1,   0,  0, 0, value, 0, 0, 0, 0, 0,    0,    0};
            // The 8 covers the two length bytes and the six-byte identifier, giving 34 here. Only
            // the low length byte is filled in, so the TIFF block may not exceed 247 bytes.
            Bytes segment = {0xFF, 0xE1, 0,   static_cast<unsigned char>(8 + tiff.size()),
                             'E',  'x',  'i', 'f',
                             0,    0};
            segment.insert(segment.end(), tiff.begin(), tiff.end());
            Bytes file = jpeg;
            // After SOI, or after the JFIF segment that follows it.
            const std::size_t at = big ? 2 + 2 + ((jpeg[4] << 8) | jpeg[5]) : 2;
            // The little-endian segment goes in at offset 2 and makes the file Exif by kind. The
            // big-endian one goes behind a JFIF segment of length 16, at 2 + 2 + 16 = 20, and the
            // file stays JFIF by kind.
            file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), segment.begin(),
                        segment.end());
            Write(
                folder / ("orientation-" + std::to_string(value) + (big ? "-mm" : "-ii") + ".jpg"),
                file);
        }
    }
}

// Settings files, each led by "section NUL key NUL value NUL" (the write the
// fuzz target makes).
void WriteIniSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const std::string settings =
        "[Position]\r\nTop=120\r\nLeft=80\r\nWidth=542\r\nHeight=361\r\n[File]\r\n"
        "OpenDirectory=/home/user/pics\r\nDeleteFolder=/home/user/trash/\r\n[Setting]\r\n"
        "SameColor=20\r\nSameWindow=4\r\nDiffColorVol=10\r\n";
    const struct {
        const char* name;
        std::string section, key, value;  // the write; no write part when section is empty
        std::string content;
    } seeds[] = {
        {"settings", "Setting", "SameColor", "35", settings},
        {"new-key", "Setting", "Extra", "1", settings},
        {"new-section", "Other", "Key", "value", settings},
        {"folder", "File", "OpenDirectory", "/my pics/\xE7\x94\xBB", settings},
        {"empty", "Position", "Top", "0", ""},
        {"lf", "file", "deletefolder", "/t/",
         "; notes\n[file]\nDeleteFolder = /x/ \n\n[Setting]\nSameColor=-5\n"},
        {"cr", "Setting", "SameWindow", "16", "[Setting]\rSameWindow=0\r[Setting]\rSameWindow=3\r"},
        {"no-final-line-end", "Setting", "B", "2", "[Setting]\r\nA=1"},
        {"quoted", "File", "OpenDirectory", " /lead",
         "[File]\r\nOpenDirectory=\"/q/\"\r\n;Key=x\r\n=nothing\r\n[broken\r\n"},
        {"plain", "", "", "", settings},
    };
    // Built by count because the literal "\0" would convert to an empty string.
    const std::string nul(1, '\0');
    for (const auto& seed : seeds) {
        // With an empty section the file is the settings text alone, without the three leading
        // fields.
        const std::string write =
            seed.section.empty() ? "" : seed.section + nul + seed.key + nul + seed.value + nul;
        Write(folder / seed.name, write + seed.content);
    }
}

void WriteListSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const struct {
        const char* name;
        // A std::string, so that the seed with a NUL, joined from pieces, keeps its full length.
        // In the escaped bytes, a hex digit placed directly after an escape would be taken as part
        // of it.
        std::string bytes;
    } seeds[] = {
        {"plain", "/p/a.jpg\r\n/p/b.jpeg\r\n/p/c.JPG\r\n"},
        {"attributed",
         "Setting=Attribute\r\n0640x0480:07234?/p/a.jpg\r\n0016x0016:00100?/p/b.jpg\r\n"},
        {"sorted", "Setting=Sort\r\n0016x0016:00100?/p/b.jpg\r\n0640x0480:07234?/p/a.jpg\r\n"},
        {"delete-list", "Setting=DeleteList\r\n/p/a.jpg,/p/b.jpg\r\n;\"/my p/c.jpg\",/p/d.jpg\r\n"},
        {"lf-only", "Setting=Sort\n0001x0001:00000?/a\n\n"},
        {"cr-only", "Setting=Attribute\r0001x0001:00000?/a\r/b\r"},
        {"unknown-header", "Setting=Other\r\n/p/a.jpg\r\n"},
        {"header-case", "setting=Sort\r\n/p/a.jpg\r\n"},
        {"header-only", "Setting=Sort\r\n"},
        {"nul", "/p/a.jpg\r\n/p/b" + std::string(1, '\0') + ".jpg\r\n"},
        {"bytes", "/p/\xE7\x94\xBB.jpg\r\n/p/\xFF\xFE.jpg"},
    };
    for (const auto& seed : seeds) Write(folder / seed.name, seed.bytes);
}

void WriteCommaSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const struct {
        const char* name;
        std::string bytes;
    } seeds[] = {
        {"plain", "/p/b.jpg,/p/a.jpg"},
        {"quoted", "\"/my pics/b.jpg\",/p/a.jpg"},
        {"doubled", "\"/p/say \"\"hi\"\".jpg\",\"/p/a,b.jpg\""},
        {"excluded", ";/p/a.jpg,/p/b.jpg"},
        {"blanks", "  /p/a.jpg , /p/b.jpg\t"},
        {"empty-fields", "a,,b,"},
        {"unterminated", "\"/p/open"},
        {"paths", "/p/one path.jpg" + std::string(1, '\0') + "/p/\"two\".jpg"},
        {"utf8", "/p/\xE7\x94\xBB.jpg,/p/\xFF.jpg"},
    };
    for (const auto& seed : seeds) Write(folder / seed.name, seed.bytes);
}

// Entries are separated by a bare "\n", the only break the target splits at. The target also takes
// its first comparison setting from the first byte: a seed starting with '0' (48) gives 48 % 64 -
// 8 = 40.
void WriteEntrySeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const struct {
        const char* name;
        std::string bytes;
    } seeds[] = {
        {"window", "0640x0480:00100?/p/a.jpg\n0640x0480:00150?/p/b.jpg\n0640x0480:00200?/p/c.jpg"},
        {"same-keys",
         "0016x0016:00007?/p/a\n0016x0016:00007?/p/b\n0016x0016:00007?/p/c\n"
         "0016x0017:00007?/p/d"},
        {"wide", "12000x0480:00001?/p/w.jpg\n9999x0480:00001?/p/n.jpg"},
        {"plain", "/p/a.jpg\n/p/b.jpg"},
        {"odd", "+640x480:+12?/p/a\n640x480:-3?/p/b\n0x0:0?\n:?\n?\n/p/what?x:1"},
        {"marks", "0640x0480:00012?/p/a:b?c.jpg\n0640x0480:99999999999?/p/a.jpg"},
    };
    for (const auto& seed : seeds) Write(folder / seed.name, seed.bytes);
}

}  // namespace

// Returns 2 for wrong usage, while a file that cannot be written ends the run with status 1 from
// Write. Files already in the folders under other names are left alone.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    WriteIniSeeds(root / "ini_file_fuzz");
    WriteCommaSeeds(root / "comma_text_fuzz");
    // This corpus holds all the pictures of the decoder corpus plus the hand-made headers.
    WriteHeaderSeeds(root / "jpeg_header_fuzz");
    WriteJpegSeeds(root / "jpeg_decoder_fuzz");
    WriteOrientationSeeds(root / "exif_orientation_fuzz");
    WriteListSeeds(root / "list_file_fuzz");
    WriteEntrySeeds(root / "list_entry_fuzz");
    return 0;
}
