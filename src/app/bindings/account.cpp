// Command rows of the area "Account, credits, subscription and issue reports".
#include "account/subscription.h"
#include "account_switch/auth_commands.h"
#include "account_switch/avatar.h"
#include "account_switch/credit_commands.h"
#include "account_switch/topup_commands.h"
#include "account_switch/waitlist.h"
#include "app/bindings/bindings.h"
#include "issue_reports/report_collection.h"
#include "issue_reports/report_submission.h"
#include "settings/api_keys_config.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> account_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"start_login", &account_switch::start_login, "serverBaseUrl", "state", "authConfig", "app">(),
      commands::bind<"auth_status", &account_switch::auth_status, "serverBaseUrl", "forceRefresh", "state", "app">(),
      commands::bind<"logout", &account_switch::logout, "serverBaseUrl", "state", "app">(),
      commands::bind<"get_server_base_url", &account_switch::get_server_base_url>(),
      commands::bind<"get_billing_host", &settings::resolve_billing_host>(),
      commands::bind<"get_avatar_data_uri", &account_switch::get_avatar_data_uri, "state", "app">(),
      commands::bind<"get_topup_info", &account_switch::get_topup_info, "state">(),
      commands::bind<"get_recharge_tiers", &account_switch::get_recharge_tiers, "state">(),
      commands::bind<"quote_topup_amount", &account_switch::quote_topup_amount, "amount", "state">(),
      commands::bind<"request_topup_payment", &account_switch::request_topup_payment, "provider", "amount",
                     "paymentMethod", "state", "app">(),
      commands::bind<"claim_free_credit", &account_switch::claim_free_credit, "serverBaseUrl", "state", "app">(),
      commands::bind<"get_subscription_plans", &account::get_subscription_plans, "state">(),
      commands::bind<"get_subscription_status", &account::get_subscription_status, "state">(),
      commands::bind<"create_subscription_checkout", &account::create_subscription_checkout, "planId", "state">(),
      commands::bind<"change_subscription", &account::change_subscription, "planId", "action", "requestId",
                     "expectedUserId", "state">(),
      commands::bind<"create_subscription_portal", &account::create_subscription_portal, "billingOnly",
                     "expectedUserId", "state">(),
      commands::bind<"submit_waitlist", &account_switch::submit_waitlist, "serverBaseUrl", "request", "state">(),
      commands::bind<"apply_redemption", &account_switch::apply_redemption, "serverBaseUrl", "code", "state",
                     "app">(),
      commands::bind<"prepare_issue_report", &issue_reports::prepare_issue_report, "meetingId">(),
      commands::bind<"submit_issue_report", &issue_reports::submit_issue_report, "snapshot", "form", "state">());
  return kRows;
}

}  // namespace quorvil::app::bindings
