// Copies at other sizes and turned copies among look-alikes.
//
//   velmora-bench-scaled --out DIR                makes the labelled corpus in DIR
//   velmora-bench-scaled --corpus DIR --cli PATH  precision and recall by kind, with
//                                                 --scaled and without, and the cost
//                                                 of the option (cold runs, no store)
//   velmora-bench-scaled --cost FOLDER --cli PATH the option's cost on any folder
//   velmora-bench-scaled --keys N                 the candidate search on N keys
//
// DIR/photos holds the pictures, DIR/labels.tsv names each file's group and
// kind: the files of one group are copies of one picture (the original, a
// re-encoded copy, resized, turned, Exif-turned and Exif-mirrored copies:
// stored turned or mirrored, with the orientation that shows them upright);
// every look-alike (mirrored, mirrored with a tag that only turns it,
// brightened, a box drawn over a part, a 90 % zoom, another shot of the same
// scene) is a group of its own.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "BenchSupport.h"
#include "PhotoEncoder.h"
#include "compare/ScaledSearch.h"
#include "filelist/ListFile.h"
#include "signature/ExifOrientation.h"
#include "util/CommaText.h"
#include "util/Error.h"
#include "util/FileIo.h"

namespace velmora::bench {
namespace {

// Groups 0 to 47 belong to the originals and their copies; MakeCorpus numbers look-alikes from
// this value up, so the two ranges cannot meet. The sizes, scales, qualities and kinds of edit are
// picked by o modulo short table lengths, so another count changes the mix as well as the total.
constexpr int kOriginals = 48;

// ---- picture edits ----

enum class Kernel { kBox, kTriangle, kCubic };

// The weight of a sample at distance x from the centre, not yet normalised; Taps divides by the
// sum. The box counts only distances strictly below one half.
double KernelValue(Kernel kernel, double x) {
    x = std::abs(x);
    switch (kernel) {
        case Kernel::kBox:
            return x < 0.5 ? 1.0 : 0.0;
        case Kernel::kTriangle:
            return x < 1.0 ? 1.0 - x : 0.0;
        case Kernel::kCubic: {
            // With a = -0.5 the curve is 1 at 0, 0 at 1 and 0 again at 2, and dips below zero
            // between 1 and 2: at 1.5 it gives -0.0625. The negative weights sharpen edges, and
            // they can carry a sum outside 0 to 255, which is why Resized clamps at its end.
            constexpr double a = -0.5;
            if (x < 1.0) return (a + 2) * x * x * x - (a + 3) * x * x + 1;
            if (x < 2.0) return a * x * x * x - 5 * a * x * x + 8 * a * x - 4 * a;
            return 0.0;
        }
    }
    return 0.0;
}

// The distance beyond which KernelValue returns 0. The two functions must agree: a smaller value
// here would cut off samples that still have weight.
double KernelSupport(Kernel kernel) {
    return kernel == Kernel::kBox ? 0.5 : kernel == Kernel::kTriangle ? 1.0 : 2.0;
}

// One side resampled as image programs do: the kernel widened by the
// reduction, so that a smaller copy is filtered, not sampled.
std::vector<std::vector<std::pair<int, double>>> Taps(int from, int to, Kernel kernel) {
    // For each target position, the source indices and weights that make it up. Halving 4 samples
    // with the box gives scale 2: target 0 has its centre at 1.0, samples 0 and 1 lie 0.25 away
    // after widening and get weight 0.5 each, and samples -1 and 2 fall outside.
    const double scale = static_cast<double>(from) / to;
    // Never below 1, so an enlargement uses the kernel at its natural width and interpolates
    // between neighbouring samples.
    const double widen = std::max(1.0, scale);
    const double support = KernelSupport(kernel) * widen;
    std::vector<std::vector<std::pair<int, double>>> taps(static_cast<std::size_t>(to));
    for (int t = 0; t < to; ++t) {
        const double centre = (t + 0.5) * scale;
        double total = 0;
        for (int s = static_cast<int>(std::floor(centre - support));
             s <= static_cast<int>(std::ceil(centre + support)); ++s) {
            const double w = KernelValue(kernel, (s + 0.5 - centre) / widen);
            if (w == 0) continue;
            // A position outside the picture takes the nearest border sample, so near an edge the
            // same index can stand in the list several times. Each entry keeps its own weight; the
            // caller simply adds them all.
            taps[static_cast<std::size_t>(t)].push_back({std::clamp(s, 0, from - 1), w});
            total += w;
        }
        // Makes the weights sum to 1, so a flat area keeps its value. Sampled kernels do not sum
        // to the same total at each position, and without this the copy would show bands of
        // brightness.
        for (auto& tap : taps[static_cast<std::size_t>(t)]) tap.second /= total;
    }
    return taps;
}

// Resamples in two passes, across and then down, which is enough because the kernels work on each
// axis separately. Width and height are the target size and must be at least 1, since Taps divides
// by them; scaledSize in MakeCorpus sees to that.
RgbPicture Resized(const RgbPicture& picture, int width, int height, Kernel kernel) {
    const auto across = Taps(picture.width, width, kernel);
    const auto down = Taps(picture.height, height, kernel);
    // The picture after the first pass: the new width, still the old height. Kept as unrounded
    // doubles so that rounding happens once, at the end, and values the cubic kernel pushes out of
    // range are not cut before the second pass.
    std::vector<double> rows(static_cast<std::size_t>(picture.height) * width * 3);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (const auto& [s, w] : across[static_cast<std::size_t>(x)]) {
                    sum +=
                        w *
                        picture.pixels[(static_cast<std::size_t>(y) * picture.width + s) * 3 + c];
                }
                rows[(static_cast<std::size_t>(y) * width + x) * 3 + c] = sum;
            }
        }
    }
    RgbPicture result{width, height,
                      std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (const auto& [s, w] : down[static_cast<std::size_t>(y)]) {
                    sum += w * rows[(static_cast<std::size_t>(s) * width + x) * 3 + c];
                }
                result.pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<std::uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
            }
        }
    }
    return result;
}

// Turned clockwise by quarter turns.
RgbPicture Turned(const RgbPicture& picture, int quarterTurns) {
    // Reduces the count to 0 to 3, so that 4 is no turn at all. An odd count swaps width and
    // height.
    const int turns = quarterTurns & 3;
    const int w = picture.width;
    const int h = picture.height;
    RgbPicture result;
    result.width = (turns & 1) ? h : w;
    result.height = (turns & 1) ? w : h;
    result.pixels.resize(picture.pixels.size());
    for (int y = 0; y < result.height; ++y) {
        for (int x = 0; x < result.width; ++x) {
            // Finds, for each target pixel, the source pixel that lands on it; with no turn it is
            // the same position. For one clockwise turn the target's top right corner (x = h - 1,
            // y = 0) reads source (0, 0): the old top left has moved to the top right.
            int sx = x, sy = y;
            if (turns == 1) {
                sx = y;
                sy = h - 1 - x;
            }
            if (turns == 2) {
                sx = w - 1 - x;
                sy = h - 1 - y;
            }
            if (turns == 3) {
                sx = w - 1 - y;
                sy = x;
            }
            for (int c = 0; c < 3; ++c) {
                result.pixels[(static_cast<std::size_t>(y) * result.width + x) * 3 + c] =
                    picture.pixels[(static_cast<std::size_t>(sy) * w + sx) * 3 + c];
            }
        }
    }
    return result;
}

RgbPicture Mirrored(const RgbPicture& picture) {
    RgbPicture result = picture;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Left and right swapped within each row: column x reads column width - 1 - x. The
                // read is from the untouched argument, not from the result, as an in-place loop
                // would overwrite pixels it still has to read.
                result.pixels[(static_cast<std::size_t>(y) * picture.width + x) * 3 + c] =
                    picture.pixels[(static_cast<std::size_t>(y) * picture.width + picture.width -
                                    1 - x) *
                                       3 +
                                   c];
            }
        }
    }
    return result;
}

// Copies row by row without any bounds check: the rectangle must lie wholly inside the picture,
// with left + width and top + height no greater than its sides.
RgbPicture Cropped(const RgbPicture& picture, int left, int top, int width, int height) {
    RgbPicture result{width, height,
                      std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        std::copy_n(&picture.pixels[(static_cast<std::size_t>(y + top) * picture.width + left) * 3],
                    static_cast<std::size_t>(width) * 3,
                    &result.pixels[static_cast<std::size_t>(y) * width * 3]);
    }
    return result;
}

// A logo: a solid box with a frame over a part of the picture.
RgbPicture WithBox(const RgbPicture& picture, double share, std::uint64_t seed) {
    RgbPicture result = picture;
    std::mt19937_64 random(seed);
    // The box is side wide and side / 2 high, so it covers about half of the given share. A share
    // of 0.02 on 1600 x 1200 gives side 195 and a box of 195 x 97 pixels, close to 1 % of the
    // picture.
    const int side = static_cast<int>(std::sqrt(share * picture.width * picture.height));
    // The remainder keeps the whole box inside the picture, which needs side to be less than the
    // width. The position is drawn before the colour from one generator, so a given seed and
    // picture size yield the same box each time; reordering the draws would change the corpus.
    const int left = static_cast<int>(random() % static_cast<std::uint64_t>(picture.width - side));
    const int top =
        static_cast<int>(random() % static_cast<std::uint64_t>(picture.height - side / 2));
    const std::uint8_t colour[3] = {static_cast<std::uint8_t>(random()),
                                    static_cast<std::uint8_t>(random()), 250};
    for (int y = top; y < std::min(picture.height, top + side / 2); ++y) {
        for (int x = left; x < left + side; ++x) {
            for (int c = 0; c < 3; ++c)
                result.pixels[(static_cast<std::size_t>(y) * picture.width + x) * 3 + c] =
                    colour[c];
        }
    }
    return result;
}

// An Exif segment with the orientation tag, little-endian TIFF.
std::string ExifOrientation(int orientation) {
    // The 32 bytes are the Exif mark (6), the TIFF header with the directory at offset 8 (8), the
    // entry count (2), one entry of 12 and the offset of the next directory (4). Offsets count
    // from the "II", not from the start of the segment.
    const unsigned char body[] = {'E',
                                  'x',
                                  'i',
                                  'f',
                                  0,
                                  0,
                                  'I',
                                  'I',
                                  42,
                                  0,
                                  8,
                                  0,
                                  0,
                                  0,
                                  1,
                                  0,  // one entry
                                  0x12,
                                  0x01,
                                  3,
                                  0,
                                  1,
                                  0,
                                  0,
                                  0,  // Orientation, SHORT, 1
                                  static_cast<unsigned char>(orientation),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0};  // no next IFD
    // The segment length counts its own two bytes but not the marker, so it is 34 here. JPEG
    // stores it high byte first, even though the TIFF data inside is little-endian.
    const std::size_t length = sizeof(body) + 2;
    std::string segment = {static_cast<char>(0xFF), static_cast<char>(0xE1),
                           static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
    segment.append(reinterpret_cast<const char*>(body), sizeof(body));
    return segment;
}

// The JPEG with an Exif orientation: the segment right after SOI.
std::string WithOrientation(const std::string& jpeg, int orientation) {
    // The first two bytes are the SOI marker and the rest follows unchanged, so the stored pixels
    // are the encoder's own and only the way a reader should show them differs.
    return jpeg.substr(0, 2) + ExifOrientation(orientation) + jpeg.substr(2);
}

// Replaces a file of the same name. A failed open leaves the stream in a failed state too, so the
// single test reports both an open and a write that went wrong.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw Error("cannot write " + path);
}

// ---- the corpus ----

struct Label {
    std::string file;
    // Two files form a true pair only if their groups are equal and both kinds pass IsCopyKind.
    int group;
    // Free text that is also matched by value in IsCopyKind and PairKind, and printed in the
    // result rows. It may hold spaces and commas but no tab, as labels.tsv separates its fields by
    // tabs.
    std::string kind;
};

void MakeFolders(const std::string& folder) {
    // Creates each parent in turn: for "/tmp/a/b" the prefixes are "/tmp", "/tmp/a" and
    // "/tmp/a/b". The search starts at 1 to pass over a leading slash. Results of mkdir are not
    // looked at, since a folder that exists already fails too; a folder that could not be made
    // shows when WriteBytes throws.
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        ::mkdir(folder.substr(0, end).c_str(), 0755);
        if (end == std::string::npos) break;
    }
}

// Writes 463 files for 48 originals: 348 copies (7 per group, 8 where a re-encoded one is added)
// and 115 look-alikes (2 or 3 per original). The choices come from o through tables and fixed
// seeds, not from the clock. Files already in the folder are not cleared away.
void MakeCorpus(const std::string& folder) {
    MakeFolders(folder);
    const std::string photos = folder + "/photos";
    ::mkdir(photos.c_str(), 0755);
    std::vector<Label> labels;
    const int sizes[][2] = {{1600, 1200}, {1200, 1600}, {1920, 1080}, {1000, 1000},
                            {1500, 1000}, {1024, 768},  {1280, 960},  {900, 1200}};
    const double scales[] = {0.75, 0.5, 0.42, 0.34, 0.6, 0.8};
    const int qualities[] = {95, 85, 75, 60};
    const Kernel kernels[] = {Kernel::kBox, Kernel::kTriangle, Kernel::kCubic};
    int nextGroup = kOriginals;
    for (int o = 0; o < kOriginals; ++o) {
        const int width = sizes[o % 8][0];
        const int height = sizes[o % 8][1];
        // The seed depends only on o. The "same scene" look-alikes below ask for a larger picture
        // with the same seed, so the two expressions have to change together.
        const RgbPicture photo = MakePhoto(width, height, 9000 + o);
        char base[32];
        std::snprintf(base, sizeof base, "p%03d", o);
        // Writes one picture and records its label in the same step, so labels.tsv and the photos
        // folder cannot drift apart. Suffixes must be unique within one original, or a later file
        // would overwrite an earlier one while both labels stay.
        const auto put = [&](const std::string& suffix, const std::string& bytes, int group,
                             const std::string& kind) {
            const std::string name = std::string(base) + "-" + suffix + ".jpg";
            WriteBytes(photos + "/" + name, bytes);
            labels.push_back({name, group, kind});
        };
        // Rounds each side by itself, so the aspect ratio can shift slightly, as it does in real
        // resized copies. 1600 x 1200 at 0.42 gives 672 x 504. The lower bound of 1 keeps Resized
        // from dividing by zero.
        const auto scaledSize = [&](const RgbPicture& p, double s) {
            return std::make_pair(std::max(1, static_cast<int>(std::lround(p.width * s))),
                                  std::max(1, static_cast<int>(std::lround(p.height * s))));
        };
        put("original", EncodeJpeg(photo, 92, HeaderMarker::kJfif), o, "original");
        if (o % 4 == 0)
            put("reencoded", EncodeJpeg(photo, 80, HeaderMarker::kJfif), o, "same size");
        for (int r = 0; r < 2; ++r) {
            // Steps through the scales two at a time: original 0 gets 0.75 and 0.5, original 1
            // gets 0.42 and 0.34, original 2 gets 0.6 and 0.8, and original 3 starts over. The two
            // copies of one picture thus differ in size.
            const double s = scales[(o * 2 + r) % 6];
            const auto [w, h] = scaledSize(photo, s);
            const RgbPicture small = Resized(photo, w, h, kernels[(o + r) % 3]);
            put("resized" + std::to_string(r),
                EncodeJpeg(small, qualities[(o + r) % 4], HeaderMarker::kJfif), o, "resized");
        }
        // One, two or three quarter turns. The resized copy below takes 4 - turn, the opposite
        // direction, so that with turn 1 or 3 the group holds both a clockwise and a
        // counter-clockwise copy.
        const int turn = 1 + o % 3;
        put("turned", EncodeJpeg(Turned(photo, turn), 88, HeaderMarker::kJfif), o, "turned");
        {
            const auto [w, h] = scaledSize(photo, scales[(o + 3) % 6]);
            put("turnedresized",
                EncodeJpeg(Turned(Resized(photo, w, h, kernels[o % 3]), 4 - turn), 80,
                           HeaderMarker::kJfif),
                o, "turned+resized");
        }
        {
            // Stored turned, with the orientation that shows it upright.
            const int orientations[] = {6, 3, 8};
            // Paired by position with the tags above, and each pair adds up to a full turn: tag 6
            // asks the viewer for one clockwise quarter turn and the pixels are stored with three;
            // 3 goes with two and two, 8 with three and one.
            const int stored[] = {3, 2, 1};
            const int k = o % 3;
            put("exif",
                WithOrientation(EncodeJpeg(Turned(photo, stored[k]), 90, HeaderMarker::kJfif),
                                orientations[k]),
                o, "exif-turned");
        }
        {
            // Stored mirrored (and turned), with the orientation that shows it
            // upright; every other one resized, those of groups whose mirrored
            // look-alike has the original's size, so that no two files hold
            // the same stored pixels.
            const int orientations[] = {2, 4, 5, 7};
            const int tag = orientations[o % 4];
            RgbPicture shown = photo;
            if (o % 2 == 0) {
                const auto [w, h] = scaledSize(photo, scales[(o + 1) % 6]);
                shown = Resized(photo, w, h, kernels[(o + 2) % 3]);
            }
            // The stored form is worked out backwards from the tag: the turn that makes it upright
            // is inverted and applied to the shown picture. Mirroring comes before turning below,
            // and the order matters, because swapping the two gives another picture when the
            // quarter turns are odd.
            const PictureTurn back = InverseTurn(UprightTurn(tag));
            put("exifmirrored",
                WithOrientation(
                    EncodeJpeg(Turned(back.mirrored ? Mirrored(shown) : shown, back.quarterTurns),
                               88, HeaderMarker::kJfif),
                    tag),
                o, "exif-mirrored");
        }
        // Look-alikes: each a group of its own, at the original's size or resized.
        const double lookScale = (o % 2 == 0) ? 1.0 : 0.5;
        // Takes a new group number for each picture, so that no pair with a look-alike can count
        // as true. The resizing comes after the edit, which puts half of the originals'
        // look-alikes at a size where only the scaled search could confuse them with a copy.
        const auto lookAlike = [&](const std::string& suffix, const RgbPicture& picture,
                                   const std::string& kind) {
            RgbPicture shown = picture;
            if (lookScale != 1.0) {
                const auto [w, h] = scaledSize(picture, lookScale);
                shown = Resized(picture, w, h, Kernel::kTriangle);
            }
            put(suffix, EncodeJpeg(shown, 90, HeaderMarker::kJfif), nextGroup++, kind);
        };
        // Spreads the kinds over the originals: 10 each for cases 0, 1 and 2, and 9 each for case
        // 3 and the default.
        switch (o % 5) {
            case 0:
                lookAlike("mirrored", Mirrored(photo), "mirrored");
                lookAlike("box", WithBox(photo, 0.02, o), "box");
                break;
            case 1:
                // A mirror image whose tag only turns it: upright, still a mirror
                // image (in groups without a plain mirrored look-alike, which
                // would be its copy).
                put("mirroredtagged",
                    WithOrientation(EncodeJpeg(Mirrored(photo), 90, HeaderMarker::kJfif),
                                    o % 2 == 0 ? 3 : 6),
                    nextGroup++, "mirrored, tagged");
                lookAlike("brightened", Brightened(photo, 12 + o % 8), "brightened");
                // Cuts a twentieth off each side and enlarges the rest to the old size. At 1200 x
                // 1600 that drops 60 columns left and right and 80 rows above and below, then
                // brings 1080 x 1440 back up.
                lookAlike("zoom",
                          Resized(Cropped(photo, width / 20, height / 20, width - width / 10,
                                          height - height / 10),
                                  width, height, Kernel::kCubic),
                          "zoom 90%");
                break;
            case 2: {
                // Rendered 4 % larger with the original's seed and cut back to its size from near
                // the middle. For 1920 x 1080 the larger picture is 1996 x 1123 and the cut starts
                // at (38, 21), so it stays inside.
                const RgbPicture wider =
                    MakePhoto(width + width / 25, height + height / 25, 9000 + o);
                lookAlike("scene", Cropped(wider, width / 50, height / 50, width, height),
                          "same scene");
                lookAlike("box", WithBox(photo, 0.01, o), "box");
                break;
            }
            case 3:
                lookAlike("mirrored", Mirrored(photo), "mirrored");
                lookAlike("brightened", Brightened(photo, -15), "brightened");
                break;
            default:
                put("mirroredtagged",
                    WithOrientation(EncodeJpeg(Mirrored(photo), 90, HeaderMarker::kJfif), 8),
                    nextGroup++, "mirrored, tagged");
                lookAlike("zoom",
                          Resized(Cropped(photo, width / 20, height / 20, width - width / 10,
                                          height - height / 10),
                                  width, height, Kernel::kTriangle),
                          "zoom 90%");
                lookAlike("scene",
                          Cropped(MakePhoto(width + width / 30, height + height / 30, 9000 + o),
                                  width / 60, height / 60, width, height),
                          "same scene");
                break;
        }
    }
    // Written after the last picture, so a run that throws midway does not get as far as new
    // labels.
    std::ofstream out(folder + "/labels.tsv");
    for (const Label& label : labels)
        out << label.file << '\t' << label.group << '\t' << label.kind << '\n';
    std::fprintf(stderr, "corpus: %zu files in %s\n", labels.size(), photos.c_str());
}

// ---- measuring ----

std::map<std::string, Label> ReadLabels(const std::string& folder) {
    std::map<std::string, Label> labels;
    for (const std::string& line : ReadLines(folder + "/labels.tsv")) {
        std::istringstream fields(line);
        Label label;
        std::string group;
        std::getline(fields, label.file, '\t');
        std::getline(fields, group, '\t');
        // Takes the rest of the line, so a kind such as "mirrored, tagged" comes through whole.
        std::getline(fields, label.kind);
        // Throws if the field is not a number, which ends the program through the handler in main
        // rather than scoring against a broken label.
        label.group = std::stoi(group);
        labels[label.file] = label;
    }
    return labels;
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs the program, its standard output into `output`; returns the wall seconds.
double RunCli(const std::vector<std::string>& arguments, std::string* output) {
    // Named by this process, so two benches running side by side do not share it. Within one
    // process the runs follow one another and reuse the name.
    const std::string outFile = "/tmp/velmora-bench-scaled-" + std::to_string(::getpid()) + ".txt";
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    // The child sends its output to the file and becomes the program. It leaves by _exit if that
    // fails, so that buffered output inherited from the parent is not written a second time.
    // Status 127 then reaches the parent as a failed run. execv does not search PATH, so the first
    // argument must be a path.
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (std::freopen(outFile.c_str(), "w", stdout) == nullptr) ::_exit(127);
        std::freopen("/dev/null", "w", stderr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Taken before the output is read back, so the time covers the start of the process and its
    // whole run but not this program's own reading.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A run that was killed by a signal or returned a non-zero status stops the benchmark, since
    // its time and partial output would otherwise enter the figures.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Error("velmora-cli failed: " + arguments[0]);
    std::ifstream in(outFile, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    *output = bytes.str();
    ::unlink(outFile.c_str());
    return seconds;
}

// The strings must match those MakeCorpus writes. A copy kind left out here would drop from the
// true pairs, and finding it would count against precision.
bool IsCopyKind(const std::string& kind) {
    return kind == "original" || kind == "same size" || kind == "resized" || kind == "turned" ||
           kind == "turned+resized" || kind == "exif-turned" || kind == "exif-mirrored";
}

// Files a pair under what was done to the copy when one side is the original: original and turned
// gives "turned". Two edited copies, say resized and turned, share one row.
std::string PairKind(const Label& a, const Label& b) {
    if (a.kind == "original") return b.kind;
    if (b.kind == "original") return a.kind;
    return "copy of copy";
}

void Measure(const std::string& folder, const std::string& cli, const std::string& baseline,
             long repeat) {
    const std::map<std::string, Label> labels = ReadLabels(folder);
    const std::string photos = folder + "/photos";

    // The true pairs by kind.
    std::map<std::string, int> truePairs;
    std::vector<const Label*> all;
    for (const auto& [name, label] : labels) all.push_back(&label);
    // Visits each unordered pair once. On the full corpus this gives 1092 true pairs: 28 in each
    // of the 12 groups of 8 files and 21 in each of the 36 groups of 7. Of these, 300 involve the
    // original and 792 are copies of copies.
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            if (all[i]->group == all[j]->group && IsCopyKind(all[i]->kind) &&
                IsCopyKind(all[j]->kind)) {
                ++truePairs[PairKind(*all[i], *all[j])];
            }
        }
    }

    double offSeconds = 1e9;
    double onSeconds = 1e9;
    std::string offOutput;
    std::string onOutput;
    // Off and on take turns within a round, so a slow spell of the machine tends to touch both,
    // and the best time of each is kept. The count must be at least 1, or there is no output to
    // score.
    for (long round = 0; round < repeat; ++round) {
        offSeconds =
            std::min(offSeconds, RunCli({cli, "--no-cache", "--no-scaled", photos}, &offOutput));
        onSeconds = std::min(onSeconds, RunCli({cli, "--no-cache", "--scaled", photos}, &onOutput));
    }
    if (!baseline.empty()) {
        std::string baselineOutput;
        RunCli({baseline, "--no-cache", photos}, &baselineOutput);
        // A run with neither option, to check that the default behaves as --no-scaled does. Both
        // it and the baseline have to match byte for byte.
        std::string plain;
        RunCli({cli, "--no-cache", photos}, &plain);
        const bool same = baselineOutput == offOutput && plain == offOutput;
        PrintRow("scaled", "option off: output equals the baseline's, bytes",
                 same ? "identical" : "DIFFERENT", "identical", Verdict(same));
    }

    // Both outputs are scored against the same true pairs, so with the option off the resized and
    // turned copies count as missed and lower its recall. Only the "on" rows carry a target and a
    // verdict.
    for (const auto& [title, output] :
         {std::pair<std::string, const std::string*>{"off", &offOutput},
          std::pair<std::string, const std::string*>{"on", &onOutput}}) {
        std::map<std::string, int> foundTrue;
        std::map<std::string, int> falseFound;
        int found = 0;
        int right = 0;
        std::set<std::pair<std::string, std::string>> seen;
        for (const std::string& line : SplitListLines(*output)) {
            const std::optional<DuplicatePair> pair = ReadDuplicatePair(line);
            if (!pair) continue;
            const auto a = labels.find(BaseName(pair->kept));
            const auto b = labels.find(BaseName(pair->removed));
            // A pair with a file that has no label is left out of both found and right, so stray
            // pictures in the folder do not change precision.
            if (a == labels.end() || b == labels.end()) continue;
            ++found;
            const Label& la = a->second;
            const Label& lb = b->second;
            if (la.group == lb.group && IsCopyKind(la.kind) && IsCopyKind(lb.kind)) {
                ++right;
                ++foundTrue[PairKind(la, lb)];
            } else {
                // Names the side that is a look-alike. When both sides are copies, but of
                // different pictures, the second one's kind is used.
                ++falseFound[IsCopyKind(la.kind) ? lb.kind : la.kind];
            }
        }
        int total = 0;
        for (const auto& [kind, count] : truePairs) total += count;
        // Finding nothing counts as precision 1, which avoids a division by zero; recall shows
        // such a run as 0.
        const double precision = found == 0 ? 1.0 : static_cast<double>(right) / found;
        const double recall = static_cast<double>(right) / total;
        const bool on = title == "on";
        PrintRow("scaled",
                 "option " + title + ": precision (" + std::to_string(right) + " of " +
                     std::to_string(found) + " found pairs)",
                 Fixed(precision, 3), on ? ">= 0.99" : "", on ? Verdict(precision >= 0.99) : "");
        PrintRow("scaled",
                 "option " + title + ": recall (" + std::to_string(right) + " of " +
                     std::to_string(total) + " true pairs)",
                 Fixed(recall, 3), on ? ">= 0.95" : "", on ? Verdict(recall >= 0.95) : "");
        for (const auto& [kind, count] : truePairs) {
            // Indexing the map adds a zero for a kind that was never found, so the kind still gets
            // its row, with recall 0.
            const double kindRecall = static_cast<double>(foundTrue[kind]) / count;
            PrintRow("scaled",
                     "option " + title + ": recall, " + kind + " (" +
                         std::to_string(foundTrue[kind]) + " / " + std::to_string(count) + ")",
                     Fixed(kindRecall, 3), on ? ">= 0.95" : "",
                     on ? Verdict(kindRecall >= 0.95) : "");
        }
        for (const auto& [kind, count] : falseFound) {
            PrintRow("scaled", "option " + title + ": false pairs with a " + kind,
                     std::to_string(count));
        }
    }
    const double ratio = onSeconds / offSeconds;
    PrintRow(
        "scaled",
        "cold run, option off (velmora-cli --no-cache, " + std::to_string(CoreCount()) + " cores)",
        Fixed(offSeconds, 2) + " s");
    PrintRow("scaled", "cold run, option on / off", Fixed(ratio, 2) + "x", "<= 1.3x",
             Verdict(ratio <= 1.3));

    // With a store: a cold run, then a warm one, which takes the keys from it.
    const std::string store =
        "/tmp/velmora-bench-scaled-" + std::to_string(::getpid()) + ".sqlite3";
    std::string cold;
    std::string warm;
    // The store does not exist yet at this point, so this run fills it and the timed ones below
    // reuse it.
    RunCli({cli, "--cache", store, "--scaled", photos}, &cold);
    double warmSeconds = 1e9;
    for (long round = 0; round < repeat; ++round) {
        warmSeconds =
            std::min(warmSeconds, RunCli({cli, "--cache", store, "--scaled", photos}, &warm));
    }
    // SQLite may leave a write-ahead log and a shared memory file beside the database. Those that
    // do not exist make unlink fail, which does no harm here.
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((store + suffix).c_str());
    // Compares with the run that had no store, so a key that changed on its way through the store
    // would show as a difference in the output.
    const bool same = cold == onOutput && warm == onOutput;
    PrintRow("scaled", "option on: cold and warm store runs' output equals --no-cache's",
             same ? "identical" : "DIFFERENT", "identical", Verdict(same));
    PrintRow("scaled", "warm run, option on (keys from the store, pairs judged again)",
             Fixed(warmSeconds, 2) + " s");
}

// The cost of the option on any folder of pictures (the general benchmark
// corpus, whose pictures have few copies at other sizes), and with
// `baseline` whether the output without the option is the baseline's.
void MeasureCost(const std::string& photos, const std::string& cli, const std::string& baseline,
                 long repeat) {
    // The folder has no labels, so nothing here tells right pairs from wrong ones: the rows give
    // record counts and times only.
    double offSeconds = 1e9;
    double onSeconds = 1e9;
    std::string offOutput;
    std::string onOutput;
    for (long round = 0; round < repeat; ++round) {
        offSeconds = std::min(offSeconds, RunCli({cli, "--no-cache", photos}, &offOutput));
        onSeconds = std::min(onSeconds, RunCli({cli, "--no-cache", "--scaled", photos}, &onOutput));
    }
    const std::string where = " (" + std::to_string(JpegFilesIn(photos).size()) + " files)";
    if (!baseline.empty()) {
        std::string baselineOutput;
        RunCli({baseline, "--no-cache", photos}, &baselineOutput);
        const bool same = baselineOutput == offOutput;
        PrintRow("scaled", "option off: output equals the baseline's" + where,
                 same ? "identical" : "DIFFERENT", "identical", Verdict(same));
    }
    PrintRow("scaled", "records without / with the option" + where,
             std::to_string(SplitListLines(offOutput).size()) + " / " +
                 std::to_string(SplitListLines(onOutput).size()));
    const double ratio = onSeconds / offSeconds;
    PrintRow("scaled", "cold run, option off" + where, Fixed(offSeconds, 2) + " s");
    PrintRow("scaled", "cold run, option on / off" + where, Fixed(ratio, 2) + "x", "<= 1.3x",
             Verdict(ratio <= 1.3));
}

// Keys of photo-like brightness fields: a lit gradient with a few blobs.
std::vector<ScaledEntry> SyntheticKeys(long count) {
    // A fixed seed, so repeated runs on one build time the same keys.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int sizes[][2] = {{4000, 3000}, {3000, 4000}, {1920, 1080},
                            {1080, 1920}, {3024, 3024}, {6000, 4000}};
    std::vector<ScaledEntry> entries(static_cast<std::size_t>(count));
    for (ScaledEntry& entry : entries) {
        const auto& size = sizes[random() % 6];
        entry.width = size[0];
        entry.height = size[1];
        // Base brightness from 30 to 220. The gradient adds up to 17.5 either way per axis at the
        // outer cells of a side of 8 (40 x 3.5 / 8), and each blob up to 60 either way.
        const double base = 30 + 190 * unit(random);
        const double gx = 80 * (unit(random) - 0.5);
        const double gy = 80 * (unit(random) - 0.5);
        double blob[3][4];
        for (auto& b : blob) {
            // Centre across and down, radius from 1 to 4 cells, and height, which is negative for
            // a dark blob.
            b[0] = 8 * unit(random);
            b[1] = 8 * unit(random);
            b[2] = 1 + 3 * unit(random);
            b[3] = 120 * (unit(random) - 0.5);
        }
        for (int y = 0; y < kScaledKeySide; ++y) {
            for (int x = 0; x < kScaledKeySide; ++x) {
                double v = base + gx * (x - 3.5) / 8 + gy * (y - 3.5) / 8;
                for (const auto& b : blob) {
                    // Squared distance in units of the blob's radius, so its effect has fallen to
                    // about 37 % one radius from the centre.
                    const double d =
                        ((x - b[0]) * (x - b[0]) + (y - b[1]) * (y - b[1])) / (b[2] * b[2]);
                    v += b[3] * std::exp(-d);
                }
                // The parts can add up to more than 255 or less than 0, and without the clamp such
                // a cell would wrap round to the opposite brightness.
                entry.key.cells[static_cast<std::size_t>(y * kScaledKeySide + x)] =
                    static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
        }
        entry.key.present = true;
    }
    return entries;
}

void MeasureKeys(long count, long repeat) {
    const std::vector<ScaledEntry> entries = SyntheticKeys(count);
    double best = 1e9;
    std::size_t candidates = 0;
    for (long round = 0; round < repeat; ++round) {
        const auto start = std::chrono::steady_clock::now();
        // The keys are built before the clock starts. The result lives only to the end of this
        // statement, so freeing it is part of the measured time.
        candidates = ScaledCandidates(entries).size();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    PrintRow("scaled",
             "candidate search on " + std::to_string(count) + " keys, one core (" +
                 std::to_string(candidates) + " candidates)",
             Fixed(best, 3) + " s", "<= 2 s", Verdict(best <= 2.0));
}

}  // namespace
}  // namespace velmora::bench

// The options are independent, not exclusive: --out and --corpus with one folder make the corpus
// and then measure it, in that order. The exit status is 1 after an exception and 0 otherwise,
// whatever the verdict rows say.
int main(int argc, char** argv) {
    using namespace velmora::bench;
    try {
        const Options options(argc, argv);
        const long repeat = options.Number("repeat", 3);
        if (options.Has("out")) MakeCorpus(options.Text("out"));
        if (options.Has("corpus")) {
            Measure(options.Text("corpus"),
                    options.Text("cli", "build/bench-release/bin/velmora-cli"),
                    options.Text("baseline"), repeat);
        }
        if (options.Has("cost")) {
            MeasureCost(options.Text("cost"),
                        options.Text("cli", "build/bench-release/bin/velmora-cli"),
                        options.Text("baseline"), repeat);
        }
        if (options.Has("keys")) MeasureKeys(options.Number("keys", 100000), repeat);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora-bench-scaled: %s\n", error.what());
        return 1;
    }
}
