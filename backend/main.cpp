// NorvaleBackend's entry point: one command per run, one JSON request line in, JSON lines out.
#include "backend/BackendError.h"
#include "backend/BackendReplies.h"
#include "backend/BackendRequest.h"
#include "backend/CommandGroup.h"
#include "backend/JSONLineWriter.h"
#include "common/HugePageHeap.h"
#include "common/StandardOutput.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace norvale;

namespace {

// A row either answers inline (no group) or runs in a command-group module.
struct CommandRow {
    std::string_view name;
    std::optional<CommandGroup> group;
};

// Compared in this order, by exact text.
constexpr std::array<CommandRow, 25> commandTable{{
    {"state", std::nullopt},
    {"translate", CommandGroup::text},
    {"translate_stream", CommandGroup::text},
    {"prewarm_local_models", CommandGroup::text},
    {"validate_provider_credential", CommandGroup::text},
    {"track_analytics_event", CommandGroup::text},
    {"image_translate_window", CommandGroup::image},
    {"image_translate_clipboard", CommandGroup::image},
    {"image_translate_clipboard_data", CommandGroup::image},
    {"image_translate_image_data", CommandGroup::image},
    {"image_preview_clipboard_data", CommandGroup::image},
    {"image_preview_image_data", CommandGroup::image},
    {"image_translate_clipboard_stream_data", CommandGroup::image},
    {"image_translate_image_stream_data", CommandGroup::image},
    {"ocr_image_data", CommandGroup::image},
    {"ocr_clipboard_image", CommandGroup::image},
    {"selected_text", CommandGroup::desktop},
    {"permission_status", CommandGroup::desktop},
    {"frontmost_application", CommandGroup::desktop},
    {"activate_application", CommandGroup::desktop},
    {"installed_applications", CommandGroup::image}, // icons are rendered with the image libraries
    {"replace_selected_text", CommandGroup::desktop},
    {"verify_model_parser", CommandGroup::text},
    {"verify_image_language_eligibility", CommandGroup::image},
    {"verify_language_routing", CommandGroup::text},
}};

AppState constantAppState() {
    AppState state;
    state.appVersion = "1.0.2";
    state.isDev = false;
    state.context = {"自动场景", "离线基础模型", "本地模型", "基础清理"};
    state.statusText = "后端服务已连接，主应用已移除 AppKit 窗口界面。";
    return state;
}

// Reads the first line of standard input (without its line feed). Input that ends before any
// character counts as "{}". Whatever follows the first line is never used.
std::string readRequestLine() {
    std::string line;
    bool sawAnything = false;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        sawAnything = true;
        std::string_view chunk(buffer, static_cast<std::size_t>(count));
        std::size_t newline = chunk.find('\n');
        line.append(chunk.substr(0, newline));
        if (newline != std::string_view::npos)
            break;
    }
    return sawAnything ? line : std::string("{}");
}

void run(int argc, char** argv) {
    if (argc < 2)
        throw BackendError::missingCommand();
    std::string command = argv[1];
    const auto row = std::find_if(commandTable.begin(), commandTable.end(),
                                  [&](const CommandRow& candidate) { return candidate.name == command; });
    // The image commands fill a few hundred MiB of fresh buffers (the networks' weights and layer
    // outputs): a full-HD screen read in huge pages takes a quarter less time than in small ones.
    if (row != commandTable.end() && row->group == CommandGroup::image)
        restartWithHugePageHeap(argv);

    BackendRequest request = decodeJsonOrThrow<BackendRequest>(readRequestLine());

    if (row == commandTable.end())
        throw BackendError::unsupportedCommand(command);
    if (!row->group) {
        writeJSONLine(constantAppState());
        return;
    }
    runInCommandGroup(*row->group, command, request);
}

} // namespace

int main(int argc, char** argv) {
    // A host that closes our standard output must give an error exit, not a silent SIGPIPE death.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        run(argc, argv);
        return 0;
    } catch (const std::exception& error) {
        std::string line = error.what();
        line += '\n';
        writeAllToDescriptor(STDERR_FILENO, line);
    } catch (...) {
        writeAllToDescriptor(STDERR_FILENO, "Unknown error.\n");
    }
    return 1;
}
