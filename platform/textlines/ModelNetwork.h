// One loaded ONNX network under OpenCV's DNN module, inside this layer only.
#pragma once

#include <opencv2/dnn.hpp>

#include <filesystem>
#include <string>

namespace norvale {

// Not thread-safe: a network keeps per-run buffers.
class ModelNetwork {
public:
    // Loads the file; `role` names the model in errors ("text detector"). Throws TextModelError.
    ModelNetwork(const std::filesystem::path& file, std::string role);

    // Runs the network on one prepared image (32-bit float channels) as a batch of one and gives its
    // output. Throws TextModelError.
    cv::Mat run(const cv::Mat& image);

    const std::string& role() const { return role_; }

private:
    cv::dnn::Net net_;
    std::string role_;
};

} // namespace norvale
