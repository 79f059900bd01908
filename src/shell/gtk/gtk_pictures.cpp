// Pictures of what a GTK shell window shows, as pixels and as a PNG.
#include <fmt/format.h>

#include "shell/gtk/gtk_shell_internal.h"

namespace quorvil::shell {
namespace {

// Copies a painted surface's pixels and encodes it as a PNG.
core::Result<WindowPicture> picture_of(cairo_surface_t* painted) {
  // The size getters below answer 0 for a surface that holds no image, so any other type is
  // refused before it could pass as an empty picture.
  if (cairo_surface_get_type(painted) != CAIRO_SURFACE_TYPE_IMAGE) return core::fail("the web view gave no image");
  const int width = cairo_image_surface_get_width(painted);
  const int height = cairo_image_surface_get_height(painted);
  // Drawn onto a surface of one known format, whatever format the engine painted in.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(image);
  cairo_set_source_surface(cr, painted, 0, 0);
  // SOURCE replaces colour and alpha together instead of blending them, so see-through parts keep
  // their alpha.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(image);
  WindowPicture picture{.width = width, .height = height};
  // Null when the surface could not be made: the copying loop is then skipped and the check at the
  // end returns the failure.
  const auto* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  picture.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; data && y < height; ++y) {
    // The stride counts bytes and may exceed width * 4, so each row is found by it, while `pixels`
    // is packed without gaps: at width 3, row 1 starts at index 3.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    picture.pixels.insert(picture.pixels.end(), row, row + width);
  }
  const auto status = cairo_surface_write_to_png_stream(
      image,
      [](void* closure, const unsigned char* bytes, unsigned int length) {
        // Cairo hands over the PNG in pieces, in order, so each one is appended.
        auto* png = static_cast<std::vector<std::uint8_t>*>(closure);
        png->insert(png->end(), bytes, bytes + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &picture.png);
  cairo_surface_destroy(image);
  if (!data || status != CAIRO_STATUS_SUCCESS)
    return core::fail(fmt::format("the picture could not be encoded: {}", cairo_status_to_string(status)));
  return picture;
}

}  // namespace

void GtkShell::snapshot_window(std::string_view label, std::function<void(core::Result<WindowPicture>)> done) {
  // The label is copied because the task outlives this call, and `done` is copied so that the last
  // line can still report a refused task, on the calling thread.
  auto status = run_on_main_thread([this, label = std::string(label), done]() mutable {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) {
      if (done) done(std::unexpected(missing_window(label).error()));
      return;
    }
    // WebKit's callback carries one plain pointer, so the function moves to the heap; the
    // unique_ptr in the callback frees it.
    auto* callback = new std::function<void(core::Result<WindowPicture>)>(std::move(done));
    webkit_web_view_get_snapshot(
        it->second->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(core::Result<WindowPicture>)>> callback(
              static_cast<std::function<void(core::Result<WindowPicture>)>*>(data));
          GError* error = nullptr;
          cairo_surface_t* painted = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          core::Result<WindowPicture> outcome = core::fail("the web view gave no picture");
          if (!painted) {
            outcome = core::fail(error ? error->message : "the web view gave no picture");
            if (error) g_error_free(error);
          } else {
            // The finished snapshot belongs to this callback; picture_of copies what it needs, so
            // the surface can be released right after.
            outcome = picture_of(painted);
            cairo_surface_destroy(painted);
          }
          if (*callback) (*callback)(std::move(outcome));
        },
        callback);
  });
  if (!status && done) done(std::unexpected(status.error()));
}

}  // namespace quorvil::shell
