#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs NorvaleBackend on sample requests that show
# what the system does today.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
backend="$root/build/bin/NorvaleBackend"

# Settings of the translation sample: an OpenAI-compatible service. Only this script reads them and
# passes them on in the request's providerConfigs; the key stays in OPENAI_API_KEY, which the
# backend reads itself.
openai_base_url=${NORVALE_SAMPLE_OPENAI_BASE_URL:-https://api.openai.com/v1}
openai_model=${NORVALE_SAMPLE_OPENAI_MODEL:-gpt-4o-mini}
# Setting of the offline sample: a runtime folder (bin/llama-server and models/ with a GGUF model). Only
# this script reads it; the backend is given the folder in NORVALE_NATIVE_TRANSLATOR_DIR, where it looks
# first.
runtime_dir=${NORVALE_SAMPLE_RUNTIME_DIR:-}

json_text() { # json_text <text>: the text as a JSON string
    local text=${1//\\/\\\\}
    text=${text//\"/\\\"}
    printf '"%s"' "$text"
}

show() { # show <command> <request line>
    echo "\$ echo '$2' | NorvaleBackend $1"
    echo "$2" | "$backend" "$1"
    echo "(exit status $?)"
    echo
}

show state '{}'
show nonsense '{}'
echo "\$ NorvaleBackend   (no command)"
"$backend" </dev/null
echo "(exit status $?)"
echo
show state 'not json'
# Translation: the default engine (the official service, whose address this build leaves unset) and an
# OpenAI-compatible service configured above (without OPENAI_API_KEY it answers that the key is missing).
show translate '{"sourceText":"Good morning, everyone."}'
show translate "{\"sourceText\":\"Good morning, everyone.\",\"targetLanguage\":\"zh-Hans\",\"engineIds\":[\"my-openai\"],\"providerConfigs\":[{\"id\":\"my-openai\",\"providerId\":\"openapi\",\"baseUrl\":$(json_text "$openai_base_url"),\"customModel\":$(json_text "$openai_model")}]}"
show translate '{"sourceText":"   "}'
# Offline translation with the basic local model, when a runtime folder is configured above. The backend
# starts the folder's llama-server on 127.0.0.1 and leaves it running for the next requests (its pid is in
# NativeRuntime/run/local-basic.pid of the data folder, ~/.local/share/Norvale by default).
if [ -n "$runtime_dir" ]; then
    request='{"sourceText":"hello world","engineIds":["local-basic"]}'
    echo "\$ echo '$request' | NORVALE_NATIVE_TRANSLATOR_DIR=$runtime_dir NorvaleBackend translate"
    echo "$request" | NORVALE_NATIVE_TRANSLATOR_DIR="$runtime_dir" "$backend" translate
    echo "(exit status $?)"
    echo
else
    echo "(offline sample skipped: set NORVALE_SAMPLE_RUNTIME_DIR to a runtime folder to translate with local-basic)"
    echo
fi
# Usage events: a name that differs in letter case is refused; an allowed one is handed over (a build
# without a project token sends nothing).
show track_analytics_event '{"analyticsEventName":"App_Launched"}'
show track_analytics_event '{"analyticsEventName":"app_launched","analyticsProperties":{"history_count":3,"secret":"dropped"}}'

echo "\$ SampleScreenshotRequest | NorvaleBackend ocr_image_data   (a 1920x1080 screenshot rendered on the spot)"
"$root/build/bin/SampleScreenshotRequest" | "$backend" ocr_image_data
echo "(exit status $?)"
echo
# The same screenshot translated as a stream of events; each line is shown as its type and status text
# (the default engine has no address in this build, so nothing is translated).
echo "\$ SampleScreenshotRequest | NorvaleBackend image_translate_image_stream_data   (type and status of each line)"
"$root/build/bin/SampleScreenshotRequest" | "$backend" image_translate_image_stream_data |
    sed -E 's/^\{"type":"([a-z]+)".*"statusText":"([^"]*)".*/\1 \2/'
echo "(exit status ${PIPESTATUS[1]})"
echo
# Desktop commands: they read the X11 session (EWMH window manager) and its accessibility bus; without
# them they answer their empty outcomes.
show permission_status '{}'
show frontmost_application '{}'
show selected_text '{}'
show replace_selected_text '{"replacementText":"  ","originProcessId":1}'

# A private X display with openbox on it, for the samples below: start_desktop sets DISPLAY and
# remembers both processes, stop_desktop ends them by their process ids.
start_desktop() {
    local display_number=$((4000 + RANDOM % 20000)) tries
    Xvfb ":$display_number" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    desktop_xvfb=$!
    export DISPLAY=":$display_number"
    for tries in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
    openbox >/dev/null 2>&1 &
    desktop_openbox=$!
    sleep 1
}
stop_desktop() {
    kill "$desktop_openbox" "$desktop_xvfb" 2>/dev/null
    wait "$desktop_openbox" "$desktop_xvfb" 2>/dev/null
}

# The first shown window whose name matches the pattern, waited for up to 20 s; empty when none came.
shown_window() {
    local tries window=""
    for tries in $(seq 100); do
        window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
        [ -n "$window" ] && break
        sleep 0.2
    done
    echo "$window"
}

# The realtime window on a private X display with a window manager: it shows its panel under the mouse,
# follows the host's commands on its standard input and ends when its close button is clicked. The
# panel's place is printed before and after "show_at_cursor"; the program itself writes nothing.
realtime_sample() {
    local program window commands status
    start_desktop
    commands=$(mktemp -u)
    mkfifo "$commands"
    xdotool mousemove 300 200
    "$root/build/bin/NorvaleRealtimeWindow" <"$commands" &
    program=$!
    exec 7>"$commands"
    window=$(shown_window '^Norvale$')
    if [ -n "$window" ]; then
        echo "panel at start:        $(xdotool getwindowgeometry "$window" | tail -n +2 | tr -s ' \n' ' ')"
        xdotool mousemove 900 500
        echo '{"type":"set_ui_locale","locale":"en"}' >&7
        echo '{"type":"show_at_cursor"}' >&7
        sleep 2
        echo "after show_at_cursor:  $(xdotool getwindowgeometry "$window" | tail -n +2 | tr -s ' \n' ' ')"
        exec 7>&-
        eval "$(xdotool getwindowgeometry --shell "$window")"
        xdotool mousemove $((X + WIDTH - 30)) $((Y + 30)) click 1
    else
        echo "(the panel did not appear)"
        exec 7>&-
        kill "$program"
    fi
    wait "$program"
    status=$?
    echo "(ended after the click on its close button; exit status $status)"
    rm -f "$commands"
    stop_desktop
}
echo "\$ NorvaleRealtimeWindow   (on a private X display, driven by xdotool and its standard input)"
if command -v Xvfb >/dev/null && command -v openbox >/dev/null && command -v xdotool >/dev/null &&
    command -v xdpyinfo >/dev/null; then
    (realtime_sample)
else
    echo "(skipped: Xvfb, openbox, xdotool and xdpyinfo are needed)"
fi
echo

# Pictures of the real work: a GTK window of English paragraphs on a private X display, translated as a
# picture by image_translate_image_stream_data (its patches composed over the screenshot), and the
# realtime window over the same window, with its patches and with Shift held. They are written to one
# folder, named at the end.
pictures_sample() {
    local out="$root/build/main-job" work window program commands
    local engine_request runtime port events
    rm -rf "$out"
    mkdir -p "$out"
    work=$(mktemp -d)
    # Private per-user folders, so the sample neither reads nor leaves anything in the user's own.
    export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
    # Below the system's ephemeral ports (32768 and up), so no open connection holds it already.
    port=$((20000 + RANDOM % 12000))
    while ss -Htln "sport = :$port" | grep -q .; do port=$((20000 + RANDOM % 12000)); done
    export NORVALE_BASIC_LLM_PORT=$port
    if [ -n "$runtime_dir" ]; then
        runtime=$runtime_dir
        echo "(translations come from the local model in $runtime_dir)"
    else
        runtime="$work/NativeRuntime"
        mkdir -p "$runtime/bin" "$runtime/models"
        cp "$root/build/bin/llama-stand-in" "$runtime/bin/llama-server"
        { printf 'GGUF'; head -c 1048580 /dev/zero; } >"$runtime/models/Qwen_Qwen3-0.6B-Q4_K_M.gguf"
        export STAND_IN_LLAMA_MARKED_ECHO=1
        echo "(no model here: translations come from the tests' stand-in model server, which answers \"译\" followed by the text; the pictures show the pipeline, not a model's quality)"
    fi
    export NORVALE_NATIVE_TRANSLATOR_DIR=$runtime
    engine_request='"engineIds":["local-basic"]'
    if [ -n "${OPENAI_API_KEY:-}" ]; then
        engine_request="\"engineIds\":[\"my-openai\"],\"providerConfigs\":[{\"id\":\"my-openai\",\"providerId\":\"openapi\",\"baseUrl\":$(json_text "$openai_base_url"),\"customModel\":$(json_text "$openai_model")}]"
        echo "(the picture translation uses the OpenAI-compatible service $openai_base_url; the realtime window uses the local runtime)"
    fi

    start_desktop
    cat >"$work/paragraphs.txt" <<'TEXT'
Realtime translation keeps the original layout of the screen.
Each paragraph is recognised, translated and painted back in place.

Hold Shift to see the source text again.
Release it and the translation returns.

Pictures can be translated as a whole, too.
TEXT
    zenity --text-info --title "Notes" --filename "$work/paragraphs.txt" --width 760 --height 460 >/dev/null 2>&1 &
    window=$(shown_window '^Notes$')
    if [ -z "$window" ]; then
        echo "(the GTK window did not appear; no pictures)"
    else
        xdotool windowmove "$window" 120 90
        sleep 1.5
        import -window root "$out/window.png"

        events="$work/events.jsonl"
        printf '{"imageBase64":"%s","targetLanguage":"zh-Hans",%s}\n' "$(base64 -w0 "$out/window.png")" "$engine_request" |
            "$backend" image_translate_image_stream_data >"$events"
        echo "image_translate_image_stream_data: $(tail -n 1 "$events" | sed -E 's/.*"statusText":"([^"]*)".*/\1/')"
        "$root/build/bin/ComposeTranslatedImage" "$out/window.png" "$out/picture-translated.png" <"$events"

        commands="$work/commands"
        mkfifo "$commands"
        # The panel (794 × 272, centred on the mouse) over the paragraphs, its controls above the first line.
        eval "$(xdotool getwindowgeometry --shell "$window")"
        xdotool mousemove $((X + WIDTH / 2)) $((Y + 145))
        "$root/build/bin/NorvaleRealtimeWindow" <"$commands" &
        program=$!
        exec 7>"$commands"
        echo '{"type":"show_at_cursor"}' >&7
        sleep 10
        import -window root "$out/realtime.png"
        xdotool keydown shift
        sleep 1
        import -window root "$out/realtime-shift.png"
        xdotool keyup shift
        exec 7>&-
        kill "$program" 2>/dev/null
        wait "$program" 2>/dev/null
    fi
    stop_desktop
    [ -z "$runtime_dir" ] && pkill -f "$runtime/bin/llama-server" 2>/dev/null
    rm -rf "$work"
    echo "pictures: $out (window.png, picture-translated.png, realtime.png, realtime-shift.png)"
}
echo "\$ pictures of a GTK window translated as a picture and by the realtime window"
if command -v Xvfb >/dev/null && command -v openbox >/dev/null && command -v xdotool >/dev/null &&
    command -v zenity >/dev/null && command -v import >/dev/null; then
    (pictures_sample)
else
    echo "(skipped: Xvfb, openbox, xdotool, zenity and ImageMagick are needed)"
fi
