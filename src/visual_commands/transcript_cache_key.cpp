#include "visual_commands/transcript_cache_key.h"

#include <nlohmann/json.hpp>

namespace quorvil::visual_commands {
namespace {

std::string cache_route(const std::optional<std::string>& relay_base_url) {
  if (!relay_base_url) return "elevenlabs";
  std::string_view base = *relay_base_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return "relay:" + std::string(base);
}

std::string finish_key(core::Sha256 digest, std::string_view language, const std::vector<std::string>& keyterms,
                       const std::optional<std::string>& relay_base_url) {
  digest.update(transcript_cache_settings(language, keyterms, relay_base_url));
  return digest.hex();
}

}  // namespace

std::string transcript_cache_settings(std::string_view language, const std::vector<std::string>& keyterms,
                                      const std::optional<std::string>& relay_base_url) {
  nlohmann::ordered_json settings = {{"keyterms", keyterms},
                                     {"language", std::string(language)},
                                     {"model", std::string(kTranscriptCacheModel)},
                                     {"route", cache_route(relay_base_url)},
                                     {"schema", 1}};
  // A term that is not UTF-8 (a file name may not be) is written with its bad bytes replaced.
  return settings.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string transcript_cache_key(std::string_view media, std::string_view language,
                                 const std::vector<std::string>& keyterms,
                                 const std::optional<std::string>& relay_base_url) {
  core::Sha256 digest;
  digest.update(media);
  return finish_key(std::move(digest), language, keyterms, relay_base_url);
}

core::Result<std::string> transcript_cache_key_of_file(const std::filesystem::path& media, std::string_view language,
                                                       const std::vector<std::string>& keyterms,
                                                       const std::optional<std::string>& relay_base_url) {
  auto read = QV_TRY(core::sha256_of_file(media));
  return finish_key(std::move(read.digest), language, keyterms, relay_base_url);
}

}  // namespace quorvil::visual_commands
