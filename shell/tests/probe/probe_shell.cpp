// A shell over the real platform layer whose page is a small test page
// (probe_page.html) instead of the front end: the desktop tests drive it under
// Xvfb and read what the page reports, one JSON line per report on standard
// output. It starts no kernel.
#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app.hpp"
#include "assets.hpp"
#include "shell_context.hpp"

namespace {

std::string compressed_page() {
  std::ifstream in(TW_PROBE_PAGE, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string page = text.str();
  std::size_t size = BrotliEncoderMaxCompressedSize(page.size());
  std::string out(size, '\0');
  if (page.empty() || !BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                             page.size(), reinterpret_cast<const std::uint8_t*>(page.data()),
                                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    std::cerr << "tw_probe_shell: cannot read " << TW_PROBE_PAGE << "\n";
    std::exit(2);
  }
  out.resize(size);
  return out;
}

}  // namespace

int main() {
  static const std::string page = compressed_page();
  static const tw::config::AssetEntry entries[] = {{"/index.html", page}};
  tw::config::AssetTable table;
  table.entries = entries;

  auto builder = tw::platform::Builder::default_builder();
  builder.invoke_handler([](tw::platform::CommandRequest& request) {
    if (request.cmd != "probe_report") return false;
    std::cout << request.args_json << std::endl;
    request.responder.resolve_json("null");
    return true;
  });
  auto built = std::move(builder).build(tw::config::build_shell_context(table));
  if (!built.app) {
    std::cerr << "tw_probe_shell: " << built.error << "\n";
    return 101;
  }
  built.app->run([](tw::platform::AppHandle&, const tw::platform::RunEvent&) {});
}
