#include "itemview/cell_renderer_cached_text.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>

namespace {

// Texts of rows long gone pile up as names change; past this many the cache starts afresh.
constexpr std::size_t kMaxEntries = 50000;

// Kept as the width of a height asked for without a width; no cell is ever given it.
constexpr int kNoWidth = -1;

// Looks up the remembered height at width; false when none was measured there.
bool find_height(const std::vector<int>& heights, int width, int& minimum, int& natural) {
  for (std::size_t i = 0; i + 2 < heights.size(); i += 3) {
    if (heights[i] == width) {
      minimum = heights[i + 1];
      natural = heights[i + 2];
      return true;
    }
  }
  return false;
}

// The attributes that colour text: a selected item's text takes the selected state's colour.
gboolean is_colour(PangoAttribute* attribute, gpointer) {
  switch (attribute->klass->type) {
    case PANGO_ATTR_FOREGROUND:
    case PANGO_ATTR_BACKGROUND:
    case PANGO_ATTR_UNDERLINE_COLOR:
    case PANGO_ATTR_STRIKETHROUGH_COLOR:
      return TRUE;
    default:
      return FALSE;
  }
}

// One paragraph of a markup text as markup of its own, and the tags open at its end.
struct Line {
  std::string markup;
  std::string ending;
};

// The name of the element a start tag opens: "<span font='9'>" gives "span".
std::string tag_name(const std::string& tag) {
  std::size_t end = 1;
  while (end < tag.size() && tag[end] != ' ' && tag[end] != '>' && tag[end] != '/' &&
         tag[end] != '\t' && tag[end] != '\n')
    ++end;
  return tag.substr(1, end - 1);
}

// Splits markup at its line breaks into paragraphs that each parse alone: a paragraph begins
// with the tags open where it starts and ends with closing tags for those open where it ends.
// False for markup this cannot follow (comments, processing instructions, unbalanced tags); the
// caller then treats the text as unknown.
bool split_lines(const std::string& markup, std::vector<Line>& out) {
  out.clear();
  std::vector<std::string> open;  // start tags in force, outermost first
  const auto joined = [&open] {
    std::string all;
    for (const std::string& tag : open) all += tag;
    return all;
  };
  const auto closers = [&open] {
    std::string all;
    for (auto it = open.rbegin(); it != open.rend(); ++it) all += "</" + tag_name(*it) + ">";
    return all;
  };
  std::string line = joined();
  for (std::size_t i = 0; i < markup.size();) {
    const char c = markup[i];
    if (c == '\n') {
      out.push_back({line + closers(), joined()});
      line = joined();
      ++i;
      continue;
    }
    if (c != '<') {
      line += c;
      ++i;
      continue;
    }
    // A tag: up to the '>' outside quotes.
    std::size_t j = i + 1;
    char quote = 0;
    for (; j < markup.size(); ++j) {
      if (quote) {
        if (markup[j] == quote) quote = 0;
      } else if (markup[j] == '\'' || markup[j] == '"') {
        quote = markup[j];
      } else if (markup[j] == '>') {
        break;
      }
    }
    if (j >= markup.size()) return false;
    const std::string tag = markup.substr(i, j + 1 - i);
    if (tag.size() < 3 || tag[1] == '!' || tag[1] == '?') return false;
    if (tag[1] == '/') {
      if (open.empty() || tag_name(open.back()) != tag.substr(2, tag.size() - 3)) return false;
      open.pop_back();
    } else if (tag[tag.size() - 2] != '/') {
      open.push_back(tag);
    }
    line += tag;
    i = j + 1;
  }
  if (!open.empty()) return false;
  out.push_back({line, std::string()});
  return true;
}

// Appends the closing tag of the start tag m[at, at + length) to out.
void append_closer(const std::string& m, std::size_t at, std::size_t length, std::string& out) {
  std::size_t end = at + 1;
  while (end < at + length && m[end] != ' ' && m[end] != '>' && m[end] != '/' && m[end] != '\t' &&
         m[end] != '\n')
    ++end;
  out += "</";
  out.append(m, at + 1, end - at - 1);
  out += '>';
}

// The markup of the paragraph of m that spans [begin, end) (no line break inside), made to
// parse alone as split_lines makes it, into out: the tags open at begin (the first
// *tags_length bytes of out, when asked for), m[begin, end), and closing tags for those open at
// end. False where split_lines would give up.
bool paragraph_markup(const std::string& m, std::size_t begin, std::size_t end, std::string& out,
                      std::size_t* tags_length = nullptr) {
  // The start tags in force (offset, length), kept between calls for their room.
  static thread_local std::vector<std::pair<std::size_t, std::size_t>> open;
  open.clear();
  out.clear();
  for (std::size_t i = 0; i < end;) {
    if (i == begin) {
      for (const auto& [at, length] : open) out.append(m, at, length);
    }
    if (m[i] != '<') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    char quote = 0;
    for (; j < m.size(); ++j) {
      if (quote) {
        if (m[j] == quote) quote = 0;
      } else if (m[j] == '\'' || m[j] == '"') {
        quote = m[j];
      } else if (m[j] == '>') {
        break;
      }
    }
    if (j >= m.size() || j + 1 - i < 3 || m[i + 1] == '!' || m[i + 1] == '?') return false;
    if (m[i + 1] == '/') {
      if (open.empty()) return false;
      open.pop_back();
    } else if (m[j - 1] != '/') {
      open.emplace_back(i, j + 1 - i);
    }
    i = j + 1;
  }
  if (begin == end) {
    // An empty paragraph at the end of its text: the loop never reached it.
    out.clear();
    for (const auto& [at, length] : open) out.append(m, at, length);
  }
  if (tags_length) *tags_length = out.size();
  out.append(m, begin, end - begin);
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    append_closer(m, it->first, it->second, out);
  return true;
}

// Where the one paragraph that differs between two texts stands: from begin to old_end in the
// old text, to new_end in the new one.
struct ParagraphSpan {
  std::size_t begin = 0;
  std::size_t old_end = 0;
  std::size_t new_end = 0;
};

// When old and new differ only in the text of one paragraph, outside any tag, gives that
// paragraph of each as split_lines would (the tags open at its end are the same in both), and
// where it stands.
bool one_paragraph_differs(const std::string& old_markup, const std::string& new_markup,
                           std::string& old_line, std::string& new_line, ParagraphSpan& span) {
  const std::size_t shorter = std::min(old_markup.size(), new_markup.size());
  std::size_t prefix = 0;
  while (prefix < shorter && old_markup[prefix] == new_markup[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < shorter - prefix &&
         old_markup[old_markup.size() - 1 - suffix] == new_markup[new_markup.size() - 1 - suffix])
    ++suffix;
  const auto plain = [](const std::string& m, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (m[i] == '\n' || m[i] == '<' || m[i] == '>') return false;
    return true;
  };
  if (!plain(old_markup, prefix, old_markup.size() - suffix) ||
      !plain(new_markup, prefix, new_markup.size() - suffix))
    return false;
  // Not inside a tag: the nearest tag bracket before the change closes a tag, the nearest after
  // it opens one.
  for (std::size_t i = prefix; i-- > 0;) {
    if (old_markup[i] == '<') return false;
    if (old_markup[i] == '>' || old_markup[i] == '\n') break;
  }
  for (std::size_t i = old_markup.size() - suffix; i < old_markup.size(); ++i) {
    if (old_markup[i] == '>') return false;
    if (old_markup[i] == '<' || old_markup[i] == '\n') break;
  }
  const std::size_t begin = old_markup.rfind('\n', prefix == 0 ? 0 : prefix - 1);
  const std::size_t start = (begin == std::string::npos || begin >= prefix) ? 0 : begin + 1;
  std::size_t old_end = old_markup.find('\n', old_markup.size() - suffix);
  if (old_end == std::string::npos) old_end = old_markup.size();
  const std::size_t new_end = new_markup.size() - (old_markup.size() - old_end);
  // Up to the change both texts are the same, and the change holds no tag: the new paragraph
  // opens and closes the same tags as the old one around its own text.
  std::size_t tags = 0;
  if (!paragraph_markup(old_markup, start, old_end, old_line, &tags)) return false;
  new_line.assign(old_line, 0, tags);
  new_line.append(new_markup, start, new_end - start);
  new_line.append(old_line, tags + (old_end - start), std::string::npos);
  span = {start, old_end, new_end};
  return true;
}

}  // namespace

CellRendererCachedText::Entry::~Entry() {
  if (attributes) pango_attr_list_unref(attributes);
  if (selected_attributes) pango_attr_list_unref(selected_attributes);
}

CellRendererCachedText::CellRendererCachedText() = default;

CellRendererCachedText::~CellRendererCachedText() = default;

CellRendererCachedText::Entry& CellRendererCachedText::entry_for(const std::string& markup) {
  const auto found = entries.find(markup);
  if (found != entries.end()) return found->second;
  if (entries.size() >= kMaxEntries) {
    current = nullptr;
    shown = nullptr;
    rows.clear();
    entries.clear();
  }
  Entry& entry = entries[markup];
  // The same parse the "markup" property makes, once per text.
  const gint64 started = g_get_monotonic_time();
  char* text = nullptr;
  if (pango_parse_markup(markup.c_str(), -1, 0, &entry.attributes, &text, nullptr, nullptr)) {
    entry.text = text;
    g_free(text);
  } else {
    entry.attributes = nullptr;
  }
  note_measurement(started, false);  // parsing is part of what a new text costs
  // Sizes inferred from another text of the same size are as good as measured ones.
  const auto inferred = inferred_sizes.find(markup);
  if (inferred != inferred_sizes.end()) {
    if (inferred->second.exact) {
      entry.has_width = true;
      entry.natural_width = inferred->second.natural_width;
      entry.minimum_width = inferred->second.minimum_width;
      entry.heights = inferred->second.heights;
    }
    inferred_sizes.erase(inferred);
  }
  return entry;
}

void CellRendererCachedText::show_markup(const std::string& markup) {
  Entry& entry = entry_for(markup);
  current = &entry;
  show_entry(entry);
}

void CellRendererCachedText::show_entry(const Entry& entry) const {
  if (shown == &entry) return;
  shown = &entry;
  // Setting "text" drops the attributes that came with earlier markup, so they go second.
  g_object_set(G_OBJECT(const_cast<GtkCellRendererText*>(gobj())), "text", entry.text.c_str(),
               "attributes", entry.attributes, nullptr);
}

void CellRendererCachedText::show_row(const void* row, const char* markup) {
  pick_row(row, markup);
  show_picked();
}

void CellRendererCachedText::pick_row(const void* row, const char* markup) {
  const std::size_t length = markup ? std::strlen(markup) : 0;
  // A row keeps its key for as long as it lives; another row may get the same key later, so
  // the remembered text is compared before use.
  const auto known = rows.find(row);
  Entry* entry = nullptr;
  if (known != rows.end() && known->second.first->size() == length &&
      (length == 0 || std::memcmp(known->second.first->data(), markup, length) == 0)) {
    entry = known->second.second;
  } else {
    const std::string text(markup ? markup : "", length);
    entry = &entry_for(text);
    if (rows.size() >= kMaxEntries) rows.clear();
    rows[row] = {&entries.find(text)->first, entry};
  }
  current = entry;
}

bool CellRendererCachedText::line_size(const std::string& line_markup, Gtk::Widget& widget,
                                       LineSize& size) {
  // A pass that renumbers rows gives each row the paragraph its neighbour had just before.
  for (const RecentLine& recent : recent_lines) {
    if (recent.used && recent.markup == line_markup) {
      size = recent.size;
      return size.width >= 0;
    }
  }
  const auto found = lines.find(line_markup);
  if (found != lines.end()) {
    size = found->second;
    remember_recent(line_markup, size);
    return size.width >= 0;
  }
  // Laid out the way the renderer lays out a text: on the widget's own Pango context, no width.
  PangoLayout* layout = gtk_widget_create_pango_layout(widget.gobj(), nullptr);
  PangoAttrList* attributes = nullptr;
  char* text = nullptr;
  LineSize measured{-1, -1};
  if (pango_parse_markup(line_markup.c_str(), -1, 0, &attributes, &text, nullptr, nullptr)) {
    pango_layout_set_text(layout, text, -1);
    pango_layout_set_attributes(layout, attributes);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    measured = {logical.width, logical.height};
    pango_attr_list_unref(attributes);
    g_free(text);
  }
  g_object_unref(layout);
  if (lines.size() >= kMaxEntries) lines.clear();
  lines.emplace(line_markup, measured);
  remember_recent(line_markup, measured);
  size = measured;
  return size.width >= 0;
}

bool CellRendererCachedText::known_size(const std::string& markup, Known& out) const {
  const auto found = entries.find(markup);
  if (found != entries.end() && found->second.has_width && !found->second.heights.empty()) {
    out.natural_width = found->second.natural_width;
    out.minimum_width = found->second.minimum_width;
    out.heights = found->second.heights;
    out.exact = true;
    return true;
  }
  const auto inferred = inferred_sizes.find(markup);
  if (inferred == inferred_sizes.end()) return false;
  out = inferred->second;
  return true;
}

bool CellRendererCachedText::keeps_size(const std::string& old_markup,
                                        const std::string& new_markup, Gtk::Widget& widget,
                                        SizeNote* note) {
  if (old_markup == new_markup) return true;
  if (!size_cache) return false;
  const bool noted = note && note_holds(*note, old_markup);
  const bool kept = prove_same_size(old_markup, new_markup, widget, noted ? note : nullptr);
  if (note) {
    if (kept) {
      note->markup.assign(new_markup);
      note->size = proven_size;
      note->epoch = size_epoch;
      note->has_line = proven_line_known;
      note->line_begin = proven_line_begin;
      note->line_end = proven_line_end;
      note->line = proven_line;
    } else {
      note->epoch = 0;
    }
  }
  return kept;
}

bool CellRendererCachedText::prove_same_size(const std::string& old_markup,
                                             const std::string& new_markup, Gtk::Widget& widget,
                                             const SizeNote* note) {
  // The old text's sizes, as the view measured them (or as an earlier call inferred them):
  // every width it was given must have held the whole text unwrapped with room to spare, so
  // the item is as tall as the text's unwrapped height and the text does not set its width.
  // A note on the old text holds them already.
  Known looked_up;
  if (!note && !known_size(old_markup, looked_up)) return false;
  const Known& old_size = note ? note->size : looked_up;
  for (std::size_t i = 0; i + 2 < old_size.heights.size(); i += 3) {
    const int width = old_size.heights[i];
    if (width != kNoWidth && (width <= old_size.natural_width || width <= old_size.minimum_width))
      return false;
  }
  // Pango lays out every paragraph on its own and stacks them; the whole is as wide as its
  // widest and as tall as all together. So the new text is as tall as the old one when it has
  // as many paragraphs, each as tall as the old one in its place, with the same tags open at
  // every line break (the break itself is set in them); and it still fits every width the old
  // one fitted when no paragraph grew wider than those widths leave room for.
  bool same_widths = true;
  int widest_grown = 0;  // Pango units; the widest paragraph that got wider, 0 for none
  ParagraphSpan span;
  proven_line_known = false;
  if (one_paragraph_differs(old_markup, new_markup, old_paragraph, new_paragraph, span)) {
    // The usual change: one paragraph's text. When the old text's note has measured that very
    // paragraph, its size is known without looking it up.
    LineSize old_line;
    LineSize new_line;
    if (note && note->has_line && note->line_begin == span.begin &&
        note->line_end == span.old_end) {
      old_line = note->line;
      remember_recent(old_paragraph, old_line);
    } else if (!line_size(old_paragraph, widget, old_line)) {
      return false;
    }
    if (!line_size(new_paragraph, widget, new_line)) return false;
    if (new_line.height != old_line.height) return false;
    if (new_line.width != old_line.width) same_widths = false;
    if (new_line.width > old_line.width) widest_grown = new_line.width;
    proven_line_known = true;
    proven_line_begin = span.begin;
    proven_line_end = span.new_end;
    proven_line = new_line;
  } else {
    std::vector<Line> old_lines;
    std::vector<Line> new_lines;
    if (!split_lines(old_markup, old_lines) || !split_lines(new_markup, new_lines) ||
        old_lines.size() != new_lines.size())
      return false;
    for (std::size_t i = 0; i < old_lines.size(); ++i) {
      if (old_lines[i].markup == new_lines[i].markup && old_lines[i].ending == new_lines[i].ending)
        continue;
      if (old_lines[i].ending != new_lines[i].ending) return false;
      LineSize old_line;
      LineSize new_line;
      if (!line_size(old_lines[i].markup, widget, old_line) ||
          !line_size(new_lines[i].markup, widget, new_line))
        return false;
      if (new_line.height != old_line.height) return false;
      if (new_line.width != old_line.width) same_widths = false;
      if (new_line.width > old_line.width) widest_grown = std::max(widest_grown, new_line.width);
    }
  }
  proven_size = old_size;
  if (!same_widths) {
    // Only a bound on the new width is known now: the old width, or the grown paragraph's.
    proven_size.exact = false;
    if (widest_grown > 0) {
      // The renderer's width of an unwrapped text is its widest paragraph, rounded up, and the
      // padding; one pixel more is allowed for rounding.
      int xpad = 0;
      int ypad = 0;
      get_padding(xpad, ypad);
      const int needed = 2 * xpad + PANGO_PIXELS_CEIL(widest_grown) + 1;
      for (std::size_t i = 0; i + 2 < old_size.heights.size(); i += 3) {
        const int width = old_size.heights[i];
        if (width != kNoWidth && width < needed) return false;
      }
      proven_size.natural_width = std::max(proven_size.natural_width, needed);
      proven_size.minimum_width = std::max(proven_size.minimum_width, needed);
    }
  }
  // Remembered, so the next change of this row can be told without measuring it; a text shown
  // later takes these sizes as measured when they are exact.
  const auto measured = entries.find(new_markup);
  if (measured == entries.end() || !measured->second.has_width) {
    if (inferred_sizes.size() >= kMaxEntries) inferred_sizes.clear();
    inferred_sizes[new_markup] = proven_size;
  }
  return true;
}

bool CellRendererCachedText::prepare_note(const std::string& markup, Gtk::Widget& widget,
                                          SizeNote& note) {
  note.epoch = 0;
  if (!known_size(markup, note.size) || !note.size.exact) return false;
  // The paragraph before the last, as one_paragraph_differs finds a paragraph: between the
  // line breaks around it.
  const std::size_t last_break = markup.rfind('\n');
  const std::size_t break_before = last_break == std::string::npos || last_break == 0
                                       ? std::string::npos
                                       : markup.rfind('\n', last_break - 1);
  note.has_line = false;
  if (break_before != std::string::npos &&
      paragraph_markup(markup, break_before + 1, last_break, old_paragraph) &&
      line_size(old_paragraph, widget, note.line)) {
    note.has_line = true;
    note.line_begin = break_before + 1;
    note.line_end = last_break;
  }
  note.markup.assign(markup);
  note.epoch = size_epoch;
  return true;
}

void CellRendererCachedText::remember_recent(const std::string& line_markup, const LineSize& size) {
  RecentLine& slot = recent_lines[recent_next];
  slot.used = true;
  slot.markup.assign(line_markup);
  slot.size = size;
  recent_next = (recent_next + 1) % recent_lines.size();
}

std::vector<int> CellRendererCachedText::measured_widths(const std::string& markup) const {
  std::vector<int> widths;
  Known known;
  if (!known_size(markup, known)) return widths;
  for (std::size_t i = 0; i + 2 < known.heights.size(); i += 3) widths.push_back(known.heights[i]);
  return widths;
}

void CellRendererCachedText::widths_of(const std::string& markup, Gtk::Widget& widget, int& minimum,
                                       int& natural) {
  show_markup(markup);
  measuring_texts = true;
  get_preferred_width(widget, minimum, natural);
  measuring_texts = false;
}

int CellRendererCachedText::height_at(const std::string& markup, Gtk::Widget& widget, int width) {
  show_markup(markup);
  int minimum = 0;
  int natural = 0;
  measuring_texts = true;
  if (width == kNoWidth)
    get_preferred_height(widget, minimum, natural);
  else
    get_preferred_height_for_width(widget, width, minimum, natural);
  measuring_texts = false;
  return natural;
}

void CellRendererCachedText::sizes_measured() const {
  // A text measured at the view's request: the widths of any text may differ now from those a
  // note holds. Texts measured for keeps_size's callers are measured at widths already known.
  if (!measuring_texts) {
    ++size_epoch;
  }
}

void CellRendererCachedText::clear_size_cache() {
  ++size_epoch;
  for (RecentLine& recent : recent_lines) recent.used = false;
  for (auto& [markup, entry] : entries) {
    entry.has_width = false;
    entry.heights.clear();
  }
  lines.clear();
  inferred_sizes.clear();
  alone = Alone::unchecked;
}

void CellRendererCachedText::get_preferred_width_vfunc(Gtk::Widget& widget, int& minimum_width,
                                                       int& natural_width) const {
  if (!size_cache) {
    show_picked();
    Gtk::CellRendererText::get_preferred_width_vfunc(widget, minimum_width, natural_width);
    return;
  }
  if (current && current->has_width) {
    minimum_width = current->minimum_width;
    natural_width = current->natural_width;
    return;
  }
  const gint64 started = g_get_monotonic_time();
  int height = 0;
  if (current && measure_alone(widget, minimum_width, natural_width, height)) {
    sizes_measured();
    note_measurement(started, true);
    current->has_width = true;
    current->minimum_width = minimum_width;
    current->natural_width = natural_width;
    current->heights.insert(current->heights.end(), {kNoWidth, height, height});
    return;
  }
  show_picked();
  Gtk::CellRendererText::get_preferred_width_vfunc(widget, minimum_width, natural_width);
  sizes_measured();
  note_measurement(started, true);
  if (current) {
    current->has_width = true;
    current->minimum_width = minimum_width;
    current->natural_width = natural_width;
  }
}

bool CellRendererCachedText::measure_alone(Gtk::Widget& widget, int& minimum_width,
                                           int& natural_width, int& height) const {
  if (alone == Alone::untrusted) return false;
  GtkCellRenderer* cell = const_cast<GtkCellRenderer*>(GTK_CELL_RENDERER(gobj()));
  if (alone == Alone::unchecked) {
    // Only plain text is laid out here as the stock renderer lays it out: no wrapping,
    // ellipsis, size in characters or font changes of the renderer's own.
    gint wrap_width = 0, width_chars = 0, max_width_chars = 0;
    PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
    gboolean single_paragraph = FALSE, editable = FALSE, scale_set = FALSE, rise_set = FALSE,
             underline_set = FALSE, language_set = FALSE;
    g_object_get(cell, "wrap-width", &wrap_width, "width-chars", &width_chars, "max-width-chars",
                 &max_width_chars, "ellipsize", &ellipsize, "single-paragraph-mode",
                 &single_paragraph, "editable", &editable, "scale-set", &scale_set, "rise-set",
                 &rise_set, "underline-set", &underline_set, "language-set", &language_set,
                 nullptr);
    const bool plain = wrap_width == -1 && width_chars <= 0 && max_width_chars <= 0 &&
                       ellipsize == PANGO_ELLIPSIZE_NONE && !single_paragraph && !editable &&
                       !scale_set && !rise_set && !underline_set && !language_set;
    alone = plain ? Alone::probing : Alone::untrusted;
    probes_left = kAloneProbes;
    if (!plain) return false;
  }

  PangoLayout* layout = gtk_widget_create_pango_layout(widget.gobj(), current->text.c_str());
  PangoAttrList* attributes =
      current->attributes ? pango_attr_list_copy(current->attributes) : pango_attr_list_new();
  PangoFontDescription* font = nullptr;
  g_object_get(cell, "font-desc", &font, nullptr);
  pango_attr_list_insert(attributes, pango_attr_font_desc_new(font));
  pango_font_description_free(font);
  pango_layout_set_attributes(layout, attributes);
  pango_attr_list_unref(attributes);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
  pango_layout_set_width(layout, -1);
  pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
  pango_layout_set_alignment(layout, gtk_widget_get_direction(widget.gobj()) == GTK_TEXT_DIR_RTL
                                         ? PANGO_ALIGN_RIGHT
                                         : PANGO_ALIGN_LEFT);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);

  // The stock sums, to the pixel: widths from the logical width rounded up, the height from
  // the logical extents rounded outwards; no line wraps at any width the text fits.
  gint xpad = 0;
  gint ypad = 0;
  gtk_cell_renderer_get_padding(cell, &xpad, &ypad);
  minimum_width = xpad * 2 + logical.x + PANGO_PIXELS_CEIL(logical.width);
  natural_width = std::max(xpad * 2 + PANGO_PIXELS_CEIL(logical.width), minimum_width);
  PangoRectangle pixels = logical;
  pango_extents_to_pixels(&pixels, nullptr);
  height = pixels.height + ypad * 2;

  if (alone == Alone::probing) {
    // The first texts are measured the stock way too; one difference and the stock way stays.
    int stock_minimum = 0;
    int stock_natural = 0;
    int stock_height = 0;
    int ignored = 0;
    show_picked();
    Gtk::CellRendererText::get_preferred_width_vfunc(widget, stock_minimum, stock_natural);
    Gtk::CellRendererText::get_preferred_height_for_width_vfunc(widget, stock_minimum, stock_height,
                                                                ignored);
    if (stock_minimum != minimum_width || stock_natural != natural_width ||
        stock_height != height) {
      alone = Alone::untrusted;
      return false;
    }
    if (--probes_left == 0) alone = Alone::trusted;
  }
  return true;
}

void CellRendererCachedText::get_preferred_height_for_width_vfunc(Gtk::Widget& widget, int width,
                                                                  int& minimum_height,
                                                                  int& natural_height) const {
  if (!size_cache) {
    show_picked();
    Gtk::CellRendererText::get_preferred_height_for_width_vfunc(widget, width, minimum_height,
                                                                natural_height);
    return;
  }
  if (current && find_height(current->heights, width, minimum_height, natural_height)) return;
  // A text no wider than the width it is given does not wrap, so it is as tall as it is
  // unwrapped: the height the renderer gives without a width, which it measures at its
  // minimum width. One measurement serves every width the view tries, for most names.
  if (current && fits_unwrapped(widget, width)) {
    get_preferred_height_vfunc(widget, minimum_height, natural_height);
    current->heights.insert(current->heights.end(), {width, minimum_height, natural_height});
    sizes_measured();
    return;
  }
  const gint64 started = g_get_monotonic_time();
  show_picked();
  Gtk::CellRendererText::get_preferred_height_for_width_vfunc(widget, width, minimum_height,
                                                              natural_height);
  sizes_measured();
  note_measurement(started, false);
  if (current)
    current->heights.insert(current->heights.end(), {width, minimum_height, natural_height});
}

void CellRendererCachedText::note_measurement(gint64 since_us, bool new_text) const {
  round_cost_us += g_get_monotonic_time() - since_us;
  if (!new_text) return;
  // A round of this many texts gives the average that paces the intake.
  constexpr int kTextsPerRound = 64;
  if (++round_texts < kTextsPerRound) return;
  new_text_cost = round_cost_us / round_texts;
  round_cost_us = 0;
  round_texts = 0;
}

bool CellRendererCachedText::fits_unwrapped(Gtk::Widget& widget, int width) const {
  // The natural width covers the whole unwrapped text and the padding, unless a wrap width,
  // an ellipsis or a cap in characters shapes it: then the stock measurement decides.
  if (property_wrap_width().get_value() != -1 || property_max_width_chars().get_value() > 0 ||
      property_ellipsize().get_value() != Pango::ELLIPSIZE_NONE)
    return false;
  int minimum_width = 0;
  int natural_width = 0;
  get_preferred_width_vfunc(widget, minimum_width, natural_width);
  return width >= natural_width && width >= minimum_width;
}

void CellRendererCachedText::get_preferred_height_vfunc(Gtk::Widget& widget, int& minimum_height,
                                                        int& natural_height) const {
  if (!size_cache) {
    show_picked();
    Gtk::CellRendererText::get_preferred_height_vfunc(widget, minimum_height, natural_height);
    return;
  }
  if (current && find_height(current->heights, kNoWidth, minimum_height, natural_height)) return;
  const gint64 started = g_get_monotonic_time();
  show_picked();
  Gtk::CellRendererText::get_preferred_height_vfunc(widget, minimum_height, natural_height);
  sizes_measured();
  note_measurement(started, false);
  if (current)
    current->heights.insert(current->heights.end(), {kNoWidth, minimum_height, natural_height});
}

void CellRendererCachedText::render_vfunc(const Cairo::RefPtr<Cairo::Context>& cr,
                                          Gtk::Widget& widget,
                                          const Gdk::Rectangle& background_area,
                                          const Gdk::Rectangle& cell_area,
                                          Gtk::CellRendererState flags) {
  show_picked();
  PangoAttrList* own = current ? current->attributes : nullptr;
  if (!own || !(flags & Gtk::CELL_RENDERER_SELECTED)) {
    Gtk::CellRendererText::render_vfunc(cr, widget, background_area, cell_area, flags);
    return;
  }
  if (!current->selected_attributes) {
    current->selected_attributes = pango_attr_list_copy(own);
    PangoAttrList* removed =
        pango_attr_list_filter(current->selected_attributes, is_colour, nullptr);
    if (removed) pango_attr_list_unref(removed);
  }
  // Without colours of its own the text takes the style's colour for the cell's state.
  g_object_set(G_OBJECT(gobj()), "attributes", current->selected_attributes, nullptr);
  Gtk::CellRendererText::render_vfunc(cr, widget, background_area, cell_area, flags);
  g_object_set(G_OBJECT(gobj()), "attributes", own, nullptr);
}
