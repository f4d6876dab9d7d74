# Taps keys on the X display through XTest (the arguments their keysym
# names): the last top-level window focused, each key pressed and released
# in turn, then the script ends.
import sys

from x11_calls import x11, xtst
import ctypes

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no display")
root = x11.XDefaultRootWindow(display)
r, p = ctypes.c_ulong(), ctypes.c_ulong()
children = ctypes.POINTER(ctypes.c_ulong)()
count = ctypes.c_uint()
x11.XQueryTree(display, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(children), ctypes.byref(count))
if not count.value:
    sys.exit("no window")
window = children[count.value - 1]
x11.XFree(children)
x11.XSetInputFocus(display, window, 1, 0)
for name in sys.argv[1:]:
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
    x11.XSync(display, 0)
