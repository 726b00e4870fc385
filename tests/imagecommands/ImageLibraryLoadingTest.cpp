// The image libraries (Qt, Tesseract, OpenCV's networks) load only for image commands: "state" and the
// text commands start without them.
#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Every shared object the dynamic loader opened during the run, as it reports them.
std::string loadedLibraries(const std::string& command) {
    testing::ProcessOptions options;
    options.arguments = {command};
    options.standardInput = "{}\n";
    options.environment["LD_DEBUG"] = "files";
    options.environment["DISPLAY"] = std::nullopt;
    return testing::runProcess(testing::builtProgram("NorvaleBackend"), options).standardError;
}

TEST(ImageLibraryLoading, StateAndTextCommandsDoNotLoadQtOrARecogniser) {
    for (const std::string command : {"state", "translate", "verify_model_parser"}) {
        std::string libraries = loadedLibraries(command);
        EXPECT_NE(libraries.find("libNorvaleCore"), std::string::npos) << "the loader reported nothing";
        EXPECT_EQ(libraries.find("libQt6"), std::string::npos) << command;
        EXPECT_EQ(libraries.find("libtesseract"), std::string::npos) << command;
        EXPECT_EQ(libraries.find("libopencv"), std::string::npos) << command;
    }
}

TEST(ImageLibraryLoading, ImageCommandsLoadThemOnDemand) {
    std::string libraries = loadedLibraries("ocr_image_data");
    EXPECT_NE(libraries.find("libQt6Gui"), std::string::npos);
    EXPECT_NE(libraries.find("libtesseract"), std::string::npos);
    EXPECT_NE(libraries.find("libopencv_dnn"), std::string::npos);
}

} // namespace
} // namespace norvale
