/*
 * Draws a synthetic scene, derives true copies and look-alikes from it pixel by pixel, writes them
 * as JPEG files into a temporary folder and checks which pairs the search for scaled copies
 * reports. The picture helpers return new pictures and leave their input alone, so they can be
 * chained, as in a turn of a resize. An attribute run has to come before the search, since it
 * turns plain paths into the entries that the search reads and fills the keys and reduced pictures
 * it may use. The judgement tests go through that whole path, the store test repeats it over a
 * cache file, and the last tests call the size and candidate functions directly with made-up sizes
 * and keys.
 */
#include "compare/ScaledSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "cache/ResultCache.h"
#include "compare/DuplicateSearch.h"
#include "filelist/ListEntry.h"
#include "signature/AttributeEngine.h"
#include "signature/ExifOrientation.h"
#include "signature/JpegDecoder.h"
#include "signature/ListAttributes.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"
#include "util/TextOrder.h"

namespace velmora {
namespace {

using test::Rgb;

// An RGB picture for making copies of.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    // Pixels lie row by row from the top left. There is no range check, so callers keep x below
    // width and y below height; the factors are widened before the multiplication so that it is
    // not done in int.
    Rgb At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

std::uint8_t Clamp(double value) {
    // The cast cuts off the fraction, so adding a half rounds to the nearest value: 99.6 becomes
    // 100.1 and then 100. Limiting comes first, so the largest sum is 255.5, which still gives 255
    // and cannot wrap round.
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0) + 0.5);
}

// A scene with smooth light, discs and fine texture, whose details lie at
// places relative to the picture's size.
Picture Scene(int width, int height) {
    Picture picture{width, height, {}};
    picture.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixel centres as fractions of the width and height. The same fractions give the same
            // colours at any size, which is why a 960x720 scene shows the same picture as a
            // 480x360 one.
            const double u = (x + 0.5) / width;
            const double v = (y + 0.5) / height;
            // The discs lie off centre and differ in size and sign, so a turned or mirrored scene
            // is a different picture from the original and the tests can tell them apart.
            const double disc1 = std::hypot(u - 0.3, v - 0.4) < 0.15 ? 70 : 0;
            const double disc2 = std::hypot(u - 0.72, v - 0.65) < 0.1 ? -60 : 0;
            const double texture = 18 * std::sin(u * 60) * std::cos(v * 45);
            picture.pixels.push_back({Clamp(60 + 120 * u + disc1 + texture),
                                      Clamp(90 + 80 * v + disc2 - texture),
                                      Clamp(200 - 100 * u * v + disc1 / 2 + disc2)});
        }
    }
    return picture;
}

// Each pixel the average of the pixels whose centres fall within its area.
Picture Resized(const Picture& picture, int width, int height) {
    Picture result{width, height, {}};
    for (int y = 0; y < height; ++y) {
        // Whole-number bounds share the source rows out without gaps when shrinking. From 360 rows
        // to 270, rows 0, 1 and 2 take source rows 0, 1 and 2 to 3. When enlarging, both bounds
        // can be equal; the maximum then keeps one row in the box, so the division by n below
        // never meets zero.
        const int top = y * picture.height / height;
        const int bottom = std::max(top + 1, (y + 1) * picture.height / height);
        for (int x = 0; x < width; ++x) {
            const int left = x * picture.width / width;
            const int right = std::max(left + 1, (x + 1) * picture.width / width);
            double r = 0, g = 0, b = 0;
            for (int sy = top; sy < bottom; ++sy) {
                for (int sx = left; sx < right; ++sx) {
                    const Rgb c = picture.At(sx, sy);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                }
            }
            const double n = static_cast<double>((bottom - top) * (right - left));
            result.pixels.push_back({Clamp(r / n), Clamp(g / n), Clamp(b / n)});
        }
    }
    return result;
}

// Turned clockwise by quarter turns.
Picture Turned(const Picture& picture, int quarterTurns) {
    // An odd number of quarter turns swaps the sides. The result is filled by appending in row
    // order, so its width must be right before the first pixel goes in.
    const bool odd = (quarterTurns & 1) != 0;
    Picture result{odd ? picture.height : picture.width, odd ? picture.width : picture.height, {}};
    const int w = picture.width;
    const int h = picture.height;
    for (int y = 0; y < result.height; ++y) {
        for (int x = 0; x < result.width; ++x) {
            // Only the last two bits count, so four turns are the same as none.
            switch (quarterTurns & 3) {
                case 1:
                    // The left column read from the bottom up becomes the top row. For a 480x360
                    // source the result is 360x480, and its top right pixel (359, 0) comes from
                    // (0, 0), which makes the turn clockwise.
                    result.pixels.push_back(picture.At(y, h - 1 - x));
                    break;
                case 2:
                    result.pixels.push_back(picture.At(w - 1 - x, h - 1 - y));
                    break;
                case 3:
                    // Three clockwise turns are one turn the other way: the source's top left
                    // pixel ends at the bottom left of the result.
                    result.pixels.push_back(picture.At(w - 1 - y, x));
                    break;
                default:
                    result.pixels.push_back(picture.At(x, y));
            }
        }
    }
    return result;
}

Picture Mirrored(const Picture& picture) {
    Picture result = picture;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // Reads from the untouched input and not from the result; reading from the result
            // would mirror the left half back onto the right.
            result.pixels[static_cast<std::size_t>(y * picture.width + x)] =
                picture.At(picture.width - 1 - x, y);
        }
    }
    return result;
}

Picture Brightened(const Picture& picture, int offset) {
    Picture result = picture;
    for (Rgb& c : result.pixels) {
        // Channels near white stop at 255 instead of wrapping, so an offset of 14 turns both 245
        // and 250 into 255.
        c = {Clamp(c.r + offset), Clamp(c.g + offset), Clamp(c.b + offset)};
    }
    return result;
}

// A solid box over a part, as a logo.
Picture WithBox(const Picture& picture) {
    Picture result = picture;
    // At 480x360 the box covers rows 36 to 80 and columns 240 to 319, which is 80x45 pixels or
    // about 2 % of the picture. Such a small change must be enough for a refusal.
    for (int y = picture.height / 10; y < picture.height / 10 + picture.height / 8; ++y) {
        for (int x = picture.width / 2; x < picture.width / 2 + picture.width / 6; ++x) {
            result.pixels[static_cast<std::size_t>(y * picture.width + x)] = {250, 250, 30};
        }
    }
    return result;
}

// The middle 90 % enlarged to the whole picture.
Picture Zoomed(const Picture& picture) {
    Picture result{picture.width, picture.height, {}};
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // Takes the nearest source pixel without averaging, so about one in ten is repeated.
            // At 480x360 the columns read run from 24 to 455 and the rows from 18 to 341, so the
            // reads stay inside the picture.
            result.pixels.push_back(
                picture.At(picture.width / 20 + x * 9 / 10, picture.height / 20 + y * 9 / 10));
        }
    }
    return result;
}

void Write(const std::string& path, const Picture& picture, int quality) {
    test::JpegOptions options;
    options.width = picture.width;
    options.height = picture.height;
    options.quality = quality;
    // The callback holds a reference to the picture, which is enough because the options do not
    // outlive this call.
    options.pixel = [&picture](int x, int y) { return picture.At(x, y); };
    test::WriteJpeg(path, options);
}

// A file that shows `upright` when its Exif orientation is read: its pixels
// stored placed the other way.
void WriteWithOrientation(const std::string& path, const Picture& upright, int orientation) {
    // A reader applies the upright turn of the orientation, so the stored pixels need its inverse.
    // For orientation 6, shown by a quarter turn clockwise, the pixels are stored with three
    // quarter turns, and a 480x360 picture becomes a 360x480 file.
    const PictureTurn back = InverseTurn(UprightTurn(orientation));
    // Mirroring comes before turning. With an odd number of quarter turns the two do not commute,
    // so the other order would store a different picture for orientations 5 and 7.
    Picture stored = back.mirrored ? Mirrored(upright) : upright;
    stored = Turned(stored, back.quarterTurns);
    test::JpegOptions options;
    options.width = stored.width;
    options.height = stored.height;
    options.marker = test::Marker::kExif;
    options.orientation = orientation;
    options.pixel = [&stored](int x, int y) { return stored.At(x, y); };
    test::WriteJpeg(path, options);
}

// The records the pass finds among the files, with keys and reduced
// pictures from the attribute run; the pass decodes nothing then, and finds
// the same with its own decodes at 1/8.
std::vector<std::string> ScaledRecords(const std::vector<std::string>& paths) {
    // The attribute run rewrites its list in place. Working on a copy keeps the plain paths, which
    // are needed again below for the lookup and for a second run.
    std::vector<std::string> entries = paths;
    ScaledKeys keys;
    // A budget of 1 MiB. It has to hold the reduced pictures of all the files, which the count
    // check after the run confirms; otherwise the search would have to decode and the expectation
    // of zero decodes would fail.
    ReducedPictures kept(std::uint64_t{1} << 20);
    AttributeOptions options(1);
    options.keys = &keys;
    options.pictures = &kept;
    AttributeEntries(entries, options);
    EXPECT_EQ(keys.size(), paths.size());
    EXPECT_EQ(kept.Count(), paths.size());
    const std::vector<PictureEntry> pictures = ReadPictureEntries(entries);
    // Atomic, so that the count stays right even if the search calls the source from several
    // threads at once.
    std::atomic<int> decodes{0};
    const ScaledOrientationSource orientation = [](const std::string& path) {
        return ReadExifOrientation(path);
    };
    const ScaledPictureSource source = [&decodes](const std::string& path, DecodeScale scale,
                                                  Bitmap& bitmap) {
        EXPECT_EQ(scale, DecodeScale::kEighth);
        ++decodes;
        LoadScaledPicture(path, scale, bitmap);
    };
    SortedStringList withKept;
    // With all reduced pictures at hand the source must not be called at all, although it is
    // passed in. The records of this search are the reference for the two that follow.
    FindScaledCopies(pictures, &keys, &kept, ComparisonSettings{}, source, 2, ScaledProgress{},
                     withKept, orientation);
    EXPECT_EQ(decodes.load(), 0);
    SortedStringList decoded;
    // Without kept pictures, what the search needs to see has to come through the source, and the
    // records must not depend on that.
    FindScaledCopies(pictures, &keys, nullptr, ComparisonSettings{}, source, 2, ScaledProgress{},
                     decoded, orientation);
    EXPECT_EQ(decoded.Lines(), withKept.Lines());
    // A budget with room for the first picture only: the pass decodes the other.
    std::vector<std::string> again = paths;
    const Bitmap* first = kept.Find(paths[0]);
    // The budget is exactly the size of the first picture. If that picture was not kept, the
    // budget is zero and the count check below fails, without a null pointer being followed.
    ReducedPictures some(first != nullptr ? first->ByteSize() : 0);
    options.pictures = &some;
    AttributeEntries(again, options);
    EXPECT_EQ(some.Count(), 1u);
    SortedStringList partly;
    // The search without kept pictures has already raised the counter, so it must be cleared
    // before this one is measured.
    decodes = 0;
    FindScaledCopies(pictures, &keys, &some, ComparisonSettings{}, source, 2, ScaledProgress{},
                     partly, orientation);
    // At most one and not exactly one: when the pair is ruled out without a look at its pixels,
    // nothing needs decoding.
    EXPECT_LE(decodes.load(), 1);
    EXPECT_EQ(partly.Lines(), withKept.Lines());
    return withKept.Lines();
}

struct CopyCase {
    const char* name;
    // A plain function pointer, so the lambdas in the case list must not capture anything.
    Picture (*make)(const Picture& original);
    bool copy;  // a copy the pass pairs with the original
    // 1-8: the copy is what shows upright of a file stored with this Exif
    // orientation; 0: a plain file.
    int orientation = 0;
};

// Instantiation registers these tests under a suite name with the prefix Cases/, so the plain test
// further down can use the same suite name without a clash of fixtures.
class ScaledJudgementTest : public ::testing::TestWithParam<CopyCase> {};

// Copies at several scales, turned and Exif-turned copies are paired with
// the original, the larger picture kept; look-alikes are refused.
TEST_P(ScaledJudgementTest, PairsCopiesAndRefusesLookAlikes) {
    const CopyCase& c = GetParam();
    const test::TempDir folder;
    const Picture original = Scene(480, 360);
    const std::string originalPath = folder.File("original.jpg");
    const std::string copyPath = folder.File("copy.jpg");
    // The original is written at quality 92 and a plain copy at 80, so even a copy with unchanged
    // size and content differs in its compression.
    Write(originalPath, original, 92);
    const Picture copy = c.make(original);
    if (c.orientation != 0) {
        WriteWithOrientation(copyPath, copy, c.orientation);
    } else {
        Write(copyPath, copy, 80);
    }
    const std::vector<std::string> records = ScaledRecords({originalPath, copyPath});
    if (!c.copy) {
        // The message is evaluated only when the check fails, that is, when there is a first
        // record to show.
        EXPECT_TRUE(records.empty()) << records.front();
        return;
    }
    // Stops the test here, since reading the first record of an empty list would be out of bounds.
    ASSERT_EQ(records.size(), 1u);
    const std::optional<DuplicatePair> pair = ReadDuplicatePair(records[0]);
    ASSERT_TRUE(pair);
    // Strictly larger, so for equal pixel counts, as after a plain turn, the original is expected
    // to be kept. Only the 640x480 case has more pixels than the original, 307200 against 172800.
    const bool copyLarger = copy.width * copy.height > original.width * original.height;
    EXPECT_EQ(pair->kept, copyLarger ? copyPath : originalPath);
}

// In the Exif cases the lambda gives what shows upright. ExifMirrored is therefore a true copy
// with mirrored stored pixels, while ExifTaggedMirror shows a mirror image and is refused. AThird
// and BelowAThird lie on both sides of the size limit, with 160 and 144 of 480 columns.
// OtherAspect changes 4:3 to 6:5. The names become part of the test names, so they must be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaledJudgementTest,
    ::testing::Values(
        CopyCase{"Half", [](const Picture& p) { return Resized(p, 240, 180); }, true},
        CopyCase{"ThreeQuarters", [](const Picture& p) { return Resized(p, 360, 270); }, true},
        CopyCase{"AThird", [](const Picture& p) { return Resized(p, 160, 120); }, true},
        CopyCase{"Larger", [](const Picture&) { return Resized(Scene(960, 720), 640, 480); }, true},
        CopyCase{"Turned90", [](const Picture& p) { return Turned(p, 1); }, true},
        CopyCase{"Turned180", [](const Picture& p) { return Turned(p, 2); }, true},
        CopyCase{"Turned270Resized",
                 [](const Picture& p) { return Turned(Resized(p, 300, 225), 3); }, true},
        CopyCase{"ExifTurned", [](const Picture& p) { return p; }, true, 6},
        CopyCase{"ExifHalfTurnedResized", [](const Picture& p) { return Resized(p, 240, 180); },
                 true, 3},
        CopyCase{"ExifMirrored", [](const Picture& p) { return p; }, true, 2},
        CopyCase{"ExifMirroredUpsideDown", [](const Picture& p) { return Resized(p, 360, 270); },
                 true, 4},
        CopyCase{"ExifTransposedResized", [](const Picture& p) { return Resized(p, 240, 180); },
                 true, 5},
        CopyCase{"ExifTransversedTurned",
                 [](const Picture& p) { return Turned(Resized(p, 300, 225), 1); }, true, 7},
        CopyCase{"ExifTurnedBackTurned", [](const Picture& p) { return Turned(p, 2); }, true, 8},
        CopyCase{"ExifTaggedMirror", [](const Picture& p) { return Mirrored(p); }, false, 3},
        CopyCase{"ExifMirroredMirror",
                 [](const Picture& p) { return Resized(Mirrored(p), 240, 180); }, false, 2},
        CopyCase{"BelowAThird", [](const Picture& p) { return Resized(p, 144, 108); }, false},
        CopyCase{"OtherAspect", [](const Picture& p) { return Resized(p, 240, 200); }, false},
        CopyCase{"Mirrored", [](const Picture& p) { return Resized(Mirrored(p), 240, 180); },
                 false},
        CopyCase{"Brightened",
                 [](const Picture& p) { return Resized(Brightened(p, 14), 240, 180); }, false},
        CopyCase{"Box", [](const Picture& p) { return Resized(WithBox(p), 360, 270); }, false},
        CopyCase{"Zoomed", [](const Picture& p) { return Resized(Zoomed(p), 240, 180); }, false}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// Small pictures leave few cells: a copy at a third of a small picture is
// still paired, and a box over such a copy is still refused.
TEST(ScaledJudgementTest, SmallPicturesFewCells) {
    const test::TempDir folder;
    // Both sizes divide evenly by three, so the copies of 40x30 and 64x48 keep the aspect and lie
    // exactly on the limit of a third.
    for (const auto& [width, height] : {std::pair{120, 90}, std::pair{192, 144}}) {
        const Picture original = Scene(width, height);
        const std::string originalPath = folder.File("original.jpg");
        const std::string copyPath = folder.File("copy.jpg");
        Write(originalPath, original, 92);
        Write(copyPath, Resized(original, width / 3, height / 3), 92);
        EXPECT_EQ(ScaledRecords({originalPath, copyPath}).size(), 1u) << width << "x" << height;
        // Overwrites the earlier copy under the same path. That does not disturb the result,
        // because ScaledRecords starts with empty keys and pictures at each call. In the 40x30
        // copy the box is only about 7 by 4 pixels.
        Write(copyPath, Resized(WithBox(original), width / 3, height / 3), 92);
        EXPECT_TRUE(ScaledRecords({originalPath, copyPath}).empty()) << width << "x" << height;
    }
}

// The keys go into the store with the attributes: a warm run computes no
// key, and a store made with the option off gets its keys from the pass,
// which decodes each picture once for them.
TEST(ScaledKeyStoreTest, AWarmRunDecodesNoPictureForItsKeys) {
    const test::TempDir folder;
    const Picture original = Scene(480, 360);
    const std::vector<std::string> paths = {folder.File("a.jpg"), folder.File("b.jpg")};
    Write(paths[0], original, 92);
    Write(paths[1], Resized(original, 240, 180), 80);
    RunningSettings settings;
    settings.findScaledCopies = true;
    struct Run {
        std::size_t attributesRead = 0;
        std::size_t keysKept = 0;     // by the attribute run
        std::size_t keysDecoded = 0;  // by the pass, for missing keys
        std::vector<std::string> records;
    };
    // A run with the option on and the store at `store`.
    const auto run = [&](const std::string& store) {
        // Opened anew for each run and closed at its end, so a later run can only know what the
        // earlier one left in the file.
        ResultCache cache(store);
        EXPECT_TRUE(cache.Usable()) << cache.Warning();
        Run result;
        std::vector<std::string> entries = paths;
        ScaledKeys keys;
        AttributeOptions options(1);
        options.keys = &keys;
        result.attributesRead = AttributeEntriesWith(cache, entries, options);
        // Must be read before the search, which adds the missing keys to the same collection;
        // afterwards the count is that of all the pictures in either case.
        result.keysKept = keys.size();
        ScaledProgress progress;
        // Keeps the largest total that the search announces. If it never reports a step for keys,
        // the value stays at zero, which is what a warm run expects.
        progress.keysStep = [&](std::size_t, std::size_t total) {
            result.keysDecoded = std::max(result.keysDecoded, total);
        };
        SortedStringList duplicates;
        SearchScaledCopiesWith(cache, ReadPictureEntries(entries), &keys, nullptr, settings,
                               progress, duplicates);
        EXPECT_EQ(keys.size(), paths.size());
        result.records = duplicates.Lines();
        return result;
    };
    const std::string store = folder.File("store.sqlite3");
    const Run cold = run(store);
    EXPECT_EQ(cold.attributesRead, 2u);
    EXPECT_EQ(cold.keysKept, 2u);
    EXPECT_EQ(cold.keysDecoded, 0u);
    ASSERT_EQ(cold.records.size(), 1u);
    // The same file again: the attributes and keys now come from the store, and the result must
    // still be the same record.
    const Run warm = run(store);
    EXPECT_EQ(warm.attributesRead, 0u);
    EXPECT_EQ(warm.keysKept, 2u);
    EXPECT_EQ(warm.keysDecoded, 0u);
    EXPECT_EQ(warm.records, cold.records);

    const std::string before = folder.File("before.sqlite3");  // made with the option off
    {
        // The block closes this cache before the next run opens the same file. The options carry
        // no keys, so only attributes are stored.
        ResultCache cache(before);
        std::vector<std::string> entries = paths;
        AttributeEntriesWith(cache, entries, AttributeOptions(1));
    }
    // The attributes are found, so the attribute run reads no file and yields no keys. The search
    // has to make both of them itself.
    const Run first = run(before);
    EXPECT_EQ(first.attributesRead, 0u);
    EXPECT_EQ(first.keysKept, 0u);
    EXPECT_EQ(first.keysDecoded, 2u);
    EXPECT_EQ(first.records, cold.records);
    // Shows that the search wrote its keys back to the store, since no attribute run ever computed
    // them for this file.
    const Run next = run(before);
    EXPECT_EQ(next.keysKept, 2u);
    EXPECT_EQ(next.keysDecoded, 0u);
    EXPECT_EQ(next.records, cold.records);
}

// Sizes that a resize or a turn of one picture can give, and no others.
TEST(ScaledSizesFitTest, AcceptsResizesAndTurnsOnly) {
    struct Case {
        int w1, h1, w2, h2, turns;
        bool fit;
    };
    // With a height of 600 the exact width is 800: one pixel more passes as rounding, five do not.
    // A third of 1600 is 533.3, so 534 is accepted. For an odd turn the sides are compared
    // crosswise. Equal sizes are refused only without a turn.
    for (const Case& c : std::vector<Case>{
             {1600, 1200, 800, 600, 0, true},
             {1600, 1200, 801, 600, 0, true},   // rounded
             {1600, 1200, 805, 600, 0, false},  // another aspect
             {1600, 1200, 600, 800, 1, true},
             {1600, 1200, 600, 800, 0, false},
             {1600, 1200, 1600, 1200, 0, false},  // the same-size comparison's
             {1600, 1200, 1600, 1200, 2, true},
             {1000, 1000, 1000, 1000, 1, true},
             {1600, 1200, 534, 400, 0, true},   // a third
             {1600, 1200, 480, 360, 0, false},  // less than a third
             {800, 600, 1600, 1200, 0, false},  // the larger first
         }) {
        EXPECT_EQ(ScaledSizesFit(c.w1, c.h1, c.w2, c.h2, c.turns), c.fit)
            << c.w1 << "x" << c.h1 << " " << c.w2 << "x" << c.h2 << " turned " << c.turns;
    }
}

// A turned key is the key of the turned picture; the candidates name each
// pair once with the turn that brings the larger onto the smaller.
TEST(ScaledCandidatesTest, ProposesTheTurnedPairOnce) {
    ScaledKey key;
    key.present = true;
    // Values rise by 3 per cell and drop back every seventh: cell 6 holds 84 and cell 7 holds 21.
    // Larger sums wrap round at 256, which the cast to an unsigned byte defines.
    for (int i = 0; i < kScaledKeyCells; ++i)
        key.cells[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 3 + (i % 7) * 11);
    ScaledKey other = key;
    for (std::uint8_t& cell : other.cells) cell = static_cast<std::uint8_t>(255 - cell);
    // Candidates name entries by their position here, so the order matters to the checks below.
    // Entry 1 carries the matching key but the wrong shape, and entry 3 has a fitting shape but an
    // inverted key, so size and key are each tested alone.
    const std::vector<ScaledEntry> entries = {
        {1600, 1200, key},
        {1000, 1200, TurnedKey(key, 1)},  // another aspect: never
        {600, 800, TurnedKey(key, 1)},
        {800, 600, other},        // another picture
        {800, 600, ScaledKey{}},  // no key
    };
    const std::vector<ScaledCandidate> candidates = ScaledCandidates(entries);
    ASSERT_FALSE(candidates.empty());
    // The turn used to build entry 2 must come first. The loop below leaves room for further
    // candidates, for instance with three quarter turns, which the sizes also allow, as long as
    // they name the same two entries.
    EXPECT_EQ(candidates[0], (ScaledCandidate{0, 2, 1}));
    for (const ScaledCandidate& candidate : candidates) {
        EXPECT_EQ(candidate.larger, 0u);
        EXPECT_EQ(candidate.smaller, 2u) << "turned " << candidate.quarterTurns;
    }
    // One and three quarter turns make a full one, so turning must neither lose nor alter a cell.
    EXPECT_EQ(TurnedKey(TurnedKey(key, 1), 3), key);
}

// Upright pictures of one size: a pair whose stored pixels lie alike is the
// same-size comparison's; one whose tags place them otherwise is proposed.
TEST(ScaledCandidatesTest, LeavesStoredSameSizePairsToTheSameSizeComparison) {
    ScaledKey key;
    key.present = true;
    for (int i = 0; i < kScaledKeyCells; ++i)
        key.cells[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 3 + (i % 7) * 11);
    struct Case {
        const char* name;
        ScaledEntry second;
        bool proposed;
    };
    // The key describes the upright picture and the last number is the Exif orientation, where 1
    // means stored as shown. With equal keys, orientation 3 means that the stored pixels are half
    // a turn apart, so the pair is proposed. A key turned by two with orientation 3 means that the
    // stored pixels are alike again, so it is left out.
    for (const Case& c : std::vector<Case>{
             {"untagged", {800, 600, key, 1}, false},
             {"tagged half way", {800, 600, key, 3}, true},
             {"tagged mirror", {800, 600, key, 2}, true},
             {"tagged a quarter", {800, 600, key, 6}, true},
             {"turned and tagged back", {800, 600, TurnedKey(key, 2), 3}, false},
             {"mirrored and tagged back",
              {800, 600, TurnedKey(key, PictureTurn{true, 0}), 2},
              false},
         }) {
        // The first picture stays untagged, so the outcome depends on the second alone.
        const std::vector<ScaledEntry> entries = {{800, 600, key, 1}, c.second};
        const std::vector<ScaledCandidate> candidates = ScaledCandidates(entries);
        EXPECT_EQ(!candidates.empty(), c.proposed) << c.name;
    }
}

}  // namespace
}  // namespace velmora
