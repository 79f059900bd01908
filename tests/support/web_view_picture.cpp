/*
 * Checks that a web view really painted given elements. pictured waits for the fonts, asks the
 * page where each selector lies, takes one picture and has shows_element judge the pixels of each
 * box. take_picture also saves the picture as a PNG in the screenshot folder, even when the
 * judging fails later. Layouts are in CSS pixels and pictures in device pixels, so positions are
 * multiplied by the page's scale before they are compared.
 */
#include "support/web_view_picture.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "support/wait.h"
#include "support/x_server.h"

namespace quorvil::testing {
namespace {

using namespace std::chrono_literals;

// Where the page lays an element out (CSS pixels) and the opaque colour it is painted on,
// as "rgb(r, g, b)", or null when no element up to the root has one.
constexpr const char* kLayout = R"(
const e = document.querySelector(%SELECTOR%);
if (!e) return null;
const r = e.getBoundingClientRect();
let ground = null;
for (let n = e; n && !ground; n = n.parentElement) {
  const c = getComputedStyle(n).backgroundColor;
  if (c.startsWith('rgb(')) ground = c;
}
return {x: r.left, y: r.top, width: r.width, height: r.height, ground,
        scale: devicePixelRatio, pageWidth: innerWidth, pageHeight: innerHeight};)";

// The alpha is set to full so that the result can be compared with an opaque pixel as it is:
// "rgb(255, 128, 0)" becomes 0xFFFF8000. Other notations give no colour.
std::optional<std::uint32_t> parse_rgb(const std::string& css) {
  int r = 0, g = 0, b = 0;
  if (std::sscanf(css.c_str(), "rgb(%d, %d, %d)", &r, &g, &b) != 3) return std::nullopt;
  return 0xFF000000u | (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
         static_cast<std::uint32_t>(b);
}

std::string hex(std::uint32_t argb) { return fmt::format("#{:06X}", argb & 0xFFFFFFu); }

// The box, inset by a few pixels so that rounded corners and borders weigh little.
::testing::AssertionResult shows_element(const shell::WindowPicture& picture, const std::string& selector,
                                         const core::Json& layout) {
  const double scale = layout.value("scale", 1.0);
  const int inset = 3;
  // Rounded inwards, so that pixels the box covers only in part stay out. At scale 1.5, x 10.2 and
  // width 40 run from 15.3 to 75.3, which leaves columns 19 up to but not including 72.
  const int left = static_cast<int>(std::ceil(layout.at("x").get<double>() * scale)) + inset;
  const int top = static_cast<int>(std::ceil(layout.at("y").get<double>() * scale)) + inset;
  const int right = static_cast<int>(std::floor((layout.at("x").get<double>() + layout.at("width").get<double>()) * scale)) - inset;
  const int bottom =
      static_cast<int>(std::floor((layout.at("y").get<double>() + layout.at("height").get<double>()) * scale)) - inset;
  // Past this check the box holds at least one pixel, which the colours.begin() below depends on.
  if (left >= right || top >= bottom) return ::testing::AssertionFailure() << selector << " is too small to judge";
  // Must come before the loops, which index the pixels unchecked. right and bottom are exclusive,
  // so they may equal the picture's size.
  if (left < 0 || top < 0 || right > picture.width || bottom > picture.height)
    return ::testing::AssertionFailure() << selector << " lies outside the picture: " << layout.dump();
  std::set<std::uint32_t> colours;
  std::size_t grounded = 0;
  // Without an opaque ground only the count of colours is judged.
  const auto ground = layout.at("ground").is_string() ? parse_rgb(layout.at("ground").get<std::string>()) : std::nullopt;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const auto pixel = picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                                        static_cast<std::size_t>(x)];
      colours.insert(pixel);
      if (ground && pixel == *ground) ++grounded;
    }
  }
  const auto area = static_cast<std::size_t>(right - left) * static_cast<std::size_t>(bottom - top);
  // A box of one colour has its ground but no text or drawing on it.
  if (colours.size() < 2)
    return ::testing::AssertionFailure() << selector << " shows one colour only: " << hex(*colours.begin());
  // At least half must be ground: of 1000 pixels, 500 pass and 499 fail.
  if (ground && grounded * 2 < area)
    return ::testing::AssertionFailure() << selector << " is not painted on " << hex(*ground) << " (" << grounded
                                         << " of " << area << " pixels)";
  return ::testing::AssertionSuccess();
}

}  // namespace

core::Result<shell::WindowPicture> take_picture(GtkHost& host, const std::string& label, const std::string& name) {
  // Shared with the callback, which may still come after the wait below has timed out.
  auto promise = std::make_shared<std::promise<core::Result<shell::WindowPicture>>>();
  auto future = promise->get_future();
  host.shell().snapshot_window(label, [promise](core::Result<shell::WindowPicture> picture) {
    promise->set_value(std::move(picture));
  });
  if (future.wait_for(60s) != std::future_status::ready) return core::fail("the web view painted no picture in time");
  auto picture = future.get();
  if (!picture) return picture;
  std::error_code error;
  // The error isn't looked at here, since a folder that is missing makes the write below fail.
  std::filesystem::create_directories(screenshot_folder(), error);
  const auto file = screenshot_folder() / (name + ".png");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(picture->png.data()), static_cast<std::streamsize>(picture->png.size()));
  // Closed before the check, so that a failure to flush the last bytes counts too.
  out.close();
  if (!out) return core::fail("could not write " + file.string());
  return picture;
}

::testing::AssertionResult pictured(GtkHost& host, const std::string& label, const std::string& name,
                                    const std::vector<std::string>& selectors) {
  // Fonts come from the asset table; the picture waits for them.
  if (auto fonts = host.eval(label, "await document.fonts.ready; return 1;"); !fonts)
    return ::testing::AssertionFailure() << "fonts of " << label << ": " << fonts.error().message;
  // Kept in the order of the selectors, as the last loop pairs the two by index.
  std::vector<core::Json> layouts;
  for (const auto& selector : selectors) {
    std::string script = kLayout;
    // As JSON the selector becomes a quoted script string with its own quotes escaped; 10 is the
    // length of the placeholder.
    script.replace(script.find("%SELECTOR%"), 10, core::Json(selector).dump());
    auto layout = host.eval(label, script);
    if (!layout) return ::testing::AssertionFailure() << selector << ": " << layout.error().message;
    if (layout->is_null()) return ::testing::AssertionFailure() << label << " has no " << selector;
    layouts.push_back(*layout);
  }
  auto picture = take_picture(host, label, name);
  if (!picture) return ::testing::AssertionFailure() << "no picture of " << label << ": " << picture.error().message;
  // The page size comes with the first layout, so with no selectors it isn't checked. A picture of
  // another size would put the scaled boxes on the wrong pixels.
  if (!layouts.empty()) {
    const auto& page = layouts.front();
    const double scale = page.value("scale", 1.0);
    const int width = static_cast<int>(std::lround(page.at("pageWidth").get<double>() * scale));
    const int height = static_cast<int>(std::lround(page.at("pageHeight").get<double>() * scale));
    if (picture->width != width || picture->height != height)
      return ::testing::AssertionFailure() << "the picture of " << label << " is " << picture->width << "x"
                                           << picture->height << ", the page " << width << "x" << height;
  }
  for (std::size_t i = 0; i < selectors.size(); ++i) {
    if (auto shown = shows_element(*picture, selectors[i], layouts[i]); !shown) return shown;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult pictured_scrolled(GtkHost& host, const std::string& label, const std::string& name,
                                             const std::string& scroll, const std::vector<std::string>& selectors) {
  ::testing::AssertionResult last = ::testing::AssertionFailure() << "not tried";
  (void)wait_until([&] {
    (void)host.eval(label, scroll);
    // Scrolls again before each try, as the page may have moved since. Each try also writes over
    // the PNG of that name, so the file and `last` both come from the latest one.
    last = pictured(host, label, name, selectors);
    return static_cast<bool>(last);
  });
  return last;
}

}  // namespace quorvil::testing
