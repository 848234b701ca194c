/* Prints one line per raw key, button and motion event of an X display, for the tests that
 * check what a VNC server injected:
 *   "ready"                      once listening
 *   "key down 0x0048" / "key up 0x0048"   keysym in effect (Shift and Caps Lock applied)
 *   "button down 1" / "button up 1"
 *   "motion"
 * The keymap is read afresh for every key: servers add keysyms to it on the fly. */
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <string.h>

/* Selects raw XInput2 input on the root window, then turns each event into a line on standard
   output until the process ends. The loop follows Shift and Caps Lock itself from the raw key
   events. One lookup, made without modifiers, recognises the modifier keys; the other, made with
   the followed state, gives the keysym to print. */
static KeySym levelZero(Display* dpy, int keycode) {
    KeySym sym = NoSymbol;
    unsigned int mods = 0;
    XkbDescPtr xkb = XkbGetMap(dpy, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (xkb) {
        XkbTranslateKeyCode(xkb, (KeyCode)keycode, 0, &mods, &sym);
        XkbFreeKeyboard(xkb, 0, True);
    }
    return sym;
}

/* `state` picks the level: for a key with a and A, 0 gives 0x0061 and ShiftMask gives 0x0041.
   Without a keymap the result stays NoSymbol, printed as 0x0000. */
static KeySym inEffect(Display* dpy, int keycode, unsigned int state) {
    KeySym sym = NoSymbol;
    unsigned int mods = 0;
    XkbDescPtr xkb = XkbGetMap(dpy, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (xkb) {
        XkbTranslateKeyCode(xkb, (KeyCode)keycode, state, &mods, &sym);
        XkbFreeKeyboard(xkb, 0, True);
    }
    return sym;
}

int main(void) {
    /* Into a pipe, stdout would otherwise be fully buffered and the reader would wait for lines
       already printed. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "cannot open display\n");
        return 1;
    }
    int opcode, event, error, major = 2, minor = 2;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(dpy, &major, &minor) != Success) {
        fprintf(stderr, "no XInput2\n");
        return 1;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)];
    memset(bits, 0, sizeof bits);
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask = {XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
    /* The server has handled the selection once this returns, so input injected after "ready" is
       not missed. */
    XSync(dpy, False);

    XkbStateRec st;
    /* Caps Lock may already be on, so its first value comes from the server; later presses toggle
       it. */
    int caps = XkbGetState(dpy, XkbUseCoreKbd, &st) == Success && (st.locked_mods & LockMask);
    int shift = 0;
    printf("ready\n");
    for (;;) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        XGenericEventCookie* cookie = &ev.xcookie;
        /* Event data fetched here must be freed; each `break` below leaves only the switch and so
           reaches XFreeEventData. */
        if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(dpy, cookie)) continue;
        const XIRawEvent* raw = (const XIRawEvent*)cookie->data;
        switch (cookie->evtype) {
            case XI_RawKeyPress:
            case XI_RawKeyRelease: {
                const int down = cookie->evtype == XI_RawKeyPress;
                const KeySym base = levelZero(dpy, raw->detail);
                const unsigned int state = (shift ? ShiftMask : 0) | (caps ? LockMask : 0);
                const KeySym sym = inEffect(dpy, raw->detail, state);
                printf("key %s 0x%04lx\n", down ? "down" : "up", (unsigned long)sym);
                /* A count, not a flag: with both Shift keys down it is 2, and releasing one leaves
                   1, still shifted. It changes after the print, so a modifier's own press is
                   reported under the state before it. */
                if (base == XK_Shift_L || base == XK_Shift_R) shift += down ? 1 : -1;
                if (base == XK_Caps_Lock && down) caps = !caps;
                break;
            }
            case XI_RawButtonPress:
            case XI_RawButtonRelease:
                printf("button %s %d\n", cookie->evtype == XI_RawButtonPress ? "down" : "up", raw->detail);
                break;
            case XI_RawMotion:
                printf("motion\n");
                break;
        }
        XFreeEventData(dpy, cookie);
    }
}
