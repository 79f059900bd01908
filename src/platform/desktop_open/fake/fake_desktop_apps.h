// Desktop applications for tests: the handlers a test registers by scheme, and the links
// opened, each answered when and how the test says.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_open/desktop_apps.h"

namespace quorvil::platform {

class FakeDesktopApps : public DesktopApps {
 public:
  struct Opened {
    std::string entry_id;
    std::string url;
  };

  void set_handler(const std::string& scheme, SchemeHandler handler);
  // Each open is answered at once with `answer` (success by default); none keeps every open
  // unanswered until answer_pending().
  void set_answer(std::optional<core::Status> answer);
  // Answers the opens left unanswered; a done callback dropped unanswered when `answer` is none.
  void answer_pending(std::optional<core::Status> answer);

  std::vector<Opened> opened() const;

  std::optional<SchemeHandler> default_for_scheme(std::string_view scheme) override;
  core::Status open_url(std::string_view entry_id, std::string_view url,
                        std::function<void(core::Status)> done) override;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, SchemeHandler, std::less<>> m_handlers;
  std::optional<core::Status> m_answer = core::ok();
  std::vector<Opened> m_opened;
  std::vector<std::function<void(core::Status)>> m_pending;
};

}  // namespace quorvil::platform
