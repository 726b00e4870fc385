#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs NorvaleBackend on sample requests that show
# what the system does today.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
backend="$root/build/bin/NorvaleBackend"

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
# Usage events: a name that differs in letter case is refused; an allowed one is handed over (a build
# without a project token sends nothing).
show track_analytics_event '{"analyticsEventName":"App_Launched"}'
show track_analytics_event '{"analyticsEventName":"app_launched","analyticsProperties":{"history_count":3,"secret":"dropped"}}'

echo "\$ SampleScreenshotRequest | NorvaleBackend ocr_image_data   (a 1920x1080 screenshot rendered on the spot)"
"$root/build/bin/SampleScreenshotRequest" | "$backend" ocr_image_data
echo "(exit status $?)"
echo
# Desktop commands: they read the X11 session (EWMH window manager) and its accessibility bus; without
# them they answer their empty outcomes.
show permission_status '{}'
show frontmost_application '{}'
show selected_text '{}'
show replace_selected_text '{"replacementText":"  ","originProcessId":1}'
