# Holds keys on the X display through XTest (the arguments their keysym
# names) from the moment a top-level window is mapped, with that window
# focused, until the script is ended.
import ctypes, signal, sys

from x11_calls import MAP_NOTIFY, SUBSTRUCTURE_NOTIFY_MASK, structure_event, x11, xtst

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no display")
root = x11.XDefaultRootWindow(display)

# Listening first, then looking: a window mapped in between is seen either way.
x11.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY_MASK)
x11.XFlush(display)
r, p = ctypes.c_ulong(), ctypes.c_ulong()
children = ctypes.POINTER(ctypes.c_ulong)()
count = ctypes.c_uint()
x11.XQueryTree(display, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(children), ctypes.byref(count))
window = children[count.value - 1] if count.value else 0
if children:
    x11.XFree(children)
event = structure_event()
while not window:
    x11.XNextEvent(display, ctypes.byref(event))
    if event.type == MAP_NOTIFY:
        window = event.window
x11.XSetInputFocus(display, window, 1, 0)
for name in sys.argv[1:]:
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
x11.XFlush(display)
signal.pause()
