#include "common/HugePageHeap.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace norvale {

void restartWithHugePageHeap(char** argv) {
    const char* current = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> before = current ? std::optional<std::string>(current) : std::nullopt;
    // Present already, whether the restart put it there or whoever started the program.
    if (before && before->find("glibc.malloc.hugetlb=") != std::string::npos)
        return;
    const std::string value = (before && !before->empty() ? *before + ":" : "") + "glibc.malloc.hugetlb=1";
    if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0)
        return;
    ::execv("/proc/self/exe", argv);
    // Not started again: the programs this one starts get the environment it was given.
    if (before)
        ::setenv("GLIBC_TUNABLES", before->c_str(), 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
}

} // namespace norvale
