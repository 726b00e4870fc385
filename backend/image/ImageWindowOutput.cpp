// The image window's output lock.
#include "backend/image/ImageWindowOutput.h"

namespace norvale {

std::mutex& imageWindowOutputLock() {
    static std::mutex lock;
    return lock;
}

} // namespace norvale
