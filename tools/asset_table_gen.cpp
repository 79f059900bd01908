// Build-time tool: turns the front end's build output into the executable's asset table.
// Every file becomes one brotli stream (22-bit window); identical files share one stored
// stream. Writes three files into the output folder:
//   asset_table.bin          the streams, one after another
//   asset_table_data.cpp     the sorted index (key, offset, size) and the page script hashes,
//                            with the .bin pulled in by the assembler's .incbin
//
// usage: quorvil_asset_table_gen <front-end build folder> <output folder>
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "generator_text.h"

namespace fs = std::filesystem;

namespace {

using quorvil::tools::cpp_string;
using quorvil::tools::read_file;

struct Input {
  std::string key;
  std::string bytes;
};

void write_file(const fs::path& path, const std::string& text) {
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  fs::rename(temp, path);
}

// Formats that are compressed already gain nothing from the slowest settings.
int quality_for(const std::string& key) {
  static const char* kPacked[] = {".woff2", ".woff", ".png", ".jpg", ".jpeg", ".gif", ".webp", ".gz", ".br", ".zip"};
  for (const char* ext : kPacked) {
    if (key.ends_with(ext)) return 5;
  }
  return 11;
}

std::string compress(const std::string& data, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(quality, 22, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string base64(const unsigned char* data, size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The CSP source expression of each inline script of a page ("'sha256-...'").
std::vector<std::string> inline_script_hashes(const std::string& html) {
  std::vector<std::string> hashes;
  std::string folded = lower(html);
  size_t at = 0;
  while ((at = folded.find("<script", at)) != std::string::npos) {
    size_t open_end = folded.find('>', at);
    if (open_end == std::string::npos) break;
    size_t close = folded.find("</script>", open_end);
    if (close == std::string::npos) break;
    std::string attributes = folded.substr(at, open_end - at);
    std::string body = html.substr(open_end + 1, close - open_end - 1);
    at = close;
    if (attributes.find("src=") != std::string::npos || body.empty()) continue;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest);
    hashes.push_back("'sha256-" + base64(digest, sizeof digest) + "'");
  }
  return hashes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: quorvil_asset_table_gen <front-end build folder> <output folder>\n";
    return 2;
  }
  try {
    fs::path dist = argv[1];
    fs::path out = argv[2];
    fs::create_directories(out);
    if (!fs::is_regular_file(dist / "index.html")) throw std::runtime_error("no index.html in " + dist.string());

    std::vector<Input> inputs;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
      if (!entry.is_regular_file()) continue;
      std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
      inputs.push_back({key, read_file(entry.path())});
    }
    std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.key < b.key; });

    // One stored stream per distinct content.
    std::map<std::string, size_t> distinct_index;
    std::vector<const Input*> distinct;
    std::vector<size_t> value_of(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
      auto [it, inserted] = distinct_index.try_emplace(inputs[i].bytes, distinct.size());
      if (inserted) distinct.push_back(&inputs[i]);
      value_of[i] = it->second;
    }

    std::vector<std::string> streams(distinct.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    std::exception_ptr failure;
    std::mutex failure_mutex;
    unsigned thread_count = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < thread_count; ++t) {
      workers.emplace_back([&] {
        for (size_t i = next++; i < distinct.size(); i = next++) {
          try {
            streams[i] = compress(distinct[i]->bytes, quality_for(distinct[i]->key));
          } catch (...) {
            std::lock_guard lock(failure_mutex);
            failure = std::current_exception();
          }
        }
      });
    }
    for (auto& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);

    std::string blob;
    std::vector<size_t> offsets(streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
      offsets[i] = blob.size();
      blob += streams[i];
    }
    unsigned char blob_digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(blob.data()), blob.size(), blob_digest);

    std::string page;
    for (const auto& input : inputs) {
      if (input.key == "/index.html") page = input.bytes;
    }

    fs::path bin = fs::absolute(out / "asset_table.bin");
    std::ostringstream cpp;
    cpp << "// Generated by quorvil_asset_table_gen from the front end's build output; do not edit.\n"
        << "// Content digest of the streams: " << base64(blob_digest, sizeof blob_digest) << "\n"
        << "#include \"commands/asset_table.h\"\n\n"
        << "__asm__(\".section .rodata\\n\"\n"
        << "        \".balign 16\\n\"\n"
        << "        \".global quorvil_asset_streams\\n\"\n"
        << "        \"quorvil_asset_streams:\\n\"\n"
        << "        \".incbin \\\"" << bin.string() << "\\\"\\n\"\n"
        << "        \".byte 0\\n\"\n"
        << "        \".previous\\n\");\n\n"
        << "extern \"C\" const unsigned char quorvil_asset_streams[];\n"
        << "\n"
        << "namespace quorvil::commands {\n"
        << "namespace {\n\n"
        << "constexpr EmbeddedAsset kEntries[] = {\n";
    for (size_t i = 0; i < inputs.size(); ++i) {
      size_t v = value_of[i];
      cpp << "    {" << cpp_string(inputs[i].key) << ", " << offsets[v] << ", " << streams[v].size() << ", "
          << inputs[i].bytes.size() << "},\n";
    }
    cpp << "};\n\n"
        << "constexpr std::string_view kScriptHashes[] = {\n";
    auto hashes = inline_script_hashes(page);
    for (const auto& hash : hashes) cpp << "    " << cpp_string(hash) << ",\n";
    if (hashes.empty()) cpp << "    \"\",\n";
    cpp << "};\n\n"
        << "}  // namespace\n\n"
        << "EmbeddedAssetTable embedded_asset_table() {\n"
        << "  return EmbeddedAssetTable{\n"
        << "      .entries = kEntries,\n"
        << "      .streams = {quorvil_asset_streams, " << blob.size() << "},\n"
        << "      .script_hashes = std::span<const std::string_view>(kScriptHashes, " << hashes.size() << "),\n"
        << "  };\n"
        << "}\n\n"
        << "}  // namespace quorvil::commands\n";

    write_file(out / "asset_table.bin", blob);
    write_file(out / "asset_table_data.cpp", cpp.str());
    std::cout << "asset table: " << inputs.size() << " files, " << distinct.size() << " stored streams, "
              << blob.size() << " compressed bytes\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "quorvil_asset_table_gen: " << error.what() << "\n";
    return 1;
  }
}
