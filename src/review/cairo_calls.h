// The cairo calls the pictures make, loaded when the first picture is drawn.
// Linked into the program, cairo and the libraries it needs (pixman,
// fontconfig, freetype, png, the X client libraries) took a few milliseconds
// of every start, a search of a second included, while only the draw
// command paints.
#pragma once

#include <cairo-svg.h>
#include <cairo.h>

#include <string>

#define ZORBEL_CAIRO_CALLS(X)                                                                                      \
  X(cairo_arc) X(cairo_close_path) X(cairo_create) X(cairo_destroy) X(cairo_fill) X(cairo_image_surface_create)  \
  X(cairo_line_to) X(cairo_move_to) X(cairo_new_sub_path) X(cairo_paint) X(cairo_pattern_add_color_stop_rgb)     \
  X(cairo_pattern_create_linear) X(cairo_pattern_destroy) X(cairo_rectangle) X(cairo_select_font_face)           \
  X(cairo_set_font_size) X(cairo_set_line_cap) X(cairo_set_line_join) X(cairo_set_line_width) X(cairo_set_source) \
  X(cairo_set_source_rgb) X(cairo_show_text) X(cairo_status) X(cairo_status_to_string) X(cairo_stroke)           \
  X(cairo_stroke_preserve) X(cairo_surface_destroy) X(cairo_surface_finish) X(cairo_surface_status)              \
  X(cairo_surface_write_to_png_stream) X(cairo_svg_surface_create_for_stream) X(cairo_text_extents)

// One pointer per call, named as the call.
struct CCairoCalls {
#define ZORBEL_CAIRO_POINTER(name) decltype(&::name) name;
  ZORBEL_CAIRO_CALLS(ZORBEL_CAIRO_POINTER)
#undef ZORBEL_CAIRO_POINTER
};

// The calls, loaded once for the process; null, with the reason in error,
// when the cairo library cannot be loaded or lacks one of them.
const CCairoCalls* LoadCairo(std::string* error);
