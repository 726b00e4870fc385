// Loading and running a network, with OpenCV's exceptions turned into ours.
#include "platform/textlines/ModelNetwork.h"

#include "platform/textlines/DepthwiseConvolutionLayer.h"
#include "platform/textlines/ScaledHardSwishLayer.h"
#include "platform/textlines/TextModelFiles.h"

namespace norvale {

ModelNetwork::ModelNetwork(const std::filesystem::path& file, std::string role) : role_(std::move(role)) {
    // The custom layer types have to be known to OpenCV before the ONNX file is read, because the
    // importer creates layers by type name.
    registerScaledHardSwishLayer();
    registerDepthwiseConvolutionLayer();
    try {
        net_ = cv::dnn::readNetFromONNX(file.string());
    } catch (const cv::Exception& error) {
        throw TextModelError("cannot load the " + role_ + " " + file.string() + ": " + error.what());
    }
    // A network without layers is refused here, so that run never meets one.
    if (net_.empty())
        throw TextModelError("cannot load the " + role_ + " " + file.string());
}

cv::Mat ModelNetwork::run(const cv::Mat& image) {
    try {
        // With its default arguments blobFromImage neither scales, shifts nor swaps channels; it
        // only rearranges rows × columns × channels into 1 × channels × rows × columns.
        net_.setInput(cv::dnn::blobFromImage(image));
        return net_.forward();
    } catch (const cv::Exception& error) {
        throw TextModelError("the " + role_ + " failed: " + error.what());
    }
}

} // namespace norvale
