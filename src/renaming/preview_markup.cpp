#include "renaming/preview_markup.h"

#include <glib/gi18n.h>
#include <glibmm/convert.h>
#include <glibmm/markup.h>
#include <glibmm/ustring.h>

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

}  // namespace

std::string preview_markup(const std::string& old_name, const ProposedName& proposed,
                           const std::string& info) {
  // Written as UTF-8 whatever the locale: Pango reads markup as UTF-8 only.
  std::string m = "<span font='9'>";
  switch (proposed.verdict) {
    case NameVerdict::renamed:
      m += "<span size='small' alpha='60%'>";
      m += escaped_name(old_name);
      m += "</span>\n<span foreground='#3584e4' weight='bold'>";
      m += escaped_name(proposed.name);
      m += "</span>";
      break;
    case NameVerdict::kept_invalid:
    case NameVerdict::kept_duplicate:
    case NameVerdict::kept_taken:
      m += "<span weight='bold'>";
      m += escaped_name(old_name);
      m += "</span>\n<span size='small' foreground='#c01c28'><s>";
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
