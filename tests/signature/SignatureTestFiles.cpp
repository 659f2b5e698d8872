/*
 * Makes unusual JPEGs in memory and decodes files with the external djpeg program, so that tests
 * have a reference picture from another decoder. Both encoders hand CompressJpeg a row filler, and
 * the many-scan one also a hook that installs its own scan script. The decode runs djpeg as a
 * child process, waits for it, then parses the PNM file it wrote into a Bitmap. Problems there are
 * reported as test failures and give back an empty bitmap, so callers continue after them.
 */
#include "SignatureTestFiles.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <jpeglib.h>

#include "support/TestJpeg.h"

extern char** environ;

namespace velmora::test {

std::vector<std::uint8_t> EncodeCmykJpeg(int width, int height) {
    return CompressJpeg(width, height, 4, JCS_CMYK, nullptr, [width](int y, unsigned char* row) {
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < 4; ++k) {
                // Each ink gets its own offset, and the sum wraps at 256: x = 10, y = 20, k = 3
                // gives 70 + 60 + 150 = 280, stored as 24.
                row[static_cast<std::size_t>(x) * 4 + k] =
                    static_cast<JSAMPLE>((x * 7 + y * 3 + k * 50) & 0xFF);
            }
        }
    });
}

std::vector<std::uint8_t> EncodeManyScanJpeg(int width, int height, int passes) {
    std::vector<jpeg_scan_info> scans;
    // The DC scan comes first because a progressive file must send a component's DC before its AC.
    // It may interleave all three components; an AC scan may hold only one.
    scans.push_back(jpeg_scan_info{3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int component = 0; component < 3; ++component) {
        for (int k = 1; k < DCTSIZE2; ++k) {
            for (int pass = 0; pass < passes; ++pass) {
                // Each pass sends one bit lower than the last and ends at bit 0. With three passes
                // (ah, al) runs (0, 2), (2, 1), (1, 0); ah must equal the previous al, and 0 marks
                // a first pass.
                const int al = passes - 1 - pass;
                const int ah = pass == 0 ? 0 : al + 1;
                scans.push_back(jpeg_scan_info{1, {component, 0, 0, 0}, k, k, ah, al});
            }
        }
    }
    const auto configure = [&scans](jpeg_compress_struct& cinfo) {
        // libjpeg keeps this pointer rather than a copy, so `scans` has to live, unchanged, until
        // CompressJpeg returns.
        cinfo.scan_info = scans.data();
        cinfo.num_scans = static_cast<int>(scans.size());
    };
    const std::size_t samples = static_cast<std::size_t>(width) * 3;
    return CompressJpeg(width, height, 3, JCS_RGB, configure, [samples](int y, unsigned char* row) {
        for (std::size_t i = 0; i < samples; ++i) {
            row[i] = static_cast<JSAMPLE>((i * 5 + static_cast<std::size_t>(y) * 9) & 0xFF);
        }
    });
}

std::optional<std::string> FindDjpeg() {
    // The first executable candidate wins; PATH is not searched.
    for (const char* candidate : {"/usr/bin/djpeg", "/usr/local/bin/djpeg"}) {
        if (::access(candidate, X_OK) == 0) return std::string(candidate);
    }
    return std::nullopt;
}

namespace {

// Skips blanks and "#" comments, then reads a decimal number.
int ReadPnmNumber(std::istream& in) {
    // Peeking leaves the first digit in the stream for the extraction below. End of input is
    // neither "#" nor blank, so it ends the loop too.
    for (;;) {
        const int c = in.peek();
        if (c == '#') {
            std::string comment;
            std::getline(in, comment);
        } else if (std::isspace(c)) {
            in.get();
        } else {
            break;
        }
    }
    // Stays -1 at end of input, while text that is no number gives 0; the caller refuses both.
    int value = -1;
    in >> value;
    return value;
}

}  // namespace

Bitmap DecodeWithDjpeg(const std::string& jpegPath, int denominator) {
    Bitmap bitmap;
    const std::optional<std::string> djpeg = FindDjpeg();
    if (!djpeg) {
        ADD_FAILURE() << "djpeg not found: install libjpeg-turbo-progs (scripts/install-deps.sh)";
        return bitmap;
    }
    const std::string outPath = jpegPath + ".pnm";
    const std::string scale = "1/" + std::to_string(denominator);
    std::vector<std::string> args = {*djpeg,     "-scale", scale,   "-pnm",
                                     "-outfile", outPath,  jpegPath};
    // These pointers reach into the strings of `args`, which must not change or go away before the
    // spawn. No shell is involved, so blanks in the path need no quoting.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start " << *djpeg;
        return bitmap;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal counts as failure, and so does the non-zero status djpeg gives after mere
    // warnings.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "djpeg failed on " << jpegPath;
        return bitmap;
    }

    const std::vector<std::uint8_t> bytes = ReadFileBytes(outPath);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string magic;
    in >> magic;
    const int width = ReadPnmNumber(in);
    const int height = ReadPnmNumber(in);
    const int maxValue = ReadPnmNumber(in);
    in.get();  // the single blank before the samples
    const int channels = magic == "P6" ? 3 : (magic == "P5" ? 1 : 0);
    // A maximum of 255 means one byte per sample, which the size check and the copy below rely on.
    if (channels == 0 || width <= 0 || height <= 0 || maxValue != 255) {
        ADD_FAILURE() << "unexpected djpeg output " << magic << " " << width << "x" << height;
        return bitmap;
    }
    // The header's length varies with its numbers. "P6", "4 3" and "255", each with a line end,
    // take 11 bytes, so a 4 by 3 colour picture needs 11 + 36 = 47.
    const std::size_t offset = static_cast<std::size_t>(in.tellg());
    if (bytes.size() < offset + static_cast<std::size_t>(width) * height * channels) {
        ADD_FAILURE() << "short djpeg output for " << jpegPath;
        return bitmap;
    }
    bitmap.Resize(width, height);
    // PNM rows have no padding, so one pointer runs through the whole picture.
    const std::uint8_t* sample = bytes.data() + offset;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, sample += channels) {
            bitmap.SetPixel(x, y,
                            channels == 3 ? MakeColor(sample[0], sample[1], sample[2])
                                          : MakeColor(sample[0], sample[0], sample[0]));
        }
    }
    std::remove(outPath.c_str());
    return bitmap;
}

}  // namespace velmora::test
