#include "renaming/preview_markup.h"

#include <glib/gi18n.h>
#include <glibmm/convert.h>
#include <glibmm/markup.h>
#include <glibmm/ustring.h>

#include <cmath>
#include <cstdio>

#include "app/colour_contrast.h"

std::string file_name_for_display(const std::string& name) {
  return Glib::filename_display_name(name).raw();
}

namespace {

// Whether text is plain printable ASCII that markup shows as it is: then escaping and the
// display conversion both leave it unchanged, and most names and every info line are such.
bool plain_ascii(const std::string& text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e || c == '&' || c == '<' || c == '>' || c == '\'' || c == '"')
      return false;
  }
  return true;
}

// Escaped markup text of a file name, valid whatever bytes the name holds.
std::string escaped_name(const std::string& name) {
  if (plain_ascii(name)) return name;
  return Glib::Markup::escape_text(Glib::ustring(file_name_for_display(name))).raw();
}

// Escaped markup text of a line that should be UTF-8 but is not trusted to be.
std::string escaped_text(const std::string& text) {
  if (plain_ascii(text)) return text;
  Glib::ustring u(text);
  if (!u.validate()) u = u.make_valid();
  return Glib::Markup::escape_text(u).raw();
}

// The note after a struck-through proposed name that the item does not get.
const char* refusal_note(NameVerdict verdict) {
  // TRANSLATORS: the three notes follow a struck-through file name in the preview, after a
  // blank; keep the leading blank.
  switch (verdict) {
    case NameVerdict::kept_invalid:
      return _(" (kept: invalid name)");
    case NameVerdict::kept_duplicate:
      return _(" (kept: duplicate name)");
    case NameVerdict::kept_taken:
      return _(" (kept: name taken)");
    default:
      return "";
  }
}

constexpr Colour kProposedBlue{0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0};
constexpr Colour kRefusedRed{0xc0 / 255.0, 0x1c / 255.0, 0x28 / 255.0};

std::string colour_text(const Colour& c) {
  const auto byte = [](double v) {
    return static_cast<unsigned>(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 255));
  };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(c.red), byte(c.green), byte(c.blue));
  return text;
}

// hue mixed with white, by the least share (in steps of 1/40) that gives the contrast wanted
// against background as the markup's bytes show it; at most 7/8 white, so the hue still shows.
std::string lightened_for(const Colour& hue, const Colour& background, double wanted) {
  return colour_text(mixed_for_contrast(hue, 1.0, background, wanted, 40, 35, true));
}

}  // namespace

const PreviewPalette& light_preview_palette() {
  static const PreviewPalette palette{"#3584e4", "#c01c28"};
  return palette;
}

PreviewPalette preview_palette_for_background(double red, double green, double blue) {
  if (light_background(red, green, blue)) return light_preview_palette();
  const Colour background{red, green, blue};
  return {lightened_for(kProposedBlue, background, 5.0),
          lightened_for(kRefusedRed, background, 5.0)};
}

std::string preview_markup(const std::string& old_name, const ProposedName& proposed,
                           const std::string& info, const PreviewPalette& palette) {
  // Written as UTF-8 whatever the locale: Pango reads markup as UTF-8 only.
  std::string m = "<span font='9'>";
  switch (proposed.verdict) {
    case NameVerdict::renamed:
      m += "<span size='small' alpha='60%'>";
      m += escaped_name(old_name);
      m += "</span>\n<span foreground='";
      m += palette.proposed;
      m += "' weight='bold'>";
      m += escaped_name(proposed.name);
      m += "</span>";
      break;
    case NameVerdict::kept_invalid:
    case NameVerdict::kept_duplicate:
    case NameVerdict::kept_taken:
      m += "<span weight='bold'>";
      m += escaped_name(old_name);
      m += "</span>\n<span size='small' foreground='";
      m += palette.refused;
      m += "'><s>";
      m += escaped_name(proposed.name);
      m += "</s>";
      m += escaped_text(refusal_note(proposed.verdict));
      m += "</span>";
      break;
    case NameVerdict::unchanged:
      m += "<span weight='bold'>";
      m += escaped_name(old_name);
      m += "</span>";
      break;
  }
  m += "\n<span size='x-small' alpha='70%'>";
  m += escaped_text(info);
  m += "</span></span>";
  return m;
}
