/*
 * Makes libjpeg's fatal errors return by longjmp, so the caller's setjmp on errors->jump must
 * still be active whenever a libjpeg call can fail.
 */
#include "signature/JpegErrors.h"

namespace velmora {
namespace {

[[noreturn]] void JumpOnError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

}  // namespace

jpeg_error_mgr* UseJumpingErrors(JpegErrorManager* errors) {
    jpeg_error_mgr* manager = jpeg_std_error(&errors->base);
    manager->error_exit = JumpOnError;
    return manager;
}

}  // namespace velmora
