// The detector and recognisers over the model files the set-up script prepared, loaded on first use.
// A network holds per-run buffers, so no two threads use one at once: the calling thread keeps its own
// detector until it ends, and recognisers are lent from a few that the process shares (each costs
// about 30 MiB: 16 MiB of weights and the buffers of the widest piece of a line it read).
#pragma once

#include "platform/textlines/TextLineDetector.h"
#include "platform/textlines/TextLineRecognizer.h"

#include <cstddef>
#include <optional>
#include <string>

namespace norvale {

// nullptr when the model files are missing or do not load; textLineModelProblem() then says why.
TextLineDetector* threadTextLineDetector();

// A second detector of the calling thread, for narrow bands of a screen. The network sets itself up
// again (hundreds of milliseconds) whenever the shape of its input changes: bands and whole screens
// each keep their own. nullptr as threadTextLineDetector().
TextLineDetector* threadBandTextLineDetector();

// The most recognisers the process keeps (each about 30 MiB): fewer than the line workers, since some
// of them read with Tesseract at any time; more would add memory faster than speed.
inline constexpr std::size_t textLineRecognizerLimit = 6;

// A recogniser lent to the holder alone until the lease ends; empty when the model files are missing
// or do not load.
class TextLineRecognizerLease {
public:
    TextLineRecognizerLease() = default;
    explicit TextLineRecognizerLease(TextLineRecognizer* recognizer) : recognizer_(recognizer) {}
    ~TextLineRecognizerLease();
    TextLineRecognizerLease(TextLineRecognizerLease&& other) noexcept;
    TextLineRecognizerLease& operator=(TextLineRecognizerLease&& other) noexcept;

    TextLineRecognizer* get() const { return recognizer_; }
    TextLineRecognizer* operator->() const { return recognizer_; }
    explicit operator bool() const { return recognizer_ != nullptr; }

private:
    TextLineRecognizer* recognizer_ = nullptr;
};

// Lends an idle recogniser, makes one while fewer than textLineRecognizerLimit exist, or waits for one
// to be given back. An idle one already set up for `inputWidth` (see TextLineRecognizer::inputWidthFor)
// is lent first.
TextLineRecognizerLease leaseTextLineRecognizer(int inputWidth = 0);

// While one exists, every network runs each pass on the thread that calls it alone. For many lines
// read on many threads at once: OpenCV's own thread pool would take the cores from the other lines'
// threads and add its hand-overs. Scopes on several threads may overlap; the last to end restores
// OpenCV's threads.
class SingleThreadedNetworks {
public:
    SingleThreadedNetworks();
    ~SingleThreadedNetworks();
    SingleThreadedNetworks(const SingleThreadedNetworks&) = delete;
    SingleThreadedNetworks& operator=(const SingleThreadedNetworks&) = delete;
};

// Whether the recognisers' character list holds `character` (one UTF-8 character): what they cannot
// write, they read as a character like it. False when the model files are missing or do not load.
bool textLineModelWrites(const std::string& character);

// How many recognisers the process has made so far.
std::size_t textLineRecognizerCount();

// Why the models cannot be used, once a thread failed to load them; nullopt otherwise.
std::optional<std::string> textLineModelProblem();

} // namespace norvale
