// A participant reader that follows a script instead of reading a desktop, for the
// supervisor's tests: it answers requests with exactly the bytes the script gives, split
// into the writes the script asks for, and ends, hangs or goes silent where it says.
//
// The script is the file "script" beside the path this program was started as (tests start
// it through a link in a folder of their own, since the supervisor passes it no arguments and
// no environment of theirs). One command a line:
//   read             read one request (its sequence and token fill {seq} and {token})
//   hello            read a request and answer a correct hello
//   stop             read a request, answer "stopped" and end with status 0
//   send TEXT        write TEXT and a line feed in one write; "\n" in TEXT is a line feed
//   part TEXT        write TEXT alone, then wait until the other end has read every byte
//   pad N TEXT       write TEXT after spaces, so that the line with its feed is N bytes
//   repeat N TEXT    write N lines of TEXT in one go
//   exit N           end with status N
//   hang             wait for a signal, reading nothing more
//   serve RESPONSE   answer every further request with RESPONSE (its "response" value), and a
//                    stop request with "stopped" and the end of the process
// After the last command it reads until its input ends, then ends with status 0.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace {

struct Binding {
  std::string sequence = "0";
  std::string token;
  std::string operation;
};

bool write_all(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One request line from standard input; false at its end.
bool read_line(std::string& line) {
  line.clear();
  char c = 0;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

bool read_request(Binding& binding) {
  std::string line;
  if (!read_line(line)) return false;
  auto request = nlohmann::json::parse(line, nullptr, false);
  if (!request.is_object()) return false;
  binding.sequence = std::to_string(request.value("sequence", 0ULL));
  binding.token = request.value("token", std::string());
  binding.operation = request.value("operation", std::string());
  return true;
}

std::string expand(std::string text, const Binding& binding) {
  auto replace = [&text](std::string_view from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  replace("{seq}", binding.sequence);
  replace("{token}", binding.token);
  replace("\\n", "\n");
  return text;
}

std::string reply(const Binding& binding, std::string_view response) {
  return R"({"version":1,"sequence":)" + binding.sequence + R"(,"token":")" + binding.token +
         R"(","response":)" + std::string(response) + "}\n";
}

// Waits until the reader of standard output has taken every byte written.
void wait_drained() {
  int pending = 1;
  while (::ioctl(STDOUT_FILENO, FIONREAD, &pending) == 0 && pending > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The number and the rest of "N TEXT".
std::pair<std::size_t, std::string> counted(const std::string& rest) {
  auto space = rest.find(' ');
  return {std::stoul(rest.substr(0, space)), space == std::string::npos ? "" : rest.substr(space + 1)};
}

}  // namespace

int main(int, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::string self = argv[0];
  std::ifstream script(self.substr(0, self.rfind('/') + 1) + "script");
  if (!script) return 90;
  Binding binding;
  std::string command;
  while (std::getline(script, command)) {
    auto space = command.find(' ');
    const std::string verb = command.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : command.substr(space + 1);
    if (verb == "read") {
      if (!read_request(binding)) return 91;
    } else if (verb == "hello") {
      if (!read_request(binding)) return 91;
      write_all(reply(binding, R"({"kind":"hello","adapter":"quorvil-roster-selectors-en-2025.01","qualified":false})"));
    } else if (verb == "stop") {
      if (!read_request(binding)) return 91;
      write_all(reply(binding, R"({"kind":"stopped"})"));
      return 0;
    } else if (verb == "send") {
      write_all(expand(rest, binding) + "\n");
    } else if (verb == "part") {
      write_all(expand(rest, binding));
      wait_drained();
    } else if (verb == "pad") {
      auto [bytes, text] = counted(rest);
      std::string line = expand(text, binding);
      write_all(std::string(bytes - line.size() - 1, ' ') + line + "\n");
    } else if (verb == "repeat") {
      auto [times, text] = counted(rest);
      std::string line = expand(text, binding) + "\n";
      std::string all;
      for (std::size_t i = 0; i < times; ++i) all += line;
      write_all(all);
    } else if (verb == "exit") {
      return std::atoi(rest.c_str());
    } else if (verb == "serve") {
      while (read_request(binding) && binding.operation != "stop") write_all(reply(binding, rest));
      if (binding.operation == "stop") write_all(reply(binding, R"({"kind":"stopped"})"));
      return 0;
    } else if (verb == "hang") {
      for (;;) ::pause();
    } else {
      return 92;
    }
  }
  std::string line;
  while (read_line(line)) {
  }
  return 0;
}
