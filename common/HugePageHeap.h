// Large allocations in transparent huge pages.
#pragma once

namespace norvale {

// glibc's allocator backs its large blocks with transparent huge pages (2 MiB, where the kernel gives
// them on request) when GLIBC_TUNABLES holds glibc.malloc.hugetlb=1, a setting it reads only as the
// process starts. For work that fills hundreds of MiB of fresh buffers: in 4 KiB pages each page is
// a fault of its own.
//
// Starts this program again in place (the same process, arguments and input) with that setting added,
// unless it is there already. Returns when it is, or when the program cannot be started again. Call it
// before reading standard input and before starting a thread. The programs it starts later inherit
// the setting.
void restartWithHugePageHeap(char** argv);

} // namespace norvale
