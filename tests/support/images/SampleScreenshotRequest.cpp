// Prints {"imageBase64":"..."} with the sample screenshot, or writes the PNG to the given path.
#include "tests/support/images/SampleScreenshot.h"

#include <cstdio>

int main(int argc, char** argv) {
    QImage image = norvale::testing::renderScene(norvale::testing::sampleScreenshotScene());
    if (argc > 1)
        return image.save(argv[1], "PNG") ? 0 : 1;
    std::printf("{\"imageBase64\":\"%s\"}\n", norvale::testing::pngBase64(image).c_str());
    return 0;
}
