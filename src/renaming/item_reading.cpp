#include "renaming/item_reading.h"

#include <glib/gi18n.h>
#include <glibmm/ustring.h>

#include "renaming/preview_markup.h"

namespace {

// What the item says of its proposed name, with %1 standing for that name; empty when the name
// stays.
const char* proposal_sentence(NameVerdict verdict) {
  switch (verdict) {
    case NameVerdict::renamed:
      // TRANSLATORS: read by a screen reader after an image's file name; %1 is the name the
      // file gets from "Apply New Names".
      return _("New name: %1");
    case NameVerdict::kept_invalid:
      // TRANSLATORS: read by a screen reader after an image's file name; %1 is the proposed
      // name that the file does not get, so it keeps its own.
      return _("Kept: %1 (invalid name)");
    case NameVerdict::kept_duplicate:
      // TRANSLATORS: as "Kept: %1 (invalid name)", when another image is proposed the name too.
      return _("Kept: %1 (duplicate name)");
    case NameVerdict::kept_taken:
      // TRANSLATORS: as "Kept: %1 (invalid name)", when another file holds the name.
      return _("Kept: %1 (name taken)");
    case NameVerdict::unchanged:
      break;
  }
  return "";
}

// Whether text is plain ASCII, which every conversion below leaves as it is (most names and
// every facts line are): a pass over thousands of rows then converts nothing.
bool plain_ascii(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) > 0x7e) return false;
  return true;
}

std::string valid_text(const std::string& text) {
  if (plain_ascii(text)) return text;
  Glib::ustring u(text);
  return u.validate() ? text : u.make_valid().raw();
}

std::string display_name(const std::string& name) {
  return plain_ascii(name) ? name : file_name_for_display(name);
}

// sentence with its %1 replaced by name (a translation may leave %1 out).
std::string with_name(const std::string& sentence, const std::string& name) {
  const std::size_t at = sentence.find("%1");
  if (at == std::string::npos) return sentence;
  return sentence.substr(0, at) + name + sentence.substr(at + 2);
}

}  // namespace

ItemReading item_reading(const std::string& old_name, const ProposedName& proposed,
                         const std::string& info) {
  ItemReading reading;
  reading.name = display_name(old_name);
  const char* sentence = proposal_sentence(proposed.verdict);
  if (*sentence) {
    reading.description = with_name(sentence, display_name(proposed.name));
    reading.description += '\n';
  }
  reading.description += valid_text(info);
  return reading;
}
