# Runs a program and answers the message boxes it shows on the X display,
# one action a box in the order the boxes are mapped: "return" presses and
# releases Return in the box, a signal name (TERM, INT, KILL) sends that
# signal to the program. After each action it waits for the box's window to
# be destroyed.
# Usage: answer_boxes.py TITLE ACTION... -- PROGRAM ARGUMENT...; TITLE is the
# boxes' title. Ends with the program's exit code (128 and the signal's
# number when a signal ended it); with 99, the program killed, when the
# program ended before a box it waited for, or when a minute passed with
# nothing happening on the display (a guard against a hung test).
import ctypes, os, select, signal, subprocess, sys

from x11_calls import DESTROY_NOTIFY, MAP_NOTIFY, SUBSTRUCTURE_NOTIFY_MASK, structure_event, x11, xtst

split = sys.argv.index("--")
title = sys.argv[1].encode()
actions = sys.argv[2:split]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no display")
root = x11.XDefaultRootWindow(display)
wm_name = x11.XInternAtom(display, b"WM_NAME", 0)
# A window that went before its name was read is no error of the test's.
error_handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
x11.XSetErrorHandler(error_handler)
# Listening before the program starts: no window of it is mapped unseen.
x11.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY_MASK)
x11.XSync(display, 0)
# The program gets the signals' default handling, whatever this script was
# given (a shell's background job ignores SIGINT).
for stop in (signal.SIGINT, signal.SIGTERM):
    signal.signal(stop, signal.SIG_DFL)
program = subprocess.Popen(sys.argv[split + 1:])
ended = os.pidfd_open(program.pid)


# The next structure notification; None when the guard ran out, or, while
# `until_program_ends`, when the program ended before it.
def next_event(until_program_ends):
    event = structure_event()
    connection = x11.XConnectionNumber(display)
    while not x11.XPending(display):
        ready, _, _ = select.select([connection] + [ended] * until_program_ends, [], [], 60)
        if not ready:
            return None
        if ended in ready and not x11.XPending(display):
            return None
    x11.XNextEvent(display, ctypes.byref(event))
    return event


def give_up(why):
    print(why, file=sys.stderr)
    program.kill()
    program.wait()
    sys.exit(99)


# The window's WM_NAME as it is stored, whatever its encoding.
def name_of(window):
    kind, size, count, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    value = ctypes.POINTER(ctypes.c_char)()
    if x11.XGetWindowProperty(display, window, wm_name, 0, 1024, 0, 0, ctypes.byref(kind),
                              ctypes.byref(size), ctypes.byref(count), ctypes.byref(left),
                              ctypes.byref(value)) != 0 or not value:
        return b""
    text = ctypes.string_at(value, count.value) if size.value == 8 else b""
    x11.XFree(value)
    return text


for action in actions:
    box = 0
    while not box:
        event = next_event(True)
        if event is None:
            give_up("no box titled %s for %s" % (title.decode(), action))
        if event.type == MAP_NOTIFY and name_of(event.window) == title:
            box = event.window
    if action == "return":
        x11.XSetInputFocus(display, box, 1, 0)
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(b"Return"))
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
        x11.XFlush(display)
    else:
        program.send_signal(getattr(signal, "SIG" + action))
    # The box goes, whether the program goes on or has ended.
    while True:
        event = next_event(False)
        if event is None:
            give_up("the box for %s stayed" % action)
        if event.type == DESTROY_NOTIFY and event.window == box:
            break
status = program.wait()
sys.exit(status if status >= 0 else 128 - status)
