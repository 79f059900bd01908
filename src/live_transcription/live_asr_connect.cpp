/*
 * Opens a realtime connection by one of two routes, chosen by the config's variant. A provider key
 * goes straight to the opener; a server token is first requested and may come with a usage
 * reservation. From then on each exit must account for that reservation: a failed open reports 0
 * seconds, and a successful one wraps the socket so that its end settles it.
 */
#include "live_transcription/live_asr_connect.h"

#include <fmt/format.h>

#include "core/log.h"
#include "live_transcription/realtime_messages.h"

namespace quorvil::live_transcription {
namespace {

using capture::AudioPipelineError;

std::unexpected<AudioPipelineError> asr_transport(std::string message) {
  return std::unexpected(AudioPipelineError::of(AudioPipelineError::Kind::AsrTransport, std::move(message)));
}

core::Task<capture::PipelineResult<std::shared_ptr<LiveAsrSocket>>> open_realtime(LiveAsrNetwork& network,
                                                                                  RealtimeRequest request) {
  core::log::info("live_asr", "[live_asr] connecting to realtime STT");
  auto socket = co_await network.open(std::move(request));
  if (socket) core::log::info("live_asr", "[live_asr] connected to ElevenLabs realtime STT");
  co_return socket;
}

}  // namespace

core::Task<capture::PipelineResult<LiveAsrConnection>> connect_live_asr(LiveAsrConfig config, std::string language,
                                                                        std::uint32_t sample_rate, LiveAsrNetwork network) {
  if (auto* direct = std::get_if<DirectKeyConfig>(&config)) {
    // A failure may return at once here, since this route has no reservation to give back.
    auto url = QV_CO_TRY(build_realtime_url(direct->websocket_address, direct->model, language, sample_rate, std::nullopt));
    // Checked before anything is opened: a key that would break the header never leaves.
    if (key_has_control_character(direct->provider_key))
      co_return asr_transport("bad key: the provider key contains a control character");
    RealtimeRequest request{std::move(url), {{"xi-api-key", direct->provider_key}}, kRealtimeConnectTimeout};
    auto opened = co_await open_realtime(network, std::move(request));
    auto socket = QV_CO_TRY(std::move(opened));
    co_return LiveAsrConnection{std::move(socket), std::nullopt, 0};
  }

  auto& server = std::get<ServerTokenConfig>(config);
  std::string address = token_request_address(server.server_base);
  std::string body = token_request_body(server.model);
  auto reply = co_await network.post_token(std::move(address), server.account_token, std::move(body));
  // No token was read, so there is no reservation to release on this path.
  if (!reply) co_return asr_transport(fmt::format("temp token request: {}", reply.error().message));
  auto token = QV_CO_TRY(read_token_reply(reply->status, reply->body));
  std::optional<UsageAccount> usage;
  // Without a poster `usage` stays empty, and the id in the returned connection is the caller's to
  // settle.
  if (token.reservation && network.post_usage)
    usage = UsageAccount{network.post_usage, server.server_base, server.account_token};
  // Kept as a result instead of returned through `QV_CO_TRY`: an early return here would skip the
  // release below. A bad address and a failed open therefore meet in `socket`.
  auto url = build_realtime_url(server.websocket_address, server.model, language, sample_rate, token.token);
  std::optional<capture::PipelineResult<std::shared_ptr<LiveAsrSocket>>> socket;
  if (!url) {
    socket = std::unexpected(url.error());
  } else {
    RealtimeRequest request{std::move(*url), {}, kRealtimeConnectTimeout};
    socket = co_await open_realtime(network, std::move(request));
  }
  if (!*socket) {
    // Nothing was used: the reservation goes back at once.
    if (usage) {
      // For reservation 7 this reports 7 with 0 seconds. It is awaited so that the release is over
      // before the error returns; its own failure does not replace the connection error.
      auto released = co_await report_asr_usage(*usage, *token.reservation, 0);
      (void)released;
    }
    co_return std::unexpected(socket->error());
  }
  std::shared_ptr<LiveAsrSocket> opened = std::move(**socket);
  // Wrapped after the open succeeded, so the time spent connecting is not counted as used.
  if (usage) opened = settle_when_closed(std::move(opened), std::move(*usage), *token.reservation);
  co_return LiveAsrConnection{std::move(opened), token.reservation, token.reserved_seconds};
}

}  // namespace quorvil::live_transcription
