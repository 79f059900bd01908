#include "support/gtk_host.h"

#include "account/auth_state.h"
#include "core/net/http_client.h"
#include "desktop/chat_window_state.h"
#include "desktop/incognito.h"
#include "desktop/ui_state.h"
#include "platform/secrets/fake/memory_secret_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <nlohmann/json.hpp>

#include "app/command_bridge.h"
#include "app/screen_context_seams.h"
#include "app/shell_assembly.h"
#include "sealed_case/ui_check_state.h"
#include "selfcheck/fixture_pages.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/software_rendering.h"
#include "support/child_output.h"
#include "support/wait.h"

namespace quorvil::testing {
namespace {

using namespace std::chrono_literals;

GtkHost* g_host = nullptr;

// After the last test of the process the process ends at once, with the X server told to
// end: winding down WebKit (its processes and threads) on a loaded machine can take longer
// than any test, and its exit handlers can wait on threads that never come back.
class GtkEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!g_host) return;
    bool passed = ::testing::UnitTest::GetInstance()->Passed();
    std::printf("[  %s  ] desktop tests of this process\n", passed ? "PASSED" : "FAILED");
    std::fflush(stdout);
    std::fflush(stderr);
    g_host->end_now();
    std::_Exit(passed ? 0 : 1);
  }
};

[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

}  // namespace

GtkHost* GtkHost::get(const HostScreen& screen) {
  if (!g_host) {
    auto* host = new GtkHost();
    if (auto started = host->start(screen); !started) {
      ADD_FAILURE() << "no GTK shell: " << started.error().message;
      return nullptr;
    }
    g_host = host;
  }
  if (!(g_host->m_screen == screen)) {
    ADD_FAILURE() << "this process's desktop has another screen; run the test in a process of its own";
    return nullptr;
  }
  return g_host;
}

core::Status GtkHost::start(const HostScreen& screen) {
  auto x = XServer::start(true, screen.x);
  if (!x) return std::unexpected(x.error());
  m_x = std::move(*x);
  m_screen = screen;
  ::setenv("DISPLAY", m_x->display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  // The window buffers as the program asks for them: on a machine without a GPU every page,
  // a transparent one too, is drawn on the CPU.
  shell::use_shared_memory_buffers_without_gpu();
  if (screen.scale != 1) ::setenv("GDK_SCALE", std::to_string(screen.scale).c_str(), 1);
  auto file = m_folder / "config.json";
  m_states.manage(std::make_shared<settings::SettingsState>(
      settings::default_settings(), [file](const settings::Settings& s) { return settings::save_settings_to(file, s, false); }));
  m_states.manage(std::make_shared<settings::AuthConfigState>(settings::AuthRuntimeConfig{}));
  // Nobody signed in, as on a new installation; a test signs in through this store.
  auto client = core::net::HttpClient::build();
  m_states.manage(std::make_shared<account::AuthState>(
      std::make_shared<account::TokenStore>(std::make_shared<platform::MemorySecretStore>()), client ? *client : nullptr));
  m_states.manage(std::make_shared<settings::ConfigWrapper>(
      settings::RuntimeConfig{"en", *settings::default_settings().asr_transcription, false}));
  // The window states the program's shell always keeps: the widget and the chat ask for them
  // as their pages load (their hover, the chat's zoom).
  m_states.manage(std::make_shared<desktop::IncognitoState>());
  m_states.manage(std::make_shared<desktop::UiStateWrapper>());
  m_states.manage(std::make_shared<desktop::ChatbotMaximizeState>());
  m_states.manage(std::make_shared<desktop::ChatbotDragState>());

  auto assets = std::make_shared<const commands::AssetProvider>(commands::embedded_asset_table());
  m_context = std::make_shared<const commands::AppContext>(commands::build_app_context(assets));

  std::promise<core::Result<shell::Shell*>> ready;
  auto started = ready.get_future();
  auto done = std::make_shared<std::promise<void>>();
  m_ui_done = done->get_future().share();
  m_ui = std::thread([this, &ready, done] {
    struct Finish {
      std::shared_ptr<std::promise<void>> done;
      ~Finish() { done->set_value(); }
    } finish{done};
    auto made = shell::make_gtk_shell();
    if (!made) {
      ready.set_value(std::unexpected(made.error()));
      return;
    }
    std::unique_ptr<shell::Shell> shell = std::move(*made);
    shell::ShellSetup setup;
    setup.product_name = m_context->config.product_name;
    setup.version = m_context->config.version;
    setup.identifier = m_context->config.identifier;
    setup.invoke_key = m_key;
    setup.assets = m_context->assets;
    setup.permissions = m_context->permissions;
    setup.waiting_events = app::waiting_page_events();
    // The fixture pages' schemes, serving while the installed check state names their case.
    for (auto scheme : {selfcheck::FixtureScheme::WholeMonitor, selfcheck::FixtureScheme::RecordingUi,
                        selfcheck::FixtureScheme::NativeVisual}) {
      setup.private_schemes.push_back(selfcheck::fixture_private_scheme(scheme, [] {
        auto state = sealed_case::ui_check_state();
        return state ? selfcheck::ui_check_case_of(state->scenario) : std::nullopt;
      }));
    }
    setup.on_invoke = [this](shell::InvokeRequest request, shell::InvokeResponder respond) {
      return handle(std::move(request), std::move(respond));
    };
    setup.on_page_load = [this](std::string_view label, std::string_view, shell::PageLoadEvent event) {
      std::lock_guard lock(m_mutex);
      if (event == shell::PageLoadEvent::Finished) {
        m_finished.insert(std::string(label));
      } else {
        m_finished.erase(std::string(label));
      }
    };
    m_dispatch = app::make_invoke_handler(host::AppHandle{shell.get(), &m_states});
    shell->configure(std::move(setup));
    ready.set_value(shell.get());
    shell->run(nullptr);
  });
  auto shell = started.get();
  if (!shell) {
    m_ui.join();
    return std::unexpected(shell.error());
  }
  m_shell = *shell;
  // The screen context of a recording, as the program registers it (the recording bar reads it).
  app::register_screen_context(host::AppHandle{m_shell, &m_states});
  return core::ok();
}

void GtkHost::end_now() {
  // The loop is parked first: a loop that saw its display go would end the process itself,
  // with a status of its own.
  auto parked = std::make_shared<std::promise<void>>();
  auto ready = parked->get_future();
  if (m_shell && m_shell->run_on_main_thread([parked] {
        parked->set_value();
        std::promise<void> never;
        never.get_future().wait();
      })) {
    if (ready.wait_for(20s) != std::future_status::ready) return;
  }
  // The process ends without running its destructors: the private folder and the one of its
  // test children go now.
  std::error_code ec;
  std::filesystem::remove_all(m_folder.path(), ec);
  remove_children_temporary_folder();
  if (m_x) m_x->signal_end();
}

void GtkHost::stop() {
  if (m_shell) {
    m_shell->request_exit(0);
    // A loop that does not wind down in time is left to the end of the process; the X
    // server is stopped either way.
    if (m_ui_done.wait_for(30s) == std::future_status::ready) {
      m_ui.join();
    } else {
      ADD_FAILURE() << "the GTK loop did not end";
      m_ui.detach();
    }
    m_shell = nullptr;
  }
  m_x.reset();
}

// Notes each command, then hands it to the application's dispatcher.
bool GtkHost::handle(shell::InvokeRequest request, shell::InvokeResponder respond) {
  Answerer answerer;
  {
    std::lock_guard lock(m_mutex);
    m_invoked.push_back(request.command);
    if (auto found = m_answerers.find(request.command); found != m_answerers.end()) answerer = found->second;
  }
  if (answerer) {
    answerer(request, std::move(respond));
    return true;
  }
  return m_dispatch(std::move(request), std::move(respond));
}

void GtkHost::answer(const std::string& name, Answerer answer) {
  std::lock_guard lock(m_mutex);
  if (answer) {
    m_answerers[name] = std::move(answer);
  } else {
    m_answerers.erase(name);
  }
}

core::Result<core::Json> GtkHost::eval(const std::string& label, const std::string& script,
                                       std::chrono::milliseconds deadline) {
  auto promise = std::make_shared<std::promise<core::Result<core::Json>>>();
  auto future = promise->get_future();
  m_shell->evaluate_script(label, script, [promise](core::Result<core::Json> result) { promise->set_value(std::move(result)); });
  if (future.wait_for(deadline) != std::future_status::ready) return core::fail("the script did not finish in time");
  return future.get();
}

::testing::AssertionResult GtkHost::shows(const std::string& label, const std::string& script,
                                          const core::Json& expected, std::chrono::milliseconds deadline) {
  core::Result<core::Json> last = core::Json();
  if (wait_until([&] { return (last = eval(label, script)) && *last == expected; }, deadline))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << script << "\n  shows " << (last ? last->dump() : last.error().message)
                                       << "\n  wanted " << expected.dump();
}

::testing::AssertionResult GtkHost::click(const std::string& label, const std::string& selector) {
  // A disabled control takes no click: one sent while the page still holds it disabled (a
  // command of its own in flight) would be lost without a trace.
  const std::string offered = "const e = document.querySelector('" + selector + "'); if (!e || e.disabled) return false;";
  if (auto present = shows(label, offered + " return true;", true); !present)
    return ::testing::AssertionFailure() << "no click on " << selector << " (absent or disabled): " << present.message();
  auto clicked = eval(label, offered + " e.click(); return true;");
  if (clicked && *clicked == true) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no click on " << selector << ": "
                                       << (clicked ? clicked->dump() : clicked.error().message);
}

core::Status GtkHost::open_declared(const std::string& label) {
  auto windows = m_context->config.windows;
  app::adjust_window_definitions(windows, app::WebViewProfile::AsDeclared);
  auto found = std::ranges::find(windows, label, &shell::WindowConfig::label);
  if (found == windows.end()) return core::fail("the program defines no window " + label);
  return open(*found);
}

core::Status GtkHost::open_shown(const std::string& label, shell::Point at) {
  if (auto opened = open_declared(label); !opened) return opened;
  if (auto placed = m_shell->set_window_position(label, at); !placed) return placed;
  return m_shell->show_window(label);
}

core::Status GtkHost::open_widget_and_chat() {
  if (auto opened = open_declared("main"); !opened) return opened;
  if (auto opened = open_declared("chatbot"); !opened) return opened;
  const double scale = m_screen.scale > 0 ? m_screen.scale : 1;
  const shell::Point corner{m_screen.x.width / scale - 80 - 24, m_screen.x.height / scale - 80 - 24};
  if (auto placed = m_shell->set_window_position("main", corner); !placed) return placed;
  if (auto placed = m_shell->set_window_position("chatbot", {120, 60}); !placed) return placed;
  if (auto shown = m_shell->show_window("main"); !shown) return shown;
  return m_shell->show_window("chatbot");
}

bool GtkHost::page_finished(const std::string& label) const {
  std::lock_guard lock(m_mutex);
  return m_finished.contains(label);
}

core::Status GtkHost::open(const shell::WindowConfig& config) {
  {
    std::lock_guard lock(m_mutex);
    m_finished.erase(config.label);
  }
  if (auto created = m_shell->create_window(config); !created) return created;
  if (!wait_until([&] { return page_finished(config.label); }, 60s)) return core::fail("the page did not load");
  std::string last;
  bool rendered = wait_until(
      [&] {
        auto ready = eval(config.label,
                          "return !!window.__QUORVIL_IPC__ && document.getElementById('root').childElementCount > 0;");
        last = ready ? ready->dump() : ready.error().message;
        return ready && *ready == true;
      },
      60s);
  if (!rendered) return core::fail("the front end did not render: " + last);
  return core::ok();
}

std::vector<std::string> GtkHost::invoked() const {
  std::lock_guard lock(m_mutex);
  return m_invoked;
}

}  // namespace quorvil::testing
