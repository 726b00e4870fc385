// A rendered 1920 × 1080 "screenshot": about thirty lines of English and Chinese, small and large,
// on light and dark panels. Used by the benchmarks and the main job.
#pragma once

#include "tests/support/images/RenderedText.h"

namespace norvale::testing {

DrawnScene sampleScreenshotScene();

} // namespace norvale::testing
