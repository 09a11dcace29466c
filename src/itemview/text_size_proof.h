#pragma once

#include <gtk/gtk.h>

#include <array>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

// What is known of a text's size: measured, or inferred from a text of the same size.
struct TextCellSize {
  int natural_width = 0;
  int minimum_width = 0;
  std::vector<int> heights;  // (width asked for or -1 for none, minimum height, natural height)
  bool exact = false;        // widths measured or equal to measured ones, not only bounds
};

// The measured size of one paragraph laid out alone, in Pango units; -1 when it does not parse.
struct ParagraphSize {
  int width = 0;
  int height = 0;
};

// One paragraph of a text whose size is known: where it stands in the text and its size.
struct KnownParagraph {
  bool known = false;
  std::size_t begin = 0;
  std::size_t end = 0;
  ParagraphSize size;
};

// Proofs that a markup text shown instead of another leaves a text cell exactly as large: Pango
// lays out every paragraph on its own and stacks them, so the sizes of the paragraphs that
// changed tell, without laying the whole text out. Keeps the sizes of the paragraphs it has
// laid out.
class TextSizeProof {
 public:
  // Kept as the width of a height asked for without a width.
  static constexpr int kNoWidth = -1;

  // Whether new_markup is as large as old_markup, whose size is old_size, at every width
  // old_size was measured at, in a cell with horizontal padding xpad and wrap width wrap_width
  // (-1 for none) on widget. old_paragraph,
  // when known, is a paragraph of old_markup measured before. On true: new_size is the new text's
  // size (exact only when every width is unchanged), and new_paragraph its changed paragraph
  // when only one changed.
  bool same_size(const std::string& old_markup, const std::string& new_markup,
                 const TextCellSize& old_size, const KnownParagraph* old_paragraph, int xpad,
                 int wrap_width, GtkWidget* widget, TextCellSize& new_size,
                 KnownParagraph& new_paragraph);
  // The paragraph before the last of markup (in a text of three paragraphs or more, where a name
  // that changes stands), measured now unless known; false when there is none.
  bool paragraph_before_last(const std::string& markup, GtkWidget* widget, KnownParagraph& out);
  // Forgets every paragraph size: the font, theme or scale may have changed.
  void clear();

 private:
  // The size of one paragraph laid out alone on widget, measured once; false if it does not parse.
  bool paragraph_size(const std::string& paragraph, GtkWidget* widget, ParagraphSize& size);
  // Puts a paragraph's size among the few looked up last.
  void remember_recent(const std::string& paragraph, const ParagraphSize& size);

  std::unordered_map<std::string, ParagraphSize> paragraphs;
  struct Recent {
    bool used = false;
    std::string markup;
    ParagraphSize size;
  };
  std::array<Recent, 4> recent;  // the paragraphs looked up last
  std::size_t recent_next = 0;   // the slot of recent to be taken next
  // Reused for the paragraph that differs.
  std::string old_buffer;
  std::string new_buffer;
};
