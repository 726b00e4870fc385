// Hides a layer's passes over its buffers from ThreadSanitizer while OpenCV runs them on its workers.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace norvale {

// While one exists, ThreadSanitizer does not see the calling thread's reads and writes. OpenCV runs
// the layers that the programs add on the distribution's oneTBB workers, which order the buffers
// between one layer and the next with atomics of their own that the sanitizer cannot see: every pass
// would show as a race with the workers of the layer before. Nothing in a build without the sanitizer.
struct UnseenBySanitizer {
#if defined(__SANITIZE_THREAD__)
    UnseenBySanitizer() {
        AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
        AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    }
    ~UnseenBySanitizer() {
        AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    }
    UnseenBySanitizer(const UnseenBySanitizer&) = delete;
    UnseenBySanitizer& operator=(const UnseenBySanitizer&) = delete;
#endif
};

} // namespace norvale
