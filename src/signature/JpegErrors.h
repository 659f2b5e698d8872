#pragma once

#include <csetjmp>
// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>

#include <jpeglib.h>

// libjpeg's error manager for code that keeps each libjpeg call under a
// setjmp: libjpeg's default fatal error ends the process, this one formats
// the message and jumps back to the caller's setjmp, where the libjpeg
// object is destroyed and the message becomes a C++ error.
namespace velmora {

struct JpegErrorManager {
    jpeg_error_mgr base;  // first member: libjpeg hands back its address
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool tooManyScans;  // set by the decoder's scan limit before it jumps
};

// libjpeg's standard manager in `errors`, with fatal errors jumping to
// errors->jump after formatting into errors->message; for the err member of
// a compress or decompress object.
jpeg_error_mgr* UseJumpingErrors(JpegErrorManager* errors);

}  // namespace velmora
