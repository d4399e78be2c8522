"""Loads one page in WebKitGTK, the desktop window's engine, and runs scripts in it.

Usage: webkit-page.py URL TOKEN < steps, one JSON object a line:
  {"wait": ms before the step, "js": expression, "until": true to evaluate again
   every 250 ms (for up to 60 s) until the value is truthy, "shot": optional PNG path
   of the screen after it}
Each result is printed as one JSON line {"step": i, "result": value}; a step whose
script throws prints {"step": i, "error": text}. TOKEN goes into local storage
before the page's own scripts run, as a paired page would have it.
"""
import json
import subprocess
import sys

import gi

gi.require_version('Gtk', '3.0')
gi.require_version('WebKit2', '4.1')
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

url, token = sys.argv[1], sys.argv[2]
steps = [json.loads(line) for line in sys.stdin if line.strip()]

window = Gtk.Window()
window.set_default_size(1280, 800)
content = WebKit2.UserContentManager()
content.add_script(WebKit2.UserScript.new(
    "if (!localStorage.getItem('tidewright.token')) localStorage.setItem('tidewright.token', %s);" % json.dumps(token),
    WebKit2.UserContentInjectedFrames.TOP_FRAME, WebKit2.UserScriptInjectionTime.START, None, None))
view = WebKit2.WebView.new_with_user_content_manager(content)
window.add(view)
window.show_all()
status = {'code': 1}


def emit(obj):
    print(json.dumps(obj, ensure_ascii=False), flush=True)


def run(i, tries=0):
    if i >= len(steps):
        status['code'] = 0
        Gtk.main_quit()
        return
    step = steps[i]

    def evaluate():
        def done(v, res):
            try:
                value = v.evaluate_javascript_finish(res)
                text = value.to_json(0) if value is not None else None
                result = json.loads(text) if text else None
            except GLib.Error as err:
                emit({'step': i, 'error': err.message})
                run(i + 1)
                return
            if step.get('until') and not result and tries < 240:
                GLib.timeout_add(250, lambda: run(i, tries + 1) and False)
                return
            emit({'step': i, 'result': result})
            if step.get('shot'):
                subprocess.run(['import', '-window', 'root', step['shot']], check=False)
            run(i + 1)

        view.evaluate_javascript(step['js'], -1, None, None, None, done)
        return False

    GLib.timeout_add(0 if tries else int(step.get('wait', 0)), evaluate)


def on_load(_view, event):
    if event == WebKit2.LoadEvent.FINISHED:
        run(0)


view.connect('load-changed', on_load)
view.connect('load-failed', lambda _v, _e, uri, err: emit({'step': -1, 'error': 'load failed: %s %s' % (uri, err.message)}))
view.load_uri(url)
GLib.timeout_add_seconds(120, Gtk.main_quit)
Gtk.main()
sys.exit(status['code'])
