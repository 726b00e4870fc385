// A depthwise 5 × 5 convolution, as a layer of OpenCV's DNN module.
#pragma once

namespace norvale {

// Makes the layer type "DepthwiseConvolution" known to OpenCV's DNN module: each channel convolved
// with its own 5 × 5 kernel (blob 0, shaped C × 1 × 5 × 5) plus its bias (blob 1, C values), the input
// padded with two zeros on every side, every column read and every `row_stride`-th row (attribute, 1
// or 2, default 1). The set-up script writes it for the PP-OCR networks' depthwise convolutions:
// OpenCV 4.6 has a fast path for 3 × 3 ones only and runs 5 × 5 kernels about thirty times slower. An
// activation after it is fused into it as into a convolution.
// Safe to call from several threads and more than once; call before loading a network.
void registerDepthwiseConvolutionLayer();

} // namespace norvale
