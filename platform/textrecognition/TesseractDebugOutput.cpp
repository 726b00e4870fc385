/*
 * Makes one guarded write of a library setting; threads that call meanwhile wait until it is done.
 */
#include "platform/textrecognition/TesseractDebugOutput.h"

#include <tesseract/baseapi.h>

#include <mutex>

namespace norvale {

void silenceTesseractDebugOutput() {
    static std::once_flag silenced;
    std::call_once(silenced, [] {
        tesseract::TessBaseAPI api;
        api.SetVariable("debug_file", "/dev/null");
    });
}

} // namespace norvale
