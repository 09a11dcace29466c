#include "itemview/text_size_proof.h"

#include <pango/pango.h>

#include <algorithm>

#include "itemview/markup_paragraphs.h"

namespace {

// Paragraphs of texts long gone pile up as names change; past this many they start afresh.
constexpr std::size_t kMostParagraphs = 50000;

}  // namespace

bool TextSizeProof::paragraph_size(const std::string& paragraph, GtkWidget* widget,
                                   ParagraphSize& size) {
  // A pass that renumbers rows gives each row the paragraph its neighbour had just before.
  for (const Recent& slot : recent) {
    if (slot.used && slot.markup == paragraph) {
      size = slot.size;
      return size.width >= 0;
    }
  }
  const auto found = paragraphs.find(paragraph);
  if (found != paragraphs.end()) {
    size = found->second;
    remember_recent(paragraph, size);
    return size.width >= 0;
  }
  // Laid out the way the renderer lays out a text: on the widget's own Pango context, no width.
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, nullptr);
  PangoAttrList* attributes = nullptr;
  char* text = nullptr;
  ParagraphSize measured{-1, -1};
  if (pango_parse_markup(paragraph.c_str(), -1, 0, &attributes, &text, nullptr, nullptr)) {
    pango_layout_set_text(layout, text, -1);
    pango_layout_set_attributes(layout, attributes);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    measured = {logical.width, logical.height};
    pango_attr_list_unref(attributes);
    g_free(text);
  }
  g_object_unref(layout);
  if (paragraphs.size() >= kMostParagraphs) paragraphs.clear();
  paragraphs.emplace(paragraph, measured);
  remember_recent(paragraph, measured);
  size = measured;
  return size.width >= 0;
}

void TextSizeProof::remember_recent(const std::string& paragraph, const ParagraphSize& size) {
  Recent& slot = recent[recent_next];
  slot.used = true;
  slot.markup.assign(paragraph);
  slot.size = size;
  recent_next = (recent_next + 1) % recent.size();
}

void TextSizeProof::clear() {
  for (Recent& slot : recent) slot.used = false;
  paragraphs.clear();
}

bool TextSizeProof::same_size(const std::string& old_markup, const std::string& new_markup,
                              const TextCellSize& old_size, const KnownParagraph* old_paragraph,
                              int xpad, int wrap_width, GtkWidget* widget, TextCellSize& new_size,
                              KnownParagraph& new_paragraph) {
  new_paragraph.known = false;
  // Every width the old text was given must have held it whole and unwrapped with room to
  // spare, so the item is as tall as the text's unwrapped height and the text does not set its
  // width.
  for (std::size_t i = 0; i + 2 < old_size.heights.size(); i += 3) {
    const int width = old_size.heights[i];
    if (width != kNoWidth && (width <= old_size.natural_width || width <= old_size.minimum_width))
      return false;
  }
  // Nor may it wrap at its minimum width, where its height without a width is measured.
  if (wrap_width != -1 && old_size.natural_width - 2 * xpad > wrap_width) return false;
  // The whole is as wide as its widest paragraph and as tall as all together. So the new text
  // is as tall as the old one when it has as many paragraphs, each as tall as the old one in its
  // place, with the same tags open at every line break (the break itself is set in them); and it
  // still fits every width the old one fitted when no paragraph grew wider than those widths
  // leave room for.
  bool same_widths = true;
  int widest_grown = 0;  // Pango units; the widest paragraph that got wider, 0 for none
  ParagraphSpan span;
  if (one_paragraph_differs(old_markup, new_markup, old_buffer, new_buffer, span)) {
    // The usual change: one paragraph's text. When that very paragraph of the old text was
    // measured before, its size is known without looking it up.
    ParagraphSize old_line;
    ParagraphSize new_line;
    if (old_paragraph && old_paragraph->known && old_paragraph->begin == span.begin &&
        old_paragraph->end == span.old_end) {
      old_line = old_paragraph->size;
      remember_recent(old_buffer, old_line);
    } else if (!paragraph_size(old_buffer, widget, old_line)) {
      return false;
    }
    if (!paragraph_size(new_buffer, widget, new_line)) return false;
    if (new_line.height != old_line.height) return false;
    if (new_line.width != old_line.width) same_widths = false;
    if (new_line.width > old_line.width) widest_grown = new_line.width;
    new_paragraph = {true, span.begin, span.new_end, new_line};
  } else {
    std::vector<MarkupLine> old_lines;
    std::vector<MarkupLine> new_lines;
    if (!split_lines(old_markup, old_lines) || !split_lines(new_markup, new_lines) ||
        old_lines.size() != new_lines.size())
      return false;
    for (std::size_t i = 0; i < old_lines.size(); ++i) {
      if (old_lines[i].markup == new_lines[i].markup && old_lines[i].ending == new_lines[i].ending)
        continue;
      if (old_lines[i].ending != new_lines[i].ending) return false;
      ParagraphSize old_line;
      ParagraphSize new_line;
      if (!paragraph_size(old_lines[i].markup, widget, old_line) ||
          !paragraph_size(new_lines[i].markup, widget, new_line))
        return false;
      if (new_line.height != old_line.height) return false;
      if (new_line.width != old_line.width) same_widths = false;
      if (new_line.width > old_line.width) widest_grown = std::max(widest_grown, new_line.width);
    }
  }
  new_size = old_size;
  if (!same_widths) {
    // Only a bound on the new width is known now: the old width, or the grown paragraph's.
    new_size.exact = false;
    if (widest_grown > 0) {
      // The renderer's width of an unwrapped text is its widest paragraph, rounded up, and the
      // padding; one pixel more is allowed for rounding.
      const int needed = 2 * xpad + PANGO_PIXELS_CEIL(widest_grown) + 1;
      for (std::size_t i = 0; i + 2 < old_size.heights.size(); i += 3) {
        const int width = old_size.heights[i];
        if (width != kNoWidth && width < needed) return false;
      }
      if (wrap_width != -1 && needed - 2 * xpad > wrap_width) return false;
      new_size.natural_width = std::max(new_size.natural_width, needed);
      new_size.minimum_width = std::max(new_size.minimum_width, needed);
    }
  }
  return true;
}

bool TextSizeProof::paragraph_before_last(const std::string& markup, GtkWidget* widget,
                                          KnownParagraph& out) {
  out.known = false;
  // Between the line breaks around it, as one_paragraph_differs finds a paragraph.
  const std::size_t last_break = markup.rfind('\n');
  const std::size_t break_before = last_break == std::string::npos || last_break == 0
                                       ? std::string::npos
                                       : markup.rfind('\n', last_break - 1);
  if (break_before == std::string::npos ||
      !paragraph_markup(markup, break_before + 1, last_break, old_buffer) ||
      !paragraph_size(old_buffer, widget, out.size))
    return false;
  out = {true, break_before + 1, last_break, out.size};
  return true;
}
