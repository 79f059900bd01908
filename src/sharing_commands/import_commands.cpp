/*
 * Fetches what another person shared, checks it and has it written as a local meeting. Both
 * commands run the same course: hold off account switches, check the user and the id, take the
 * import lock, refuse while a session is busy, then fetch and validate. They differ in how the
 * reply becomes a package and in the source recorded with it. Both end in run_import, which does
 * the file work off the coroutine's thread and announces the new meeting.
 */
#include "sharing_commands/import_commands.h"

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "host/error_event.h"
#include "sharing/package_validation.h"
#include "sharing/share_links.h"
#include "sharing_commands/public_share.h"
#include "sharing_commands/session_share_package.h"
#include "sharing_commands/shared_import.h"
#include "sharing_commands/sharing_request.h"
#include "sharing_commands/sharing_transport.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "storage/session_metadata.h"

namespace quorvil::sharing_commands {
namespace {

// Covers the public fetch only; it goes into the request as 20,000 milliseconds.
constexpr auto kPublicShareTimeout = std::chrono::seconds(20);

// Turns the session manager's current state into a status, failing with kFinishCurrentSession when
// it counts as busy. Both commands ask after taking the import lock, so that the wait for another
// import does not leave them with an old answer.
core::Task<core::Status> check_not_busy(sessions::SessionManagerState& state) {
  const auto current = co_await state.manager->current_session_state();
  core::Status verdict = core::ok();
  if (storage::is_busy_session_state(current)) verdict = core::fail(std::string(kFinishCurrentSession));
  co_return verdict;
}

// The import on the blocking pool, then the event every view follows.
core::Task<core::Result<core::Json>> run_import(sharing::SharedSessionPackage package, ImportSource source,
                                                host::AppHandle app) {
  // The job holds its own copies, because the title is still read from `package` after the job has
  // been handed over.
  auto job = [package, source] {
    return import_shared_package(storage::resolve_sessions_root(), package, source, storage::account_artifacts_dir());
  };
  auto imported = co_await core::Runtime::global().run_blocking(std::move(job));
  auto id = QV_CO_TRY(std::move(imported));
  // Without a shell there is no one to tell, and the import still succeeds. The event comes after
  // the import's result has been checked, so a failed import announces nothing.
  if (app.shell) host::emit_session_metadata_updated(app, id, package.title, std::string(kImportSource));
  co_return core::Json(id);
}

// The public share's reply, fetched without a bearer token.
core::Task<core::Result<core::Json>> fetch_public_share(const account::AuthState& auth, std::string share_id) {
  // `share_id` goes into the path unescaped, so it must be the text format_uuid made and not what
  // the caller sent. A missing client and a connection that cannot be opened give the same
  // kUnreachable text, while a failure to find the server's base keeps its own.
  auto base = QV_CO_TRY(sharing_server_base());
  if (!auth.http_client) co_return core::fail(std::string(kUnreachable));
  core::net::HttpRequest request;
  request.url = base + "/api/public/shares/" + share_id;
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kPublicShareTimeout);
  auto opened = co_await auth.http_client->open_stream(std::move(request));
  if (!opened) co_return core::fail(std::string(kUnreachable));
  co_return co_await read_sharing_response(std::move(*opened));
}

// Whether the reply's `delivery` leaves the package to the delivery asked for: a reply may name
// none, but one that names another delivery carries that one's package.
bool names_asked_delivery(const core::Json& reply, std::string_view delivery_id) {
  const auto delivery = reply.find("delivery");
  if (delivery == reply.end() || !delivery->is_object()) return true;
  const auto id = delivery->find("id");
  if (id == delivery->end()) return true;
  // The ids are compared as parsed UUIDs. The asked one has parsed before, so an id in the reply
  // that does not parse can't equal it and the answer is no.
  return id->is_string() && sharing::parse_uuid(id->get_ref<const std::string&>()) == sharing::parse_uuid(delivery_id);
}

}  // namespace

// Imports a delivery through the account's own request path. Failures come back as the text of the
// first check that fails, and nothing is written before the package has passed validation.
core::Task<core::Result<core::Json>> import_session_delivery(std::string deliveryId, std::int64_t expectedUserId,
                                                             std::shared_ptr<account::AuthState> auth,
                                                             std::shared_ptr<sessions::SessionManagerState> state,
                                                             host::AppHandle app) {
  // Taken before the user check and held to the end of the coroutine, so that the account checked
  // is still the one whose folders the import writes to.
  auto guard = co_await storage::acquire_account_switch_read_guard();
  QV_CO_TRY(check_expected_user(expectedUserId));
  // The id becomes part of the request path below, so it has to parse as a UUID first.
  if (!sharing::parse_uuid(deliveryId)) co_return core::fail(std::string(kInvalidInvitationId));
  // One import at a time: the lock spans the busy check, the fetch and the writing.
  auto import_guard = co_await import_lock().lock();
  auto not_busy = co_await check_not_busy(*state);
  QV_CO_TRY(std::move(not_busy));
  std::string path = "/api/session-deliveries/" + deliveryId + "/package";
  auto sent = co_await send_sharing_request(*auth, std::string("GET"), std::move(path), std::nullopt);
  auto reply = QV_CO_TRY(std::move(sent));
  if (!reply.is_object() || reply.empty() || !reply.contains("package")) {
    co_return core::fail(std::string(kMissingPackage));
  }
  auto package = sharing::shared_session_package_from_value(reply["package"]);
  if (!package || !names_asked_delivery(reply, deliveryId)) co_return core::fail(std::string(kInvalidSessionPackage));
  QV_CO_TRY(sharing::validate_shared_session_package(*package));
  // A reply without `delivery` leaves a null descriptor, which import_kind counts as a private
  // import.
  ImportSource source{deliveryId, reply.contains("delivery") ? reply["delivery"] : core::Json(nullptr)};
  co_return co_await run_import(std::move(*package), std::move(source), std::move(app));
}

// Imports a public link. Unlike a delivery, the reply is not a package yet: it is read into a
// record, checked against the id and the clock, and only then made into one.
core::Task<core::Result<core::Json>> import_public_artifact(std::string shareId, std::int64_t expectedUserId,
                                                            std::shared_ptr<account::AuthState> auth,
                                                            std::shared_ptr<sessions::SessionManagerState> state,
                                                            std::shared_ptr<host::ChatCancelState> chat,
                                                            host::AppHandle app) {
  auto guard = co_await storage::acquire_account_switch_read_guard();
  QV_CO_TRY(check_expected_user(expectedUserId));
  auto share_bytes = sharing::parse_uuid(shareId);
  if (!share_bytes) co_return core::fail(std::string(kInvalidSharedLink));
  // From here on the id has one spelling, used for the URL, for the comparison with the reply's id
  // and in the descriptor.
  auto share_id = sharing::format_uuid(*share_bytes);
  auto import_guard = co_await import_lock().lock();
  auto not_busy = co_await check_not_busy(*state);
  QV_CO_TRY(std::move(not_busy));
  // A running chat blocks this import as a busy session does; a null `chat` skips the test.
  if (chat && chat->any_running()) co_return core::fail(std::string(kFinishCurrentSession));
  auto fetched = co_await fetch_public_share(*auth, share_id);
  auto reply = QV_CO_TRY(std::move(fetched));
  auto record = QV_CO_TRY(read_public_share_record(reply));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(core::now_utc().time_since_epoch()).count();
  auto created_at = QV_CO_TRY(check_public_share(record, share_id, now));
  ImportSource source{public_source_key(record), core::Json::object()};
  // This member is what import_kind looks for to call the import public.
  source.descriptor["publicShareId"] = share_id;
  auto package = QV_CO_TRY(package_of_public_share(record, created_at));
  QV_CO_TRY(sharing::validate_shared_session_package(package));
  co_return co_await run_import(std::move(package), std::move(source), std::move(app));
}

}  // namespace quorvil::sharing_commands
