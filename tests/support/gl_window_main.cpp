// A window drawn with OpenGL (GLX; software rendering under Xvfb and Xwayland)
// for the capture tests: cleared to one colour and presented again and again
// until the process is stopped. Prints its window id once the first frame is
// presented.
//
//     tarsel_gl_window WIDTH HEIGHT RRGGBB
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tarsel_gl_window WIDTH HEIGHT RRGGBB\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    const unsigned long rgb = std::strtoul(argv[3], nullptr, 16);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    int attributes[] = {
        GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (visual == nullptr) return 1;
    const Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes set{};
    set.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    set.border_pixel = 0;
    set.event_mask = StructureNotifyMask;
    const Window window = XCreateWindow(
        display, root, 40, 60, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
        visual->depth, InputOutput, visual->visual, CWColormap | CWBorderPixel | CWEventMask, &set);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    if (context == nullptr) return 1;
    XMapWindow(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify) break;
    }
    glXMakeCurrent(display, window, context);
    for (bool announced = false;;) {
        glViewport(0, 0, width, height);
        glClearColor(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glXSwapBuffers(display, window);
        glFinish();
        if (!announced) {
            std::printf("%lu\n", static_cast<unsigned long>(window));
            std::fflush(stdout);
            announced = true;
        }
        usleep(20000);
    }
}
