// Tesseract's debug output, which goes to standard error unless told otherwise.
#pragma once

namespace norvale {

// Sends Tesseract's debug output nowhere, once for the process, before any instance is made. The
// setting is one global of the library, not an instance's own: setting it on each instance as it
// is made, on several threads at once, writes that global concurrently.
void silenceTesseractDebugOutput();

} // namespace norvale
