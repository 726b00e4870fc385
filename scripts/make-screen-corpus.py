#!/usr/bin/env python3
"""Makes the corpus of real screens that the recognition benchmark reads.

    scripts/make-screen-corpus.py OUT_DIR [--window-program PATH] [--only TEXT] [--fixtures]

Starts real programs (zenity, mousepad, xterm, a small Qt Widgets window of ours, Chromium headless) on a
private Xvfb display with openbox, puts known text in them and saves, per screen, OUT_DIR/NAME.png and
OUT_DIR/NAME.txt: the expected lines in reading order, one per line, UTF-8. OUT_DIR/corpus.tsv lists the
screens with their class: name, language, theme (light, dark or mixed), text size in px and program.
Everything it starts is ended by process id. --only keeps the screens whose name contains TEXT.
Needs: xvfb openbox xdotool x11-xserver-utils imagemagick zenity mousepad xterm chromium fonts-noto-cjk
fonts-dejavu-core, and the window program (built as NorvaleScreenTextWindow)."""

import argparse
import html
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from screen_corpus_text import (LABELS, LANGUAGES, MONO, RUNNING, SANS, TITLES, estimated_width,  # noqa: E402
                                is_wide)

SCREEN = (1600, 900)
VIEWPORT = (800, 400)
FULL_HD = (1920, 1080)
WINDOW_TIMEOUT = 20  # seconds to wait for a program's window
SETTLE = 1.0  # seconds between a window appearing and the capture, for it to finish painting


class Desktop:
    """Xvfb with openbox on a display number the server picks itself."""

    def __init__(self, width, height):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-dpi", "96"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as reader:
            number = reader.readline().strip()
        if not number:
            self.server.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
        self.wm = self.start(["openbox"])
        time.sleep(0.5)

    def environment(self, extra=None):
        env = dict(os.environ, DISPLAY=self.display, LANG="C.UTF-8", LC_ALL="C.UTF-8", NO_AT_BRIDGE="1",
                   GSETTINGS_BACKEND="memory")
        env.pop("GTK_THEME", None)
        env.update(extra or {})
        return env

    def start(self, command, extra_env=None, cwd=None):
        return subprocess.Popen(command, env=self.environment(extra_env), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True, cwd=cwd)

    def run(self, command, timeout=WINDOW_TIMEOUT):
        return subprocess.run(command, env=self.environment(), capture_output=True, text=True, timeout=timeout,
                              check=True).stdout

    def set_background(self, colour):
        self.run(["xsetroot", "-solid", colour])

    def wait_for_window(self, process, title, pattern=None):
        """The id of the visible window named exactly `title` (or matching the regular expression
        `pattern`); raises when it does not appear."""
        pattern = pattern or "^" + re.escape(title) + "$"
        deadline = time.monotonic() + WINDOW_TIMEOUT
        while time.monotonic() < deadline:
            if process.poll() is not None:
                raise RuntimeError(f"the program for {title!r} ended with status {process.returncode}")
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                                   env=self.environment(), capture_output=True, text=True)
            ids = found.stdout.split()
            if ids:
                return ids[0]
            time.sleep(0.2)
        raise RuntimeError(f"no window {title!r} within {WINDOW_TIMEOUT} s")

    def place(self, window, x, y, width=None, height=None):
        if width and height:
            self.run(["xdotool", "windowsize", "--sync", window, str(width), str(height)])
        self.run(["xdotool", "windowmove", "--sync", window, str(x), str(y)])

    def client_geometry(self, window):
        """(x, y, width, height) of the window's client area on the screen."""
        info = self.run(["xwininfo", "-id", window])

        def value(label):
            return int(re.search(label + r":\s+(-?\d+)", info).group(1))

        return value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")

    def capture(self, path, crop=None):
        command = ["import", "-window", "root"]
        if crop:
            x, y, w, h = crop
            command += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
        self.run(command + [str(path)])

    def close(self):
        for process in (self.wm, self.server):
            stop(process)


def stop(process):
    """Ends a process we started, with everything in its session, and reaps it."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def gtk_settings(folder, family, pixels):
    """An XDG config folder whose GTK 3 settings set the interface font to `family` at `pixels` px."""
    settings = pathlib.Path(folder) / "gtk-3.0"
    settings.mkdir(parents=True, exist_ok=True)
    points = pixels * 72 / 96
    (settings / "settings.ini").write_text(f"[Settings]\ngtk-font-name={family} {points:g}\n")
    # A blinking caret would come and go between captures; the truth has no character for it.
    (settings / "gtk.css").write_text("* { caret-color: transparent; }\n")
    return str(folder)


class Corpus:
    def __init__(self, out_dir, window_program, only):
        self.out = pathlib.Path(out_dir)
        self.out.mkdir(parents=True, exist_ok=True)
        self.window_program = window_program
        self.only = only
        self.rows = []
        self.scratch = tempfile.mkdtemp(prefix="screen-corpus-")
        self.desktop = None

    def wanted(self, name):
        return self.only is None or self.only in name

    def save(self, name, lines, language, theme, pixels, program):
        (self.out / f"{name}.txt").write_text("".join(line + "\n" for line in lines), encoding="utf-8")
        self.rows.append((name, language, theme, str(pixels), program))
        print(f"{name}: {len(lines)} lines", flush=True)

    def scratch_file(self, name, text):
        path = pathlib.Path(self.scratch) / name
        path.write_text(text, encoding="utf-8")
        return str(path)

    def screen(self):
        if self.desktop is None:
            self.desktop = Desktop(*SCREEN)
        return self.desktop

    def show(self, name, command, title, extra_env, place, background, crop_client=False, pattern=None, cwd=None):
        """Starts `command` (in folder `cwd`), waits for its window `title`, places it, captures and ends it.
        `place` is (x, y, width, height). Returns the capture's path."""
        desktop = self.screen()
        desktop.set_background(background)
        process = desktop.start(command, extra_env, cwd)
        try:
            window = desktop.wait_for_window(process, title, pattern)
            desktop.place(window, *place)
            time.sleep(SETTLE)
            crop = desktop.client_geometry(window) if crop_client else None
            path = self.out / f"{name}.png"
            desktop.capture(path, crop)
            return path
        finally:
            stop(process)

    # GTK 3 through zenity.

    def zenity_text(self, name, language, theme, pixels, lines, background, viewport=False):
        if not self.wanted(name):
            return
        title = TITLES[language]
        env = {"XDG_CONFIG_HOME": gtk_settings(os.path.join(self.scratch, name), SANS[language], pixels)}
        if theme == "dark":
            env["GTK_THEME"] = "Adwaita:dark"
        text = self.scratch_file(f"{name}.txt", "\n".join(lines) + "\n")
        width = max(estimated_width(line, pixels) for line in lines) + 120
        if viewport:
            place = (200, 150, *VIEWPORT)
        else:
            place = (260, 140, int(max(width, 500)), int(len(lines) * pixels * 1.6 + 160))
        self.show(name, ["zenity", "--text-info", "--title", title, "--filename", text], title, env, place,
                  background, crop_client=viewport)
        # The client area of a viewport crop leaves out the title bar; the buttons are in it.
        self.save(name, ([] if viewport else [title]) + lines + ["Cancel", "OK"], language, theme, pixels,
                  "zenity-text")

    def zenity_list(self, name, language, theme, pixels, background):
        if not self.wanted(name):
            return
        title = TITLES[language]
        labels, running = LABELS[language], RUNNING[language]
        env = {"XDG_CONFIG_HOME": gtk_settings(os.path.join(self.scratch, name), SANS[language], pixels)}
        if theme == "dark":
            env["GTK_THEME"] = "Adwaita:dark"
        prompt = running[0]
        columns = [labels[7], labels[3]]
        rows = [(labels[i], running[i + 1]) for i in range(5)]
        command = ["zenity", "--list", "--title", title, "--text", prompt]
        for column in columns:
            command += ["--column", column]
        for row in rows:
            command += list(row)
        width = max(estimated_width(a, pixels) + estimated_width(b, pixels) for a, b in rows) + 200
        place = (240, 120, int(max(width, 600)), int((len(rows) + 3) * pixels * 2.2 + 180))
        self.show(name, command, title, env, place, background)
        lines = [title, prompt] + columns + [cell for row in rows for cell in row] + ["Cancel", "OK"]
        self.save(name, lines, language, theme, pixels, "zenity-list")

    def zenity_forms(self, name, language, theme, pixels, background):
        if not self.wanted(name):
            return
        title = TITLES[language]
        labels = LABELS[language]
        env = {"XDG_CONFIG_HOME": gtk_settings(os.path.join(self.scratch, name), SANS[language], pixels)}
        if theme == "dark":
            env["GTK_THEME"] = "Adwaita:dark"
        prompt = RUNNING[language][5]
        fields = labels[5:9]
        command = ["zenity", "--forms", "--title", title, "--text", prompt]
        for field in fields:
            command += ["--add-entry", field]
        place = (300, 160, int(max(estimated_width(prompt, pixels) + 120, 520)), int(len(fields) * pixels * 3 + 200))
        self.show(name, command, title, env, place, background)
        self.save(name, [title, prompt] + fields + ["Cancel", "OK"], language, theme, pixels, "zenity-forms")

    def zenity_files(self, name, files, background):
        """GTK's file chooser on a folder of empty files dated 14 March 2024: icons beside the places of
        its sidebar and beside each file. The text file lists the labels that stand beside icons: the
        sidebar's places and the files' names."""
        if not self.wanted(name):
            return
        home = pathlib.Path(self.scratch) / name
        folder = home / "Reports"
        folder.mkdir(parents=True)
        for file_name in files:
            (folder / file_name).touch()
            os.utime(folder / file_name, (1710410400, 1710410400))
        env = {"XDG_CONFIG_HOME": gtk_settings(home / "config", SANS["en"], 13), "HOME": str(home)}
        title = "Choose a file"
        self.show(name, ["zenity", "--file-selection", "--title", title, f"--filename={folder}/"], title, env,
                  (220, 100, 1100, 680), background, cwd=folder)
        places = ["Recent", "Home", "Desktop", folder.name, "Other Locations"]
        self.save(name, places + sorted(files), "en", "light", 13, "zenity-files")

    # A text editor (GTK 3) with its menu bar, tool bar and status bar hidden, cropped to the text view.

    def mousepad(self, name, language, theme, pixels, lines, background):
        if not self.wanted(name):
            return
        folder = pathlib.Path(self.scratch) / name
        env = {"XDG_CONFIG_HOME": gtk_settings(folder, SANS[language], pixels), "GSETTINGS_BACKEND": "keyfile"}
        if theme == "dark":
            env["GTK_THEME"] = "Adwaita:dark"
        keyfile = folder / "glib-2.0" / "settings" / "keyfile"
        keyfile.parent.mkdir(parents=True, exist_ok=True)
        keyfile.write_text(
            "[org/xfce/mousepad/preferences/window]\n"
            "menubar-visible=false\ntoolbar-visible=false\nstatusbar-visible=false\n"
            "[org/xfce/mousepad/preferences/view]\n"
            f"use-default-monospace-font=false\nfont-name='{MONO[language]} {pixels * 72 / 96:g}'\n"
            "show-line-numbers=false\nhighlight-current-line=false\n", encoding="utf-8")
        document = folder / "notes.txt"
        document.write_text("\n".join(lines) + "\n", encoding="utf-8")
        self.show(name, ["mousepad", "--disable-server", str(document)], "notes.txt", env,
                  (200, 150, *VIEWPORT), background, crop_client=True, pattern=r"notes\.txt - Mousepad$")
        # Run as root, the editor shows a warning bar above the text.
        warning = ["Warning: you are using the root account. You may harm your system."] if os.geteuid() == 0 else []
        self.save(name, warning + lines, language, theme, pixels, "mousepad")

    # A terminal with a CJK font.

    def xterm(self, name, language, theme, pixels, lines, background, bitmap_font=False):
        """A terminal showing `lines`; with `bitmap_font`, in xterm's own bitmap font (`pixels` is then
        only the manifest's figure) instead of an outline face."""
        if not self.wanted(name):
            return
        title = TITLES[language]
        text = self.scratch_file(f"{name}.txt", "\n".join(lines) + "\n")
        columns = max(sum(2 if is_wide(c) else 1 for c in line) for line in lines) + 4
        colours = ["-bg", "#1c1c1c", "-fg", "#d0d0d0"] if theme == "dark" else ["-bg", "white", "-fg", "black"]
        # The cursor is hidden so that no block stands after the text.
        script = f"printf '\\033[?25l'; cat \"$0\"; exec sleep 600"
        # A CJK face as the main font would make every cell one em wide; xterm takes wide characters
        # from the -fd face instead.
        faces = [] if bitmap_font else ["-fa", MONO["en"], "-fd", MONO[language], "-fs", f"{pixels * 72 / 96:g}"]
        command = ["xterm", "-T", title, *faces, "-geometry", f"{columns}x{len(lines) + 2}+200+150", *colours, "-e",
                   "sh", "-c", script, text]
        self.show(name, command, title, {}, (200, 150), background)
        self.save(name, [title] + lines, language, theme, pixels, "xterm")

    # The Qt Widgets window of ours.

    def qt_window(self, name, language, theme, pixels, background, viewport=False):
        if not self.wanted(name):
            return
        title = TITLES[language]
        labels, running = LABELS[language], RUNNING[language]
        shown = [running[2], "[check] " + labels[8], "[check] " + labels[6], running[4], "[button] " + labels[5],
                 running[7]]
        lines_file = self.scratch_file(f"{name}.lines", "\n".join(shown) + "\n")
        command = [self.window_program, "--lines", lines_file, "--title", title, "--font-px", str(pixels),
                   "--font", SANS[language]]
        if theme == "dark":
            command.append("--dark")
        self.show(name, command, title, {}, (220, 130, *VIEWPORT) if viewport else (220, 130), background,
                  crop_client=viewport)
        lines = [line.split("] ", 1)[1] if line.startswith("[") else line for line in shown]
        self.save(name, ([] if viewport else [title]) + lines, language, theme, pixels, "qt-widgets")

    # Chromium headless, one HTML page per screen.

    PAGE_STYLES = {
        "light": ("#ffffff", "#202124", "#ffffff", "#202124"),
        "dark": ("#1e1f22", "#e3e3e3", "#1e1f22", "#e3e3e3"),
        "sidebar": ("#ffffff", "#202124", "#202124", "#9aa0a6"),  # dark sidebar beside a light page
        "greyondark": ("#121212", "#8a8a8a", "#121212", "#8a8a8a"),  # small grey text on black
    }

    def chromium(self, name, language, style, pixels, size, lines=None):
        """A page in `style`; its lines are `lines`, or as many of the language's lines as fit."""
        if not self.wanted(name):
            return
        page, ink, side, side_ink = self.PAGE_STYLES[style]
        width, height = size
        line_step = round(pixels * 1.7)
        sidebar = style == "sidebar"
        side_width = 260 if sidebar else 0
        usable = (width - side_width - 80) / 1.1
        rows = max(1, int((height - 60) / line_step))
        labels = LABELS[language]
        body = lines or [line for line in RUNNING[language] + labels if estimated_width(line, pixels) <= usable][:rows]
        body = [line for line in body if estimated_width(line, pixels) <= usable][:rows]
        side_lines = [label for label in labels if estimated_width(label, pixels) <= side_width - 50][:rows] \
            if sidebar else []
        font = SANS[language]

        def block(lines, colour):
            return "".join(f'<div style="color:{colour}">{html.escape(line)}</div>' for line in lines)

        document = f"""<!doctype html><html lang="{language}"><head><meta charset="utf-8"><style>
html, body {{ margin: 0; height: 100%; background: {page}; overflow: hidden; }}
body {{ display: flex; font: {pixels}px/{line_step}px "{font}", sans-serif; }}
div {{ white-space: nowrap; }}
#side {{ width: {side_width}px; background: {side}; padding: 30px 0 0 30px; box-sizing: border-box; }}
#main {{ padding: 30px 0 0 40px; }}
</style></head><body>{'<nav id="side">' + block(side_lines, side_ink) + '</nav>' if sidebar else ''}
<main id="main">{block(body, ink)}</main></body></html>"""
        self.render_page(name, document, size)
        # Reading order: row by row; the sidebar's label and the page's line of one row are on one row.
        lines = []
        for row in range(max(len(side_lines), len(body))):
            lines += side_lines[row:row + 1] + body[row:row + 1]
        theme = {"light": "light", "dark": "dark", "sidebar": "mixed", "greyondark": "dark"}[style]
        self.save(name, lines, language, theme, pixels, "chromium-" + style)

    def render_page(self, name, document, size):
        """Saves Chromium's rendering of the HTML `document` at `size` as NAME.png."""
        page_path = self.scratch_file(f"{name}.html", document)
        command = ["chromium", "--headless", "--disable-gpu", "--hide-scrollbars", "--no-first-run",
                   "--force-device-scale-factor=1", f"--window-size={size[0]},{size[1]}",
                   f"--screenshot={self.out / (name + '.png')}", f"--user-data-dir={self.scratch}/chromium",
                   "file://" + page_path]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")  # Chromium refuses to start its sandbox as root
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)

    def header_bar_page(self, name):
        """A report page under a coloured header bar of links along the screen's top edge, with a dark
        box of notes beside it and a button."""
        if not self.wanted(name):
            return
        links = ["Home", "Products", "Pricing", "Support", "帮助中心"]
        notes = ["Release notes 2.4.1", "Fixed a crash when opening large files.", "Improved startup time by 30%.",
                 "新增：批量导出功能。"]
        heading = "Quarterly report for March 2026"
        running = ["Revenue grew by 12.5% compared with the previous quarter, driven by new subscriptions in "
                   "Europe and Asia.", "我们在本季度完成了三个主要版本的发布，用户满意度明显提高。"]
        button = "Download PDF"
        document = f"""<!doctype html><html><head><meta charset="utf-8"><style>
body {{ margin: 0; font-family: "Noto Sans", sans-serif; background: #fafafa; color: #222; }}
nav {{ background: #1f4e8c; color: #fff; padding: 10px 20px; font-size: 15px; }}
nav span {{ margin-right: 28px; }}
h1 {{ font-size: 26px; margin: 18px 20px 6px; }}
p {{ margin: 6px 20px; font-size: 14px; }}
aside {{ position: absolute; right: 20px; top: 70px; width: 360px; background: #2b2b2b; color: #ccc;
         padding: 12px; font-size: 13px; }}
#button {{ display: inline-block; margin: 130px 0 0 20px; padding: 6px 16px; background: #2e7d32; color: #fff;
           border-radius: 4px; font-size: 14px; }}
</style></head><body>
<nav>{"".join(f"<span>{html.escape(link)}</span>" for link in links)}</nav>
<aside><b>{html.escape(notes[0])}</b>{"".join("<br>" + html.escape(note) for note in notes[1:])}</aside>
<h1>{html.escape(heading)}</h1>{"".join(f"<p>{html.escape(line)}</p>" for line in running)}
<div id="button">{html.escape(button)}</div></body></html>"""
        self.render_page(name, document, SCREEN)
        # Reading order: row by row, the box's rows beside the page's.
        lines = links + [heading, notes[0], running[0], notes[1], notes[2], running[1], notes[3], button]
        self.save(name, lines, "en", "mixed", 15, "chromium-header")

    def lines_in_faces_page(self, name, faced_lines, size):
        """A light page of lines each in its own face: (text, font family, size in px, weight)."""
        if not self.wanted(name):
            return
        rows = "".join(f'<div style="font: {weight} {pixels}px/{round(pixels * 1.9)}px \'{family}\'">'
                       f"{html.escape(text)}</div>" for text, family, pixels, weight in faced_lines)
        document = f"""<!doctype html><html><head><meta charset="utf-8"><style>
body {{ margin: 0; padding: 24px 30px; background: #ffffff; color: #202124; }}
div {{ white-space: nowrap; }}
</style></head><body>{rows}</body></html>"""
        self.render_page(name, document, size)
        self.save(name, [text for text, *_ in faced_lines], "en", "light",
                  round(sum(pixels for _, _, pixels, _ in faced_lines) / len(faced_lines)), "chromium-faces")

    def lines_cut_by_the_edges_page(self, name, lines):
        """Part of a light page: its first and last lines cut through the middle by the screen's top and
        bottom edges, the rest whole. The expected lines are the whole ones."""
        if not self.wanted(name):
            return
        # 26 px lines from 10 px above the top: the top edge cuts the first line above its baseline, the
        # bottom edge the eighth line a little above its own.
        rows = "".join(f"<div>{html.escape(line)}</div>" for line in lines[:8])
        document = f"""<!doctype html><html><head><meta charset="utf-8"><style>
body {{ margin: 0; background: #ffffff; color: #202124; overflow: hidden; }}
main {{ position: absolute; top: -10px; left: 30px; font: 15px/26px "DejaVu Sans"; }}
div {{ white-space: nowrap; }}
</style></head><body><main>{rows}</main></body></html>"""
        self.render_page(name, document, (640, 190))
        self.save(name, lines[1:7], "en", "light", 15, "chromium-cut")

    def close(self):
        if self.desktop:
            self.desktop.close()
        # Screens made by an earlier run with --only keep their rows.
        manifest_path = self.out / "corpus.tsv"
        rows = {}
        if manifest_path.exists():
            for line in manifest_path.read_text(encoding="utf-8").splitlines()[1:]:
                fields = line.split("\t")
                rows[fields[0]] = tuple(fields)
        rows.update((row[0], row) for row in self.rows)
        with open(manifest_path, "w", encoding="utf-8") as manifest:
            manifest.write("name\tlanguage\ttheme\tpx\tprogram\n")
            for name in sorted(rows):
                manifest.write("\t".join(rows[name]) + "\n")
        shutil.rmtree(self.scratch, ignore_errors=True)


def make_all(corpus):
    light_desk, dark_desk = "#5b7da8", "#000000"
    # GTK text window: the plain window, then dark, mixed, the other languages and sizes.
    english = RUNNING["en"][:8]
    corpus.zenity_text("gtk-text-en-light-13", "en", "light", 13, english, light_desk)
    corpus.zenity_text("gtk-text-en-dark-13", "en", "dark", 13, english, dark_desk)
    corpus.zenity_text("gtk-text-en-lightondark-13", "en", "mixed", 13, english, dark_desk)
    corpus.zenity_text("gtk-text-en-light-11", "en", "light", 11, english, light_desk)
    corpus.zenity_text("gtk-text-en-light-20", "en", "light", 20, english, light_desk)
    corpus.zenity_text("gtk-text-en-dark-viewport-15", "en", "dark", 15, RUNNING["en"][4:10], dark_desk,
                       viewport=True)
    for language, theme, pixels in [("zh-Hans", "light", 14), ("zh-Hant", "dark", 16), ("ja", "light", 14),
                                    ("ko", "dark", 14), ("zh-Hans", "dark", 24)]:
        desk = dark_desk if theme == "dark" else light_desk
        corpus.zenity_text(f"gtk-text-{language}-{theme}-{pixels}", language, theme, pixels,
                           RUNNING[language][:8], desk)
    corpus.zenity_text("gtk-text-ja-light-viewport-16", "ja", "light", 16, RUNNING["ja"][3:9], light_desk,
                       viewport=True)
    for language, theme, pixels in [("en", "light", 13), ("zh-Hans", "dark", 14), ("ja", "light", 15),
                                    ("ko", "light", 13)]:
        corpus.zenity_list(f"gtk-list-{language}-{theme}-{pixels}", language, theme, pixels,
                           dark_desk if theme == "dark" else light_desk)
    for language, theme, pixels in [("en", "dark", 14), ("zh-Hant", "light", 14), ("ko", "dark", 16)]:
        corpus.zenity_forms(f"gtk-forms-{language}-{theme}-{pixels}", language, theme, pixels,
                            dark_desk if theme == "dark" else light_desk)
    for language, theme, pixels in [("en", "light", 16), ("zh-Hant", "dark", 16), ("ko", "light", 18)]:
        corpus.mousepad(f"editor-{language}-{theme}-{pixels}", language, theme, pixels, RUNNING[language][:8],
                        dark_desk if theme == "dark" else light_desk)
    # Terminals.
    for language, theme, pixels in [("en", "dark", 14), ("zh-Hans", "dark", 16), ("zh-Hant", "light", 16),
                                    ("ja", "dark", 18), ("ko", "dark", 16), ("en", "light", 22)]:
        corpus.xterm(f"terminal-{language}-{theme}-{pixels}", language, theme, pixels, RUNNING[language][:8],
                     dark_desk if theme == "dark" else light_desk)
    # Qt Widgets.
    for language, theme, pixels in [("en", "light", 13), ("en", "dark", 13), ("zh-Hans", "light", 16),
                                    ("zh-Hant", "dark", 15), ("ja", "light", 14), ("ko", "dark", 14),
                                    ("en", "light", 28)]:
        corpus.qt_window(f"qt-{language}-{theme}-{pixels}", language, theme, pixels,
                         dark_desk if theme == "dark" else light_desk)
    corpus.qt_window("qt-zh-Hans-dark-viewport-18", "zh-Hans", "dark", 18, dark_desk, viewport=True)
    # Web pages: every language in every style, full screen, plus viewport-sized pages.
    sizes = {"light": 16, "dark": 18, "sidebar": 14, "greyondark": 12}
    for index, language in enumerate(LANGUAGES):
        for style, pixels in sizes.items():
            corpus.chromium(f"web-{language}-{style}-{pixels}", language, style, pixels, SCREEN)
        big = [24, 32, 28, 20, 26][index]
        corpus.chromium(f"web-{language}-light-{big}", language, "light", big, SCREEN)
        corpus.chromium(f"web-{language}-dark-viewport-{13 + index}", language, "dark", 13 + index, VIEWPORT)
        corpus.chromium(f"web-{language}-sidebar-viewport-11", language, "sidebar", 11, VIEWPORT)
        # Full HD screens, for the time a large screen takes.
        corpus.chromium(f"web-{language}-sidebar-fullhd-15", language, "sidebar", 15, FULL_HD)


def make_fixtures(corpus):
    """The small screens the recognition tests keep in the repository, one per kind of screen that
    recognition has failed on."""
    english = RUNNING["en"][:8]
    corpus.zenity_text("gtk-text-window-eight-english-lines", "en", "light", 13, english, "#5b7da8")
    corpus.zenity_text("dark-gtk-window-on-black-desktop", "en", "dark", 13, RUNNING["en"][2:9], "#000000")
    corpus.chromium("small-grey-text-on-dark-sidebar-beside-light-page", "en", "sidebar", 12, VIEWPORT,
                    RUNNING["en"][:6])
    # Window titles on the window manager's tinted bar: white with a dark shadow under the bar's dark
    # edge, small beside the bar's buttons, and partly found on the whole screen.
    corpus.zenity_forms("light-title-with-a-drop-shadow-on-a-tinted-bar", "zh-Hant", "light", 14, "#5b7da8")
    corpus.zenity_forms("small-light-title-on-a-tinted-bar-over-a-dark-window", "ko", "dark", 16, "#000000")
    corpus.zenity_text("whole-title-on-a-tinted-bar-above-large-text", "en", "light", 20, english, "#5b7da8")
    for language, description in [("zh-Hans", "simplified-chinese"), ("zh-Hant", "traditional-chinese"),
                                  ("ja", "japanese"), ("ko", "korean")]:
        corpus.chromium(f"one-line-of-{description}", language, "light", 18, (640, 80), RUNNING[language][1:2])
    # Small text on a full-HD page, which the detector's reduced size thins out.
    corpus.chromium("small-text-on-a-full-hd-page", "en", "light", 12, FULL_HD, RUNNING["en"][:12])
    # Links on a bar along the screen's top edge, where the whole screen at the detector's size joins
    # neighbouring links.
    corpus.header_bar_page("links-on-a-header-bar-along-the-top-of-a-page")
    # A terminal's wide cells beside narrow signs: the dashes of a listing and of options.
    corpus.xterm("dashes-in-a-terminals-cells", "en", "light", 13,
                 ["-rw-r--r-- 1 root root 2048 notes.txt", "drwxr-xr-x 2 root root 4096 docs",
                  "std::string name = first + last;", "ls --all --color=auto --dereference",
                  "Build finished: 3 warnings, 1 error"], "#5b7da8")
    # Letters whose capitals are their small letters made taller (c o s v w x z), in short labels and at
    # the start of words, in the faces where the recogniser took one case for the other.
    corpus.lines_in_faces_page("letters-whose-case-only-their-height-shows",
                               [("Ok", "DejaVu Sans", 12, "normal"),
                                ("Warning: this action cannot be undone!", "Liberation Mono", 13, "normal"),
                                ("Click Export to save a copy (CSV, JSON).", "Liberation Sans", 13, "bold"),
                                ("Convert WAV files to OGG or MP3.", "Liberation Sans", 12, "normal"),
                                ("Objects", "DejaVu Sans", 13, "normal"),
                                ("Zoe visits Oslo, Vienna and Warsaw.", "Liberation Serif", 13, "normal")],
                               (640, 190))
    # Capital Os at the start of words in a monospaced face, whose O is much like its zero.
    corpus.lines_in_faces_page("capital-os-beside-zeros-in-a-monospaced-face",
                               [("Zoe visits Oslo, Vienna and Warsaw.", "Liberation Mono", 12, "normal"),
                                ("Sort: Oldest first", "Liberation Mono", 12, "normal"),
                                ("Build 2040 of Orca took 30 s.", "Liberation Mono", 12, "normal")],
                               (640, 190))
    # Part of a page whose first and last lines the edges cut in two.
    corpus.lines_cut_by_the_edges_page("lines-cut-in-two-by-the-top-and-bottom-edges", RUNNING["en"][:8])
    # A terminal in xterm's bitmap font on a whole screen: at the screen's reduced size its one-pixel
    # strokes fade and the detector takes lines set close together for one.
    corpus.xterm("lines-of-a-terminal-in-its-bitmap-font-on-a-full-screen", "en", "light", 13,
                 ["Welcome to the build server.", "Last login: Mon Mar 3 10:42:07 2025 from 192.168.1.24",
                  "$ make install", "Compiling sources (42 files)...",
                  "Warning: unused variable count in parser.c line 118", "Installed to /usr/local/bin/norvale",
                  "Done in 3.2 seconds."], "#5b7da8", bitmap_font=True)
    # Per cent signs, times and codes in Korean and Traditional Chinese lines, whose own models read
    # such signs poorly ("2096" for "20%") and Latin capitals as Hangul ("『매로" for "PDF로"), and a
    # Traditional line the line model reads partly in Simplified forms.
    corpus.chromium("signs-and-numbers-in-korean-lines", "ko", "light", 15, VIEWPORT,
                    ["비밀번호는 8자 이상이어야 합니다.", "배터리가 20% 이하가 되면 절전 모드가 켜집니다.",
                     "이번 분기 매출은 작년보다 7.5% 늘었습니다.", "회의가 금요일 10:30, B-204호로 변경되었습니다.",
                     "마지막 백업: 어제 오후 11시 45분", "PDF로 내보내기"])
    corpus.lines_in_faces_page("signs-and-numbers-in-traditional-chinese-lines",
                               [(line, "Noto Sans CJK TC", 13, "normal") for line in
                                ["本季銷售額比去年成長了7.5%。", "電量低於20%時會自動開啟省電模式。", "二樓的印表機沒有紙了。"]],
                               (640, 190))
    # A Korean line with a version number and a Latin word, which the line model reads as a line of Han
    # characters.
    corpus.zenity_text("a-korean-line-the-line-model-takes-for-chinese", "ko", "light", 16,
                       ["구독이 3월 3일에 9.99달러로 갱신됩니다.", "이 폴더는 비어 있습니다.",
                        "버전 4.2.1에서 PDF를 열 때 충돌하는 문제를 수정했습니다.", "5분마다 자동 저장(권장)"], "#5b7da8")
    # A whole Korean line that the line model reads as Han characters with a kana among them, and digits
    # the line model reads over the syllables beside them.
    corpus.zenity_text("korean-lines-the-line-model-reads-as-han-and-kana", "ko", "dark", 18,
                       ["회의가 목요일 10:30, B12 회의실로 변경되었습니다.", "파일 7개 중 3개 다운로드됨(42 MB/96 MB)",
                        "주문 번호 58213이 6월 9일 월요일에 발송되었습니다.", "남은 공간은 1.2 GB만 남았습니다."],
                       "#000000")
    # Full-width brackets and commas after Latin letters and digits, a lone capital and a label with one
    # Simplified form, on a page of Traditional Chinese.
    corpus.chromium("full-width-marks-after-latin-in-traditional-chinese-lines", "zh-Hant", "dark", 13, VIEWPORT,
                    ["已下載7個檔案中的3個（42 MB/96 MB）。", "會議改到週四10:30，在B12會議室。",
                     "磁碟空間不足：C槽僅剩1.2 GB。", "電量剩餘18%，請盡快連接充電器。", "丟到垃圾桶"])
    # A lone Latin capital in Korean lines, which the Korean model reads as a bracket and the line model
    # leaves unread among the syllables.
    corpus.chromium("a-lone-capital-in-korean-lines", "ko", "light", 13, VIEWPORT,
                    ["디스크 공간 부족: C 드라이브에 1.2 GB만 남았습니다.", "위치를 사용하려면 허용을 탭하세요.",
                     "3층 프린터에 토너가 없습니다."])
    # Sentences in the polite ending -ㅂ니다, whose "니" the font sets far from the "다" after it.
    corpus.chromium("korean-sentences-in-the-polite-ending", "ko", "light", 16, VIEWPORT,
                    ["다운로드가 약 4분 후에 완료됩니다.", "프린터에 용지가 없습니다.", "디스크 공간이 부족합니다.",
                     "사진을 클라우드에 동기화하는 중입니다.", "주문하신 상품이 오늘 발송되었습니다."])
    # Traditional sentences and labels on a dark page, one label of which each of Tesseract's models reads
    # as nothing at its own size.
    corpus.chromium("a-traditional-label-read-only-enlarged", "zh-Hant", "dark", 18, SCREEN,
                    ["您的下載將在大約四分鐘後完成。", "印表機缺紙，請及時補充。", "正在同步相片到雲端，已完成38張。",
                     "密碼至少需要十二個字元。", "王芳在上午九點傳來一則新訊息。", "磁碟空間不足，請刪除不需要的檔案。",
                     "可以在外觀設定中開啟深色模式。", "會議記錄已經分享給整個團隊。", "您的訂單已於今天出貨。",
                     "電量低於百分之十五，請連接充電器。", "藍牙鍵盤已連線。", "按下 Ctrl+Z 可以復原上一步操作。", "收件匣",
                     "草稿", "下載", "偏好設定", "關於", "匯出為PDF", "分享連結", "列印", "顯示隱藏檔案", "結束"])
    # Icons beside labels, and alone, in an ordinary application window.
    corpus.zenity_files("icons-beside-the-labels-of-a-file-chooser",
                        ["Budget draft.ods", "Holiday photos", "Invoice_0412.pdf", "Meeting notes.txt"], "#5b7da8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir")
    parser.add_argument("--window-program", default=str(pathlib.Path(__file__).resolve().parent.parent /
                                                         "build" / "bin" / "NorvaleScreenTextWindow"))
    parser.add_argument("--only")
    parser.add_argument("--fixtures", action="store_true", help="make the small screens the tests keep instead")
    arguments = parser.parse_args()
    if not os.access(arguments.window_program, os.X_OK):
        sys.exit(f"make-screen-corpus: the window program {arguments.window_program} is not built "
                 "(build the target NorvaleScreenTextWindow)")
    corpus = Corpus(arguments.out_dir, arguments.window_program, arguments.only)
    try:
        (make_fixtures if arguments.fixtures else make_all)(corpus)
    finally:
        corpus.close()


if __name__ == "__main__":
    main()
