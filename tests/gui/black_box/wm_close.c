/* Asks an X window to close the way a window manager does: a WM_PROTOCOLS
 * client message carrying WM_DELETE_WINDOW, sent only when the window takes
 * part in that protocol.
 *
 *   zk_wm_close WINDOW_ID      (decimal or 0x hexadecimal)
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>

/* Xlib reports protocol errors through this handler, for instance when the window no longer
   exists. Exiting with 1 here keeps main from returning success. */
static int x_error(Display* display, XErrorEvent* error) {
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    fprintf(stderr, "zk_wm_close: X error: %s\n", text);
    exit(1);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: zk_wm_close WINDOW_ID\n");
        return 2;
    }
    char* end = NULL;
    /* Base 0 lets the prefix choose: "0x1f" gives 31, and a leading 0 alone means octal. */
    const Window window = (Window)strtoul(argv[1], &end, 0);
    /* Refuses text without digits, text with trailing characters, and 0, which is no window in X. */
    if (end == argv[1] || *end != '\0' || window == 0) {
        fprintf(stderr, "zk_wm_close: not a window id: %s\n", argv[1]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "zk_wm_close: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(x_error);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);

    Atom* listed = NULL;
    int count = 0;
    int supported = 0;
    /* A zero status means the window has no protocol list, so supported stays 0 and there is
       nothing to free. */
    if (XGetWMProtocols(display, window, &listed, &count)) {
        for (int i = 0; i < count; ++i) supported |= listed[i] == delete_window;
        XFree(listed);
    }
    if (!supported) {
        fprintf(stderr, "zk_wm_close: window 0x%lx does not take WM_DELETE_WINDOW\n", (unsigned long)window);
        XCloseDisplay(display);
        return 1;
    }

    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    /* With format 32 Xlib takes the data as longs, even where a long has 64 bits. */
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)delete_window;
    event.xclient.data.l[1] = CurrentTime;
    /* With an empty event mask the server sends the event to the client that created the window. */
    XSendEvent(display, window, False, NoEventMask, &event);
    /* Waits until the server has handled the request, so an error from it reaches x_error before
       main returns 0. */
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
