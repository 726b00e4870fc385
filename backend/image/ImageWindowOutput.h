// The image window's standard output: completion lines come from several job threads, and the window
// ends the process while jobs may still run, so both take this lock.
#pragma once

#include <mutex>

namespace norvale {

// The process-wide lock held around every line the image window writes and around its exit.
std::mutex& imageWindowOutputLock();

} // namespace norvale
