// Decoding and reading the host app's command lines.
#include "realtime/shell/RealtimeUICommand.h"

#include <cerrno>
#include <unistd.h>

namespace norvale {

// The decoder's error text is discarded, so callers see only nullopt. One trailing carriage return
// is removed, which lets lines ending in CR LF decode like those ending in LF.
std::optional<RealtimeUICommand> decodeRealtimeUICommand(std::string_view line) {
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    std::string error;
    return decodeJson<RealtimeUICommand>(line, error);
}

void readRealtimeUICommands(int fileDescriptor, const std::function<void(RealtimeUICommand)>& post) {
    std::string pending;
    char chunk[4096];
    auto handleLine = [&](std::string_view line) {
        if (std::optional<RealtimeUICommand> command = decodeRealtimeUICommand(line))
            post(std::move(*command));
    };
    while (true) {
        ssize_t count = ::read(fileDescriptor, chunk, sizeof chunk);
        // A signal interrupted the read before any data came; this is not the end of input, so try
        // again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        // A read can end in mid-line: after `{"type":"a"}\n{"ty` the first line is handled and
        // `{"ty` stays pending for the next chunk. The views passed to handleLine point into
        // `pending`, so the erase waits until the loop is done.
        pending.append(chunk, static_cast<std::size_t>(count));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            handleLine(std::string_view(pending).substr(start, end - start));
        pending.erase(0, start);
    }
    // The last line may end with the input instead of a newline.
    if (!pending.empty())
        handleLine(pending);
}

} // namespace norvale
