// The settings window's memory panel under a private X server, driven as a person drives it:
// add "Kubernetes", edit it to "Kubernetes Engine" with a meaning, remove it behind the
// confirmation, undo, open its details; an edit made meanwhile in a text editor is refused in
// the error dialog, kept, and the panel shows the memory as the editor left it.
#include <gtest/gtest.h>

#include <filesystem>

#include "memory/vocabulary_file.h"
#include "storage/account_scope.h"
#include "support/gtk_host.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::shell {
namespace {

namespace fs = std::filesystem;
using testing::GtkHost;

// Both the active account in SetUp and the path of the vocabulary file in the test use this id, so
// the test reads and writes the file of the account the window is opened for.
constexpr storage::UserId kPanelPageUser = 6;
// The labels come in page order, and a page without entries gives an empty array, which is what
// the test waits for after the removal.
const char* kTerms =
    "return Array.from(document.querySelectorAll('[data-testid=\"memory-entry\"] .row-label')).map(e => e.textContent);";
const char* kMeanings =
    "return Array.from(document.querySelectorAll('[data-testid=\"memory-entry-meaning\"]')).map(e => e.textContent);";
const char* kDialog =
    "return Array.from(document.querySelectorAll('[data-testid=\"error-dialog\"] .error-text')).map(e => e.textContent);";
const char* kDetails =
    "return Array.from(document.querySelectorAll('[data-testid=\"memory-details-origin\"]')).length;";

// Types `value` into the input or select of `selector` as a person would.
std::string fill(const std::string& selector, const std::string& value) {
  // The selector goes into the script unescaped, so it must hold no single quote; the value is
  // escaped as JSON. The setter is taken from the prototype to pass by any that page code has put
  // on the element itself, and the bubbling event then tells the page of the change. A selector
  // that matches nothing, or a textarea, makes the script throw.
  return "const el = document.querySelector('" + selector + "');"
         "const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;"
         "Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, " + core::Json(value).dump() + ");"
         "el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', {bubbles: true}));"
         "return 1;";
}

class MemoryPanelPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    m_env.set("QUORVIL_DATA_DIR", m_dir.path().string());
    storage::set_active_account_scope(kPanelPageUser);
  }
  void TearDown() override {
    // TearDown runs even after SetUp has skipped, when host is still null.
    if (host) (void)host->shell().close_window("settings");
    storage::set_active_account_scope(std::nullopt);
  }
  // A failed ASSERT here returns from act only: the test body goes on, and the step that follows
  // has to notice.
  void act(const std::string& script) const { ASSERT_TRUE(host->eval("settings", script)); }
  void picture(const std::string& name, const std::vector<std::string>& selectors) const {
    ::testing::AssertionResult pictured = ::testing::AssertionFailure();
    // The last attempt's result is kept outside the lambda so that a timeout reports why that
    // picture was refused.
    EXPECT_TRUE(testing::wait_until([&] {
      pictured = testing::pictured(*host, "settings", name, selectors);
      return static_cast<bool>(pictured);
    })) << pictured.message();
  }

  GtkHost* host = nullptr;

 private:
  // Declared before m_env and so destroyed after it: the folder outlives the object that holds its
  // path as an environment value.
  testing::TempDir m_dir;
  testing::ScopedEnv m_env;
};

TEST_F(MemoryPanelPageTest, AddEditRemoveUndoDetailsAndAHandEditMeanwhile) {
  const fs::path vocabulary = memory::memory_dir(kPanelPageUser) / memory::kVocabularyFileName;
  auto shown = host->open_shown("settings", {440, 80});
  ASSERT_TRUE(shown) << shown.error().message;
  ASSERT_TRUE(host->shows("settings", "return !!document.querySelector('[data-testid=\"memory-add\"]');", true));

  act(fill("[data-testid=\"memory-add-term\"]", "Kubernetes"));
  ASSERT_TRUE(host->click("settings", "[data-testid=\"memory-add\"]"));
  ASSERT_TRUE(host->shows("settings", kTerms, core::Json::array({"Kubernetes"})));

  // The list holds a single entry at this point, so the selector needs nothing to tell entries
  // apart.
  ASSERT_TRUE(host->click("settings", "[data-testid=\"memory-entry-edit\"]"));
  act(fill("[data-testid=\"memory-edit-term\"]", "Kubernetes Engine"));
  act(fill("[data-testid=\"memory-edit-meaning\"]", "Managed Kubernetes on Google Cloud"));
  ASSERT_TRUE(host->click("settings", "[data-testid=\"memory-edit-save\"]"));
  ASSERT_TRUE(host->shows("settings", kTerms, core::Json::array({"Kubernetes Engine"})));
  EXPECT_TRUE(host->shows("settings", kMeanings, core::Json::array({"Managed Kubernetes on Google Cloud"})));

  ASSERT_TRUE(host->click("settings", "[data-testid=\"memory-entry-remove\"]"));
  ASSERT_TRUE(host->shows("settings",
                          "return document.querySelector('[data-testid=\"memory-remove-confirm\"] p')?.textContent;",
                          "Remove \u201cKubernetes Engine\u201d from the memory?"));
  ASSERT_TRUE(host->click("settings", "[data-testid=\"memory-remove-yes\"]"));
  ASSERT_TRUE(host->shows("settings", kTerms, core::Json::array()));
  ASSERT_TRUE(host->click("settings", "[data-testid=\"memory-undo\"]"));
  ASSERT_TRUE(host->shows("settings", kTerms, core::Json::array({"Kubernetes Engine"})));

  ASSERT_TRUE(host->click("settings", "[data-testid=\"memory-entry-details\"]"));
  // One line for the adding and one for the last edit; both must still be there after the removal
  // and undo.
  ASSERT_TRUE(host->shows("settings", kDetails, 2));
  // Only the first two parts of each line are compared; whatever follows a second separator is
  // dropped.
  EXPECT_TRUE(host->shows("settings",
                          "return Array.from(document.querySelectorAll('[data-testid=\"memory-details-origin\"]'))"
                          ".map(e => e.textContent.split(' \u00b7 ').slice(0, 2).join(' \u00b7 '));",
                          core::Json::array({"Added by you \u00b7 in this panel", "Last edited by you \u00b7 in this panel"})));
  act("document.querySelector('[data-testid=\"memory-details\"]').scrollIntoView({block: 'center'}); return 1;");
  picture("settings-memory-details", {"[data-testid=\"memory-details\"]", "[data-testid=\"memory-entry\"]"});

  // Someone adds a term in a text editor while the panel shows the older memory.
  const std::string hand = testing::read_file(vocabulary) + "- Helm\n";
  testing::write_file(vocabulary, hand);
  // The edit starts without waiting for Helm to be listed, since the save has to rest on the
  // memory from before the file changed.
  ASSERT_TRUE(host->click("settings", "[data-testid=\"memory-entry-edit\"]"));
  act(fill("[data-testid=\"memory-edit-meaning\"]", "GKE"));
  ASSERT_TRUE(host->click("settings", "[data-testid=\"memory-edit-save\"]"));
  // Nothing closes the dialog from here on, because the last picture needs it on the page.
  ASSERT_TRUE(host->shows("settings", kDialog, core::Json::array({"memory:edit_conflict"})));
  ASSERT_TRUE(host->shows("settings", kTerms, core::Json::array({"Kubernetes Engine", "Helm"})));
  // The file must equal the editor's text exactly, so the refused save left no trace of "GKE" and
  // did not rewrite the rest.
  EXPECT_EQ(testing::read_file(vocabulary), hand);
  act("document.querySelector('[data-testid=\"memory-section\"]').scrollIntoView({block: 'start'}); return 1;");
  picture("settings-memory-panel", {"[data-testid=\"error-dialog\"]", "[data-testid=\"memory-add-form\"]"});
}

}  // namespace
}  // namespace quorvil::shell
