// The hard-swish activation with the scalar scale and shift that follow it in the PP-OCR networks,
// as a layer of OpenCV's DNN module.
#pragma once

namespace norvale {

// Makes the layer type "ScaledHardSwish" known to OpenCV's DNN module: y = scale * x * clamp(x + 3,
// 0, 6) / 6 + bias, attributes "scale" (default 1) and "bias" (default 0). The set-up script writes it
// for the activation and the learnable affine step after it, which the export spells out in six
// elementwise nodes: OpenCV 4.6 runs each as a pass of its own over the whole map, some on one
// thread, and its own HardSwish layer one value at a time. This one it runs inside the convolution
// before it, on the convolution's threads, several values at a time.
// Safe to call from several threads and more than once; call before loading a network.
void registerScaledHardSwishLayer();

} // namespace norvale
