// A meeting app for the detection tests, started under an app's executable name (a copy of
// this program named zoom, chromium, ...): it records from the default source and plays
// silence into the default sink of the PulseAudio server the environment names, shows a
// top-level X11 window with a title, and can leave its streams to a windowless child of the
// same program, as a browser plays from a process of its own.
//
//   quorvil_meeting_app [--record] [--play] [--title TEXT] [--child]
//
// Standard input takes one command a line: "mute" ends the recording while the playback goes
// on, "quit" (or the end of the input) ends the program and its child. A stream or a window
// that cannot be opened ends the program with status 2 and the reason on standard error.
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
  bool record = false;
  bool play = false;
  bool child = false;
  std::string title;
};

[[noreturn]] void fail(const std::string& reason) {
  std::fprintf(stderr, "meeting app: %s\n", reason.c_str());
  std::_Exit(2);
}

pa_simple* open_stream(pa_stream_direction_t direction, const pa_sample_spec& spec) {
  int error = 0;
  pa_simple* stream = pa_simple_new(nullptr, "meeting app", direction, nullptr, "call", &spec, nullptr, nullptr, &error);
  if (!stream) fail(std::string("cannot open a stream: ") + pa_strerror(error));
  return stream;
}

// The streams of the call, until "quit" or the end of `commands`.
[[noreturn]] void hold_streams(const Options& options, int commands) {
  std::atomic<bool> muted{false};
  std::vector<std::thread> streams;
  // The playback first: the call is a meeting from the moment its microphone is taken.
  if (options.play) {
    pa_simple* playback = open_stream(PA_STREAM_PLAYBACK, {PA_SAMPLE_S16LE, 48000, 2});
    streams.emplace_back([playback] {
      const std::vector<char> silence(3840, 0);
      for (;;) {
        int error = 0;
        if (pa_simple_write(playback, silence.data(), silence.size(), &error) < 0) {
          fail(std::string("playback failed: ") + pa_strerror(error));
        }
      }
    });
  }
  if (options.record) {
    pa_simple* recording = open_stream(PA_STREAM_RECORD, {PA_SAMPLE_S16LE, 16000, 1});
    streams.emplace_back([recording, &muted] {
      std::vector<char> buffer(640);
      while (!muted.load()) {
        int error = 0;
        if (pa_simple_read(recording, buffer.data(), buffer.size(), &error) < 0) {
          fail(std::string("recording failed: ") + pa_strerror(error));
        }
      }
      pa_simple_free(recording);
    });
  }
  FILE* input = ::fdopen(commands, "r");
  char line[64];
  while (input && std::fgets(line, sizeof line, input)) {
    if (std::strcmp(line, "mute\n") == 0) muted = true;
    if (std::strcmp(line, "quit\n") == 0) break;
  }
  std::fflush(stdout);
  std::_Exit(0);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                      nullptr);
  if (!reply) fail(std::string("the X server does not answer for ") + name);
  xcb_atom_t value = reply->atom;
  std::free(reply);
  return value;
}

// A mapped top-level window of this process titled `title`; the connection stays open.
void show_window(const std::string& title) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) fail("cannot connect to the X server");
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t background = screen->white_pixel;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 320, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL, &background);
  const auto size = static_cast<std::uint32_t>(title.size());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8, size,
                      title.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, size, title.data());
  const auto pid = static_cast<std::uint32_t>(::getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_map_window(c, window);
  if (xcb_flush(c) <= 0) fail("cannot show the window");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--record") {
      options.record = true;
    } else if (arg == "--play") {
      options.play = true;
    } else if (arg == "--child") {
      options.child = true;
    } else if (arg == "--title" && i + 1 < argc) {
      options.title = argv[++i];
    } else {
      fail("unknown argument " + arg);
    }
  }
  if (!options.child) {
    if (!options.title.empty()) show_window(options.title);
    hold_streams(options, STDIN_FILENO);
  }
  // The child holds the streams; this process keeps the window and hands it the commands.
  int commands[2];
  if (::pipe(commands) != 0) fail("cannot make a pipe");
  const pid_t child = ::fork();
  if (child < 0) fail("cannot start the child");
  if (child == 0) {
    ::close(commands[1]);
    hold_streams(options, commands[0]);
  }
  ::close(commands[0]);
  if (!options.title.empty()) show_window(options.title);
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
    const auto length = std::strlen(line);
    if (::write(commands[1], line, length) != static_cast<ssize_t>(length)) break;
    if (std::strcmp(line, "quit\n") == 0) break;
  }
  ::close(commands[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return 0;
}
