#include "itemview/text_measure.h"

#include <algorithm>

bool lays_out_plainly(GtkCellRenderer* renderer) {
  // Only plain text is laid out here as the stock renderer lays it out: no ellipsis, size in
  // characters or font changes of the renderer's own. A wrap width only caps the minimum width.
  gint width_chars = 0, max_width_chars = 0;
  PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
  gboolean single_paragraph = FALSE, editable = FALSE, scale_set = FALSE, rise_set = FALSE,
           underline_set = FALSE, language_set = FALSE;
  g_object_get(renderer, "width-chars", &width_chars, "max-width-chars", &max_width_chars,
               "ellipsize", &ellipsize, "single-paragraph-mode", &single_paragraph, "editable",
               &editable, "scale-set", &scale_set, "rise-set", &rise_set, "underline-set",
               &underline_set, "language-set", &language_set, nullptr);
  const bool plain = width_chars <= 0 && max_width_chars <= 0 &&
                     ellipsize == PANGO_ELLIPSIZE_NONE && !single_paragraph && !editable &&
                     !scale_set && !rise_set && !underline_set && !language_set;
  return plain;
}

UnwrappedSize measure_unwrapped(GtkWidget* widget, GtkCellRenderer* renderer, int wrap_width,
                                const char* text, PangoAttrList* attributes_in) {
  UnwrappedSize size;
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, text);
  PangoAttrList* attributes =
      attributes_in ? pango_attr_list_copy(attributes_in) : pango_attr_list_new();
  PangoFontDescription* font = nullptr;
  g_object_get(renderer, "font-desc", &font, nullptr);
  pango_attr_list_insert(attributes, pango_attr_font_desc_new(font));
  pango_font_description_free(font);
  pango_layout_set_attributes(layout, attributes);
  pango_attr_list_unref(attributes);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
  pango_layout_set_width(layout, -1);
  pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
  pango_layout_set_alignment(layout, gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL
                                         ? PANGO_ALIGN_RIGHT
                                         : PANGO_ALIGN_LEFT);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);

  // The stock sums, to the pixel: widths from the logical width rounded up (the minimum capped
  // at the wrap width), the height from the logical extents rounded outwards; no line wraps at
  // any width the text fits.
  gint xpad = 0;
  gint ypad = 0;
  gtk_cell_renderer_get_padding(renderer, &xpad, &ypad);
  const int text_width = PANGO_PIXELS_CEIL(logical.width);
  size.wraps = wrap_width > -1 && text_width > wrap_width;
  size.minimum_width =
      xpad * 2 + logical.x + (wrap_width > -1 ? std::min(text_width, wrap_width) : text_width);
  size.natural_width = std::max(xpad * 2 + text_width, size.minimum_width);
  PangoRectangle pixels = logical;
  pango_extents_to_pixels(&pixels, nullptr);
  size.height = pixels.height + ypad * 2;
  return size;
}
